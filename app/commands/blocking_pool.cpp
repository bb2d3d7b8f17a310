#include "blocking_pool.h"

#include <thread>

namespace lf::app {

BlockingPool::BlockingPool(std::chrono::milliseconds idle_time) : shared_(std::make_shared<Shared>()) {
  shared_->idle_time = idle_time;
}

void BlockingPool::spawn(std::function<void()> job) {
  bool start_thread = false;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->jobs.push_back(std::move(job));
    // Every idle thread may already be claimed by a job queued before this
    // one; start a thread unless an idle one is left for this job.
    if (shared_->idle < shared_->jobs.size()) {
      ++shared_->threads;
      start_thread = true;
    }
  }
  if (start_thread) {
    std::thread(worker, shared_).detach();
  } else {
    shared_->wake.notify_one();
  }
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->threads;
}

void BlockingPool::worker(std::shared_ptr<Shared> shared) {
  std::unique_lock lock(shared->mutex);
  for (;;) {
    if (shared->jobs.empty()) {
      ++shared->idle;
      bool woke = shared->wake.wait_for(lock, shared->idle_time, [&] { return !shared->jobs.empty(); });
      --shared->idle;
      if (!woke) break;
    }
    auto job = std::move(shared->jobs.front());
    shared->jobs.pop_front();
    lock.unlock();
    try {
      job();
    } catch (...) {
      // The job's owner answers for its failures; the thread stays usable.
    }
    lock.lock();
  }
  --shared->threads;
}

}  // namespace lf::app
