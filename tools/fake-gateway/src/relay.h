// A TCP relay on 127.0.0.1 in front of the fake gateway's server. It copies
// bytes both ways and can drop the next N connections whose request line
// begins with a given text: it reads what the client sends first and then
// resets the connection without an answer, as a lost network would.
#pragma once

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace lf::fake {

class Relay {
 public:
  // Listens on 127.0.0.1:`port` (0: a free port) and forwards to
  // 127.0.0.1:`target_port`. Aborts the program when it cannot listen.
  Relay(uint16_t port, uint16_t target_port);
  ~Relay();
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  uint16_t port() const { return port_; }
  // `match` is compared with the start of the request line ("PUT /stores/");
  // empty matches every connection.
  void drop_next(int count, std::string match = {});

 private:
  void accept_loop();
  void serve(int client);
  bool take_drop(std::string_view request_start);

  int listener_ = -1;
  uint16_t port_ = 0;
  uint16_t target_port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  // Connections run on detached threads; the destructor waits for them.
  std::mutex mutex_;
  std::condition_variable idle_;
  int active_ = 0;
  int drops_ = 0;
  std::string drop_match_;
};

}  // namespace lf::fake
