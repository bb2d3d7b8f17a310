// Running pieces of work side by side: every piece once, results by index,
// a failure carried to the caller.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include "lf/sets/parallel.h"

namespace lf {
namespace {

// Zero or one piece of work still gets one worker. For 100 pieces the test fixes a range instead
// of a number, so that it holds on machines of different sizes.
TEST(Parallel, WorkerCountIsBetweenOneAndTheCap) {
  EXPECT_EQ(worker_count(0), 1u);
  EXPECT_EQ(worker_count(1), 1u);
  EXPECT_GE(worker_count(100), 1u);
  EXPECT_LE(worker_count(100), MAX_WORKERS);
}

TEST(Parallel, EveryPieceRunsOnceAndResultsKeepTheirIndex) {
  // Atomic because pieces may run on several threads at once; a plain int could lose increments.
  std::atomic<int> calls{0};
  auto results = map_indexed<std::string>(1000, [&](size_t i) {
    ++calls;
    return std::to_string(i * i);
  });
  EXPECT_EQ(calls, 1000);
  ASSERT_EQ(results.size(), 1000u);
  for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], std::to_string(i * i));
  // With no pieces the function must not run at all: a call would throw and fail the test.
  EXPECT_TRUE(map_indexed<int>(0, [](size_t) -> int { throw std::logic_error("never called"); }).empty());
}

TEST(Parallel, AFailureReachesTheCallerAfterTheOthersStop) {
  std::atomic<int> running{0};
  // Both ways out lower the counter, so a count above zero at the end means a piece was still
  // running.
  auto work = [&](size_t i) {
    ++running;
    if (i == 7) {
      --running;
      throw std::runtime_error("piece 7");
    }
    --running;
  };
  try {
    for_each_index(64, work);
    FAIL() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "piece 7");
  }
  EXPECT_EQ(running, 0);
}

}  // namespace
}  // namespace lf
