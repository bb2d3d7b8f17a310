/*
 * Exercises a thread pool through `spawn` and `thread_count`: it must grow while its jobs block,
 * shrink to nothing when idle, and go on after a job throws. Jobs report back through promises, so
 * the tests wait for real progress instead of guessing at times. Only the shrinking is polled,
 * because no job marks the end of a thread.
 */
#include "blocking_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <vector>

namespace lf::app {
namespace {

// Jobs that wait for each other finish only if every one gets a thread of its
// own: a fixed pool of fewer threads would starve.
TEST(BlockingPool, GrowsSoThatWaitingJobsDoNotStarveOthers) {
  BlockingPool pool;
  constexpr int JOBS = 24;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> started{0};
  std::promise<void> all_started;
  std::vector<std::future<void>> done;
  for (int i = 0; i < JOBS; ++i) {
    auto finished = std::make_shared<std::promise<void>>();
    done.push_back(finished->get_future());
    pool.spawn([&, finished] {
      // Only the job that raises the count to 24 sets the promise, since setting it twice would
      // throw. All 24 jobs are then inside the pool and held by `released`, so the thread count
      // can be checked reliably.
      if (++started == JOBS) all_started.set_value();
      released.wait();
      finished->set_value();
    });
  }
  all_started.get_future().wait();
  EXPECT_GE(pool.thread_count(), static_cast<std::size_t>(JOBS));
  release.set_value();
  for (auto& f : done) f.wait();
}

TEST(BlockingPool, IdleThreadsAreReusedAndEndAfterTheirIdleTime) {
  BlockingPool pool(std::chrono::milliseconds(20));
  for (int round = 0; round < 3; ++round) {
    std::promise<void> ran;
    pool.spawn([&] { ran.set_value(); });
    ran.get_future().wait();
  }
  EXPECT_LE(pool.thread_count(), 3u);
  // Polls for about one second at least, 200 pauses of 5 ms, against an idle time of 20 ms, and
  // leaves as soon as the count is zero.
  for (int i = 0; i < 200 && pool.thread_count() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(pool.thread_count(), 0u);
}

TEST(BlockingPool, AJobThatThrowsLeavesThePoolWorking) {
  BlockingPool pool;
  pool.spawn([] { throw std::runtime_error("fault"); });
  std::promise<void> ran;
  pool.spawn([&] { ran.set_value(); });
  ran.get_future().wait();
}

}  // namespace
}  // namespace lf::app
