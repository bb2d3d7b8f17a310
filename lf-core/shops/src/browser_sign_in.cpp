/*
 * Runs the app's side of a browser sign-in to a shop: a PKCE pair and a connect address go out, a
 * grant comes back on a loopback port and is traded for tokens. The listener has to be bound
 * first, since the connect address carries its port. wait_for_callback then accepts connections
 * one at a time and hands each loopback one to serve, until a grant, a reported problem, a
 * failure, a cancel or the deadline ends the wait. The grant is redeemed with the verifier whose
 * challenge went into the address, so one PkcePair has to last the whole sign-in.
 */
#include "lf/shops/browser_sign_in.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include "lf/base/digest.h"
#include "lf/base/text.h"
#include "lf/shops/callback_request.h"
#include "lf/shops/redaction.h"
#include "lf/shops/url_parts.h"

namespace lf {
namespace {

using std::chrono::milliseconds;

constexpr size_t VERIFIER_BYTES = 32;
constexpr int LISTEN_BACKLOG = 128;
// Socket waits are cut into slices this long, so that the cancel flag and
// the deadline are looked at between them.
constexpr int POLL_SLICE_MS = 50;
// After the answer, what the client still sends is read and dropped (up to
// this much), so that closing does not reset the connection before the
// browser has read the page.
constexpr size_t MAX_DRAINED_BYTES = 64 * 1024;

// A socket, closed when dropped.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Socket& operator=(Socket&&) = delete;
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }
  // Gives the descriptor up to the caller, who must close it; the destructor then finds -1 and
  // does nothing.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Loops because getrandom may return fewer bytes than asked for, or be interrupted by a signal
// before it gives any.
std::string random_bytes(size_t count) {
  std::string bytes(count, '\0');
  size_t filled = 0;
  while (filled < count) {
    ssize_t got = ::getrandom(bytes.data() + filled, count - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Without the system's random source no sign-in can be made safely.
      std::fprintf(stderr, "lessonfair-uploader: no random source: %s\n", Error::from_errno(errno).message().c_str());
      std::abort();
    }
    filled += static_cast<size_t>(got);
  }
  return bytes;
}

std::string without_trailing_slashes(std::string_view address) {
  while (address.ends_with('/')) address.remove_suffix(1);
  return std::string(address);
}

bool is_loopback_peer(const sockaddr_storage& peer) {
  if (peer.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(peer);
    // The address arrives in network byte order. After ntohl its first number is the top byte, so
    // 0x7F000001 shifted by 24 leaves 0x7F, which is 127; the whole 127 block counts as loopback.
    return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
  }
  if (peer.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(peer);
    return IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr);
  }
  return false;
}

// What one try to accept gave.
struct Accepted {
  // Nothing means try again later, Failed that the listener itself broke, Foreign that the peer
  // was not on loopback. Only Ready carries a connection, and only Failed a failure text.
  enum class Kind { Nothing, Failed, Foreign, Ready };
  Kind kind = Kind::Nothing;
  std::optional<Socket> connection;
  std::string failure;
};

Accepted accept_one(int listener) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  // accept4 sets both flags on the new socket at once. On Linux a socket does not inherit
  // O_NONBLOCK from its listener, and read_request_line relies on recv not blocking.
  int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) {
    // A client that gave up before it was accepted is not the listener's failure.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED || errno == EPROTO) {
      return {};
    }
    return {Accepted::Kind::Failed, std::nullopt, Error::from_errno(errno).message()};
  }
  Socket connection(fd);
  if (!is_loopback_peer(peer)) return {Accepted::Kind::Foreign, std::nullopt, {}};
  return {Accepted::Kind::Ready, std::move(connection), {}};
}

// Waits until `fd` is ready for `events` or the slice ends; false on a
// failure of the socket.
bool wait_ready(int fd, short events, int slice_ms) {
  pollfd entry{fd, events, 0};
  int ready = ::poll(&entry, 1, slice_ms);
  // A slice that simply ran out and an interrupted poll both count as true, so a caller has to try
  // the call and be ready for EAGAIN.
  return ready >= 0 || errno == EINTR;
}

// The request line: the bytes up to and including the first line feed, at
// most MAX_REQUEST_LINE of them (the end of the stream ends it too). None
// when the deadline passes first, the wait is cancelled or a read fails.
std::optional<std::string> read_request_line(int fd, WaitClock::TimePoint deadline, const std::atomic<bool>& cancel,
                                             const WaitClock& clock) {
  std::string line;
  char buffer[MAX_REQUEST_LINE];
  while (line.size() < MAX_REQUEST_LINE) {
    if (cancel.load()) return std::nullopt;
    auto left = std::chrono::duration_cast<milliseconds>(deadline - clock.now()).count();
    if (left <= 0) return std::nullopt;
    if (!wait_ready(fd, POLLIN, static_cast<int>(std::min<long long>(left, POLL_SLICE_MS)))) return std::nullopt;
    // Asking for no more than the room left keeps the line within MAX_REQUEST_LINE, and the buffer
    // is that large too.
    ssize_t got = ::recv(fd, buffer, MAX_REQUEST_LINE - line.size(), 0);
    if (got == 0) return line;
    if (got < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      return std::nullopt;
    }
    std::string_view piece(buffer, static_cast<size_t>(got));
    if (size_t feed = piece.find('\n'); feed != std::string_view::npos) {
      line.append(piece.substr(0, feed + 1));
      return line;
    }
    line.append(piece);
  }
  return line;
}

// Sends the answer (a failure is ignored: the browser is then simply left
// without a page), then ends the connection gently.
void write_callback_page(const Socket& connection, std::string_view status, std::string_view body) {
  std::string bytes = callback_response(status, body);
  std::string_view left = bytes;
  // Only sends that could not go on count as stalls, and each waits up to 50 ms, so a client that
  // never reads holds the app for about a second (20 times 50 ms).
  for (int stalls = 0; !left.empty() && stalls < 20;) {
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a SIGPIPE,
    // which by default would end the process.
    ssize_t sent = ::send(connection.fd(), left.data(), left.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      left.remove_prefix(static_cast<size_t>(sent));
    } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      ++stalls;
      wait_ready(connection.fd(), POLLOUT, POLL_SLICE_MS);
    } else {
      return;
    }
  }
  ::shutdown(connection.fd(), SHUT_WR);
  char buffer[4096];
  for (size_t drained = 0; drained < MAX_DRAINED_BYTES;) {
    pollfd entry{connection.fd(), POLLIN, 0};
    if (::poll(&entry, 1, POLL_SLICE_MS) <= 0) return;
    ssize_t got = ::recv(connection.fd(), buffer, sizeof buffer, 0);
    if (got <= 0) return;
    drained += static_cast<size_t>(got);
  }
}

// Serves one loopback connection. None: the wait goes on; otherwise what
// ends it.
std::optional<Result<std::string>> serve(const Socket& connection, Shop shop, const std::atomic<bool>& cancel,
                                         const WaitClock& clock) {
  // Connections are served one after another, so a client that connects and sends nothing would
  // hold up the real callback without this limit.
  auto deadline = clock.now() + CONNECTION_DEADLINE;
  std::optional<std::string> line = read_request_line(connection.fd(), deadline, cancel, clock);
  std::optional<std::string> query = line ? callback_query(*line, return_path(shop)) : std::nullopt;
  // No readable line, another method and another path all land here. A browser's own extra
  // request, such as one for an icon, must not end the sign-in, so the wait goes on.
  if (!query) {
    write_callback_page(connection, "404 Not Found", "");
    return std::nullopt;
  }
  CallbackResult result = callback_result(*query);
  if (result.grant) {
    write_callback_page(connection, "200 OK", success_page());
    return Result<std::string>(std::move(*result.grant));
  }
  write_callback_page(connection, "200 OK", failure_page(shop));
  return Result<std::string>(Error(problem_text(shop, result.problem)));
}

template <class Tokens>
Result<Tokens> redeem(const ApiClient& client, Shop shop, std::string_view path, std::string_view grant,
                      std::string_view verifier, Result<Tokens> (*parse)(const Json&, int64_t),
                      const WallClock& now) {
  Json body = Json::object();
  body["grant"] = std::string(grant);
  body["verifier"] = std::string(verifier);
  ApiResult<ApiAnswer> answer = client.request("POST", path, body, {200});
  ApiResult<Json> object = answer ? expect_object(answer->body) : ApiResult<Json>(std::move(answer).error());
  // The grant and the verifier were in the request, so they are cut from the error text before it
  // reaches a message.
  if (!object) return Error(broker_error(shop, redact_secrets(object.error(), {grant, verifier})));
  return parse(*object, now());
}

}  // namespace

PkcePair pkce_pair() {
  PkcePair pair;
  // 32 random bytes make 43 base64url characters without padding, the shortest verifier PKCE
  // allows.
  pair.verifier = base64url_encode(random_bytes(VERIFIER_BYTES));
  pair.challenge = pkce_challenge(pair.verifier);
  return pair;
}

// PKCE's S256 method: it hashes the verifier's text as sent, not the random bytes behind it, so
// that the server can compute the same value from the redeemed verifier.
std::string pkce_challenge(std::string_view verifier) {
  Digest digest(Digest::Algorithm::Sha256);
  digest.update(verifier);
  return base64url_encode(digest.finish_bytes());
}

std::string etsy_connect_address(std::string_view gateway, std::string_view challenge, uint16_t port) {
  return fill("{}/etsy/connect?challenge={}&port={}", without_trailing_slashes(gateway), challenge, port);
}

std::string shopify_connect_address(std::string_view gateway, std::string_view shop, std::string_view challenge,
                                    uint16_t port) {
  return fill("{}/shopify/connect?shop={}&challenge={}&port={}", without_trailing_slashes(gateway),
              percent_encode(shop), percent_encode(challenge), port);
}

// An address that cannot be parsed is refused. Apart from https with a host, an address passes
// just when plain_http_allowed says so.
bool may_open_in_browser(std::string_view address) {
  std::optional<UrlParts> parts = parse_url(address);
  if (!parts) return false;
  return (parts->scheme == "https" && !parts->host.empty()) || plain_http_allowed(address);
}

Result<CallbackListener> bind_callback_listener(Shop shop) {
  auto failed = [shop](int err) {
    return Error(fill("The app could not wait for {} ({}).", shop_name(shop), Error::from_errno(err).message()));
  };
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return failed(errno);
  Socket socket(fd);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the kernel for a free port; getsockname below then tells which one, for the
  // connect address.
  address.sin_port = 0;
  // The error is built from errno before `socket` is destroyed, so the close cannot overwrite it.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return failed(errno);
  if (::listen(fd, LISTEN_BACKLOG) != 0) return failed(errno);
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) return Error::from_errno(errno);
  return CallbackListener(socket.release(), ntohs(bound.sin_port));
}

CallbackListener::CallbackListener(CallbackListener&& other) noexcept : fd_(other.fd_), port_(other.port_) {
  other.fd_ = -1;
}

// Closes the socket held so far before taking the other. Without the self check, assigning a
// listener to itself would close its own socket.
CallbackListener& CallbackListener::operator=(CallbackListener&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    port_ = other.port_;
    other.fd_ = -1;
  }
  return *this;
}

CallbackListener::~CallbackListener() {
  if (fd_ >= 0) ::close(fd_);
}

WaitClock WaitClock::system() {
  // The steady clock does not jump when the system time is set, so a deadline keeps its length.
  return {[] { return std::chrono::steady_clock::now(); }, [](milliseconds pause) { std::this_thread::sleep_for(pause); }};
}

Result<std::string> wait_for_callback(CallbackListener& listener, Shop shop, const std::atomic<bool>& cancel,
                                      const WaitClock& clock) {
  int flags = ::fcntl(listener.fd(), F_GETFL);
  // Keeps the other flags and makes accept return at once when nobody is waiting; otherwise the
  // loop would hang there, blind to the cancel flag and the deadline.
  if (flags < 0 || ::fcntl(listener.fd(), F_SETFL, flags | O_NONBLOCK) != 0) return Error::from_errno(errno);
  auto deadline = clock.now() + WAIT_DEADLINE;
  if (cancel.load()) return Error(problem_text(shop, "stopped"));
  while (true) {
    if (clock.now() > deadline) return Error(problem_text(shop, "timeout"));
    Accepted accepted = accept_one(listener.fd());
    switch (accepted.kind) {
      case Accepted::Kind::Nothing:
        // The pause comes just when no client was pending; after a served or refused connection
        // the next accept follows at once.
        clock.sleep(WAIT_PAUSE);
        break;
      case Accepted::Kind::Failed:
        return Error(fill("The app stopped waiting for {} ({}).", shop_name(shop), accepted.failure));
      case Accepted::Kind::Foreign:
        break;  // closed unanswered
      case Accepted::Kind::Ready:
        if (auto ended = serve(*accepted.connection, shop, cancel, clock)) return std::move(*ended);
        break;
    }
    if (cancel.load()) return Error(problem_text(shop, "stopped"));
  }
}

Result<EtsyTokens> redeem_etsy(const ApiClient& client, std::string_view grant, std::string_view verifier,
                               const WallClock& now) {
  return redeem<EtsyTokens>(client, Shop::Etsy, "/etsy/redeem", grant, verifier, parse_etsy_tokens, now);
}

Result<ShopifyTokens> redeem_shopify(const ApiClient& client, std::string_view grant, std::string_view verifier,
                                     const WallClock& now) {
  return redeem<ShopifyTokens>(client, Shop::Shopify, "/shopify/redeem", grant, verifier, parse_shopify_tokens,
                               now);
}

}  // namespace lf
