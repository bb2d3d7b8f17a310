#include "relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace lf::fake {

namespace {

constexpr int POLL_MS = 50;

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
    ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

}  // namespace

Relay::Relay(uint16_t port, uint16_t target_port) : target_port_(target_port) {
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
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++active_;
    }
    std::thread([this, client] {
      serve(client);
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

bool Relay::take_drop(std::string_view request_start) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (drops_ <= 0 || !request_start.starts_with(drop_match_.substr(0, request_start.size()))) return false;
  --drops_;
  return true;
}

void Relay::serve(int client) {
  char buffer[64 * 1024];
  // The client speaks first; its first bytes tell whether to drop it.
  ssize_t first = 0;
  while (!stopping_ && first <= 0) {
    if (!readable(client, POLL_MS)) continue;
    first = recv(client, buffer, sizeof buffer, 0);
    if (first <= 0) {
      close(client);
      return;
    }
  }
  if (first > 0 && take_drop(std::string_view(buffer, static_cast<size_t>(first)))) {
    linger hard{1, 0};
    setsockopt(client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(client);
    return;
  }
  int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(target_port_);
  if (server < 0 || connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (server >= 0) close(server);
    close(client);
    return;
  }
  int yes = 1;
  setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  if (first > 0 && !send_all(server, buffer, static_cast<size_t>(first))) {
    close(server);
    close(client);
    return;
  }
  // Copy both ways until both directions are closed.
  bool client_open = true;
  bool server_open = true;
  while (!stopping_ && (client_open || server_open)) {
    pollfd entries[2] = {{client, static_cast<short>(client_open ? POLLIN : 0), 0},
                         {server, static_cast<short>(server_open ? POLLIN : 0), 0}};
    if (poll(entries, 2, POLL_MS) <= 0) continue;
    for (int side = 0; side < 2; ++side) {
      bool open = side == 0 ? client_open : server_open;
      if (!open || !(entries[side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      int from = side == 0 ? client : server;
      int to = side == 0 ? server : client;
      ssize_t got = recv(from, buffer, sizeof buffer, 0);
      if (got <= 0 || !send_all(to, buffer, static_cast<size_t>(got))) {
        (side == 0 ? client_open : server_open) = false;
        shutdown(to, SHUT_WR);
        if (got < 0) client_open = server_open = false;
      }
    }
  }
  close(server);
  close(client);
}

}  // namespace lf::fake
