// A pool of threads for blocking work that grows on demand: a job goes to an
// idle thread, or to a new one when none is idle, so a job that waits a long
// time (a whole upload, a browser sign-in) never holds up the others. Idle
// threads end after a while. The threads are detached: the process may end
// while jobs still run.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace lf::app {

class BlockingPool {
 public:
  explicit BlockingPool(std::chrono::milliseconds idle_time = std::chrono::seconds(10));
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Runs `job` on a pool thread. A job must not let an exception escape; one
  // that does is swallowed so that the thread lives on.
  void spawn(std::function<void()> job);

  // Threads alive right now (busy or idle), for tests.
  std::size_t thread_count() const;

 private:
  // Shared with the detached threads, which may outlive the pool object.
  struct Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    std::size_t threads = 0;
    std::size_t idle = 0;
    std::chrono::milliseconds idle_time;
  };
  static void worker(std::shared_ptr<Shared> shared);

  std::shared_ptr<Shared> shared_;
};

}  // namespace lf::app
