#include "lf/parallel.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <system_error>
#include <thread>

namespace lf {

namespace {

// One call's offer of work to the workers. The drain lives on the caller's
// stack: once the caller has closed the offer, no worker may start it.
struct Offer {
  const std::function<void()>* drain = nullptr;
  std::mutex lock;
  std::condition_variable ended;
  size_t running = 0;
  bool closed = false;
};

// Long-lived workers, started on first use and kept for the life of the
// process: a check runs a dozen short rounds of pieces, and starting and
// ending threads for each (with the allocator's bookkeeping for every
// thread) cost as much as some of the rounds themselves.
class Workers {
 public:
  static Workers& shared() {
    // Never destroyed: the workers wait for work until the process ends.
    static Workers* workers = new Workers(kMaxWorkers - 1);
    return *workers;
  }

  // Queues up to `helpers` turns at the offer, one for each worker at most.
  void post(const std::shared_ptr<Offer>& offer, size_t helpers) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      for (size_t i = 0; i < std::min(helpers, threads_); ++i) queue_.push_back(offer);
    }
    ready_.notify_all();
  }

 private:
  explicit Workers(size_t count) {
    for (size_t i = 0; i < count; ++i) {
      try {
        std::thread(&Workers::serve, this).detach();
        ++threads_;
      } catch (const std::system_error&) {
        break;  // fewer workers than hoped; callers take the pieces
      }
    }
  }

  void serve() {
    for (;;) {
      std::shared_ptr<Offer> offer;
      {
        std::unique_lock<std::mutex> hold(lock_);
        ready_.wait(hold, [&] { return !queue_.empty(); });
        offer = std::move(queue_.front());
        queue_.pop_front();
      }
      {
        std::lock_guard<std::mutex> hold(offer->lock);
        if (offer->closed) continue;
        ++offer->running;
      }
      (*offer->drain)();
      {
        std::lock_guard<std::mutex> hold(offer->lock);
        --offer->running;
      }
      offer->ended.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<std::shared_ptr<Offer>> queue_;
  size_t threads_ = 0;
};

}  // namespace

size_t worker_count(size_t tasks) {
  // hardware_concurrency may answer 0 when it cannot tell.
  const size_t processors = std::max<size_t>(1, std::thread::hardware_concurrency());
  return std::max<size_t>(1, std::min({processors, kMaxWorkers, tasks}));
}

void run_with_helpers(const std::function<void()>& drain, size_t helpers) {
  if (helpers == 0) {
    drain();
    return;
  }
  auto offer = std::make_shared<Offer>();
  offer->drain = &drain;
  Workers::shared().post(offer, helpers);
  drain();
  std::unique_lock<std::mutex> hold(offer->lock);
  offer->closed = true;
  offer->ended.wait(hold, [&] { return offer->running == 0; });
}

}  // namespace lf
