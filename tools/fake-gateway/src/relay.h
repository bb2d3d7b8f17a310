// A TCP relay on 127.0.0.1 in front of the fake gateway's server. It copies
// bytes both ways, one server connection per client connection, and
// watches the requests on each (see request_gate.h) so that it can:
// - drop the next N requests whose request line begins with a given text:
//   it reads such a request and then resets its connection without an
//   answer, as a lost network would;
// - close, as a server does, the connections that wait between requests;
// - play a slow link: every chunk arrives a one-way delay after it was sent
//   (chunks stay in order and overlap as on a real link), and a new
//   connection first costs one round trip, its handshake.
// It counts the connections it accepts.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace lf::fake {

class Relay {
 public:
  // Listens on 127.0.0.1:`port` (0: a free port) and forwards to
  // 127.0.0.1:`target_port`. Aborts the program when it cannot listen.
  Relay(uint16_t port, uint16_t target_port, std::chrono::milliseconds one_way_delay = {});
  ~Relay();
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  uint16_t port() const { return port_; }
  // `match` is compared with the start of the request line ("PUT /stores/");
  // empty matches every request.
  void drop_next(int count, std::string match = {});
  // Closes every connection that is between requests, within a few
  // milliseconds; connections busy with a request stay open.
  void close_idle();
  uint64_t accepted() const { return accepted_; }
  int open() const;

 private:
  class Link;

  void accept_loop();
  bool take_drop(std::string_view request_head);

  int listener_ = -1;
  uint16_t port_ = 0;
  uint16_t target_port_ = 0;
  std::chrono::milliseconds delay_;
  std::atomic<bool> stopping_{false};
  std::atomic<uint64_t> accepted_{0};
  std::atomic<uint64_t> close_idle_asked_{0};  // how many times close_idle was called
  std::thread acceptor_;
  // Connections run on detached threads; the destructor waits for them.
  mutable std::mutex mutex_;
  std::condition_variable idle_;
  int active_ = 0;
  int drops_ = 0;
  std::string drop_match_;
};

}  // namespace lf::fake
