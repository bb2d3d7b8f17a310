/*
 * Plays the part of a web client in tests, both as a browser that follows redirects and as a bare
 * socket that sends bytes in chosen pieces. TestBrowser::open starts one thread per address; each
 * runs visit outside the lock and then stores its result under the mutex shared by the address
 * list, the thread list and the results. Call wait_for_visits after open to get finished results.
 * raw_exchange is separate: it talks to a loopback port and returns whatever came back, or an
 * empty string if it could not connect.
 */
#include "fake_shops/test_browser.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lf::fake {
namespace {

// libcurl calls this once per chunk, so the body is appended. Returning any other number than size
// * count would make the transfer fail with a write error.
size_t keep_body(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

}  // namespace

BrowserVisit visit(const std::string& url) {
  BrowserVisit result;
  CURL* easy = curl_easy_init();
  if (easy == nullptr) {
    result.error = "no HTTP client";
    return result;
  }
  char error_text[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
  // Visits run on several threads, and without this libcurl may use signals for its timeouts,
  // which affect the whole process.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 30'000L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, "Mozilla/5.0 (test browser)");
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, keep_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &result.body);
  CURLcode code = curl_easy_perform(easy);
  // An HTTP error status still counts as CURLE_OK here: a 404 page fills status, body and
  // final_url and leaves error empty. Only a failed transfer sets error.
  if (code == CURLE_OK) {
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &result.status);
    char* last = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &last);
    if (last != nullptr) result.final_url = last;
  } else {
    result.error = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
  }
  curl_easy_cleanup(easy);
  return result;
}

TestBrowser::~TestBrowser() {
  // The threads use this object's members, so they must end before it does. No lock is held,
  // because each thread needs the mutex to store its result.
  for (std::thread& thread : threads_) thread.join();
}

void TestBrowser::open(const std::string& url) {
  std::lock_guard<std::mutex> lock(mutex_);
  opened_.push_back(url);
  threads_.emplace_back([this, url] {
    BrowserVisit result = visit(url);
    std::lock_guard<std::mutex> inner(mutex_);
    visits_.push_back(std::move(result));
  });
}

std::vector<std::string> TestBrowser::opened() {
  std::lock_guard<std::mutex> lock(mutex_);
  return opened_;
}

std::vector<BrowserVisit> TestBrowser::wait_for_visits() {
  std::vector<std::thread> running;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running.swap(threads_);
  }
  // The threads were moved out under the lock and are joined without it; joining while holding it
  // would deadlock. Results stay in visits_, in order of completion, so a later call returns the
  // earlier ones too.
  for (std::thread& thread : running) thread.join();
  std::lock_guard<std::mutex> lock(mutex_);
  return visits_;
}

namespace {

// Reads what has arrived within `wait_ms`; false once the server closed.
bool read_some(int fd, std::string& answer, int wait_ms) {
  pollfd entry{fd, POLLIN, 0};
  // A wait that runs out counts as still open with nothing read, so the caller decides when to
  // give up.
  if (::poll(&entry, 1, wait_ms) <= 0) return true;
  char buffer[4096];
  ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
  if (got <= 0) return false;
  answer.append(buffer, static_cast<size_t>(got));
  return true;
}

}  // namespace

std::string raw_exchange(uint16_t port, const RawRequest& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    bool open = true;
    // Between the pieces the answer is read as it comes: a server that has
    // answered and closed is sent nothing more.
    for (size_t i = 0; open && i < request.pieces.size(); ++i) {
      if (i > 0) open = read_some(fd, answer, static_cast<int>(request.pause.count()));
      const std::string& piece = request.pieces[i];
      if (open && ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) < 0) open = false;
    }
    // Only the sending half is closed, so the server sees the end of the request while its answer
    // can still be read.
    if (request.close_after) ::shutdown(fd, SHUT_WR);
    auto until = std::chrono::steady_clock::now() + request.answer_wait;
    while (open && std::chrono::steady_clock::now() < until) open = read_some(fd, answer, 50);
  }
  ::close(fd);
  return answer;
}

}  // namespace lf::fake
