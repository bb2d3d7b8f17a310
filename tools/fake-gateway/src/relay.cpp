/*
 * Carries TCP bytes between clients and a server on the loopback address, with an optional delay
 * and forced resets. One thread accepts connections, and each connection gets a detached thread
 * that connects to the server and runs a Link. The Link queues what it reads from either socket
 * with the time it falls due and writes it out once that time has come; client bytes first pass a
 * RequestGate, which asks take_drop about the request heads it sees. Links look at the atomic stop
 * flag and idle-close counter between polls, while the drop settings and the connection count
 * share a mutex.
 */
#include "relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "request_gate.h"

namespace lf::fake {

namespace {

using Clock = std::chrono::steady_clock;

// Longest sleep of the accept loop and of a link, so that a stop or an idle close is noticed on
// quiet sockets too.
constexpr int POLL_MS = 50;
// A direction holding this much on its way reads no more until it drains.
constexpr size_t MOST_IN_FLIGHT = 8 << 20;

sockaddr_in loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

[[noreturn]] void die(const char* what) {
  std::perror(what);
  std::abort();
}

// Waits for `fd` to become readable; false on time-out or stop.
bool readable(int fd, int timeout_ms) {
  pollfd entry{fd, POLLIN, 0};
  return poll(&entry, 1, timeout_ms) > 0;
}

bool send_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    // send may take only part of the data, so the loop goes on from where it stopped. MSG_NOSIGNAL
    // turns a closed peer into an error here instead of a SIGPIPE that would end the program.
    ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

int connect_to(uint16_t port) {
  int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (server < 0) return -1;
  sockaddr_in address = loopback(port);
  if (connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(server);
    return -1;
  }
  return server;
}

}  // namespace

// One client connection and its server connection.
class Relay::Link {
 public:
  // Takes over both sockets; the destructor closes them. Nagle's algorithm is turned off so that
  // small chunks are not held back on top of the set delay.
  Link(Relay& relay, int client, int server) : relay_(relay), client_(client), server_(server) {
    int yes = 1;
    setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    setsockopt(server_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    up_.to = server_;
    down_.to = client_;
  }
  ~Link() {
    close(server_);
    close(client_);
  }
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  void run() {
    uint64_t close_asked = relay_.close_idle_asked_;
    while (!relay_.stopping_ && !(up_.over() && down_.over())) {
      // The counter is compared with the last value seen, so a link that is busy now stays open
      // and is not closed later for the same call.
      if (relay_.close_idle_asked_ != close_asked) {
        close_asked = relay_.close_idle_asked_;
        if (waiting_between_requests()) return;
      }
      // A side that is not read from is left out, so that its hang-up does
      // not wake the poll again and again.
      pollfd entries[2] = {{up_.wants_bytes() ? client_ : -1, POLLIN, 0},
                           {down_.wants_bytes() ? server_ : -1, POLLIN, 0}};
      const timespec wait = time_to_wake();
      if (ppoll(entries, 2, &wait, nullptr) < 0) return;
      const short ready = POLLIN | POLLHUP | POLLERR;
      if ((entries[0].revents & ready) && !from_client()) return;
      if ((entries[1].revents & ready) && !from_server()) return;
      if (!deliver(up_) || !deliver(down_)) return;
    }
  }

 private:
  struct Chunk {
    Clock::time_point due;
    std::string bytes;
    bool end = false;  // the sending side closed: pass the close on
  };

  // One direction: the chunks on their way and where they go.
  struct Direction {
    int to = -1;
    bool reading = true;
    std::deque<Chunk> chunks;
    size_t bytes = 0;

    bool wants_bytes() const { return reading && bytes < MOST_IN_FLIGHT; }
    bool over() const { return !reading && chunks.empty(); }
    void push(Clock::time_point due, std::string data, bool end = false) {
      bytes += data.size();
      chunks.push_back({due, std::move(data), end});
    }
  };

  // When bytes read now from the client reach the server: after the
  // handshake's round trip for a new connection, then one way.
  Clock::time_point due_upstream() const {
    const Clock::time_point now = Clock::now();
    // With a delay of 50 ms, bytes read 10 ms after opening are due at max(10, 100) + 50 = 150 ms,
    // and bytes read at 200 ms are due at 250 ms. Due times do not decrease, so the front chunk is
    // the next one to send.
    return std::max(now, opened_ + 2 * relay_.delay_) + relay_.delay_;
  }

  bool from_client() {
    char buffer[64 * 1024];
    ssize_t got = recv(client_, buffer, sizeof buffer, 0);
    if (got < 0) return false;
    last_up_ = Clock::now();
    if (got == 0) {
      up_.reading = false;
      up_.push(due_upstream(), {}, true);
      return true;
    }
    std::string passed;
    auto drop = [this](std::string_view head) { return relay_.take_drop(head); };
    RequestGate::Next next = gate_.feed(std::string_view(buffer, static_cast<size_t>(got)), passed, drop);
    if (next == RequestGate::Next::Reset) {
      // Lingering for zero seconds makes the close in the destructor send a reset instead of an
      // orderly end. Chunks still queued are given up with the link.
      linger hard{1, 0};
      setsockopt(client_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      return false;
    }
    if (!passed.empty()) up_.push(due_upstream(), std::move(passed));
    return true;
  }

  bool from_server() {
    char buffer[64 * 1024];
    ssize_t got = recv(server_, buffer, sizeof buffer, 0);
    if (got < 0) return false;
    last_down_ = Clock::now();
    if (got == 0) down_.reading = false;
    down_.push(last_down_ + relay_.delay_, std::string(buffer, static_cast<size_t>(got)), got == 0);
    return true;
  }

  // Sends the chunks that are due; false when the receiving side is gone.
  static bool deliver(Direction& direction) {
    const Clock::time_point now = Clock::now();
    while (!direction.chunks.empty() && direction.chunks.front().due <= now) {
      Chunk& chunk = direction.chunks.front();
      if (chunk.end) {
        // Closes only the sending half, after the data queued before it, so the other direction
        // can still finish.
        shutdown(direction.to, SHUT_WR);
      } else if (!send_all(direction.to, chunk.bytes.data(), chunk.bytes.size())) {
        return false;
      }
      direction.bytes -= chunk.bytes.size();
      direction.chunks.pop_front();
    }
    return true;
  }

  // Until the next chunk is due (to the microsecond: a slow link's delays
  // add up over many calls), at most POLL_MS.
  timespec time_to_wake() const {
    Clock::time_point wake = Clock::now() + std::chrono::milliseconds(POLL_MS);
    for (const Direction* direction : {&up_, &down_}) {
      if (!direction->chunks.empty()) wake = std::min(wake, direction->chunks.front().due);
    }
    // A chunk already overdue gives a negative wait, which ppoll would refuse, hence the floor of
    // zero.
    const int64_t wait = std::max<int64_t>(0, std::chrono::nanoseconds(wake - Clock::now()).count());
    return timespec{static_cast<time_t>(wait / 1'000'000'000), static_cast<long>(wait % 1'000'000'000)};
  }

  // Every request read has been passed on and answered.
  bool waiting_between_requests() const {
    // Both times start out equal, so a connection that has carried nothing yet does not count as
    // waiting.
    return gate_.between_requests() && up_.chunks.empty() && down_.chunks.empty() && last_down_ > last_up_;
  }

  Relay& relay_;
  int client_;
  int server_;
  const Clock::time_point opened_ = Clock::now();
  Clock::time_point last_up_ = opened_;
  Clock::time_point last_down_ = opened_;
  RequestGate gate_;
  Direction up_;    // client to server
  Direction down_;  // server to client
};

Relay::Relay(uint16_t port, uint16_t target_port, std::chrono::milliseconds one_way_delay)
    : target_port_(target_port), delay_(one_way_delay) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) die("relay socket");
  int yes = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address = loopback(port);
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) die("relay bind");
  if (listen(listener_, 64) != 0) die("relay listen");
  socklen_t length = sizeof address;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

Relay::~Relay() {
  // The order matters: once the acceptor has been joined no new connection can be counted, so
  // waiting for active_ to reach zero covers every detached thread that still uses this object.
  stopping_ = true;
  acceptor_.join();
  close(listener_);
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return active_ == 0; });
}

void Relay::accept_loop() {
  while (!stopping_) {
    if (!readable(listener_, POLL_MS)) continue;
    int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    ++accepted_;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Counted before the thread starts, so that the destructor cannot see zero while a
      // connection is about to begin.
      ++active_;
    }
    std::thread([this, client] {
      int server = connect_to(target_port_);
      if (server < 0) {
        close(client);
      } else {
        // The temporary Link is destroyed at the end of this statement, so both sockets are closed
        // before the connection is counted as gone.
        Link(*this, client, server).run();
      }
      std::lock_guard<std::mutex> lock(mutex_);
      if (--active_ == 0) idle_.notify_all();
    }).detach();
  }
}

void Relay::drop_next(int count, std::string match) {
  std::lock_guard<std::mutex> lock(mutex_);
  drops_ = count;
  drop_match_ = std::move(match);
}

void Relay::close_idle() { ++close_idle_asked_; }

int Relay::open() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return active_;
}

// Test and countdown happen under one lock because links on several threads may ask at once. After
// drop_next(1, "PUT "), a head starting with GET leaves the count at 1 and the first PUT takes it
// to 0.
bool Relay::take_drop(std::string_view request_head) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (drops_ <= 0 || !request_head.starts_with(drop_match_)) return false;
  --drops_;
  return true;
}

}  // namespace lf::fake
