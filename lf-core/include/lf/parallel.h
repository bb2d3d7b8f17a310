// Running independent pieces of work on a few threads at once: each piece is
// known by its index and writes only its own result, so the caller merges the
// results in index order and gets what one thread would have made. The
// calling thread takes pieces too, helped by whichever of a few long-lived
// workers are idle; every piece has ended when the call returns, and an
// exception thrown by a piece reaches the caller then. Calls may nest.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

namespace lf {

// How many threads `tasks` pieces get: the processors the system reports,
// at most kMaxWorkers, at most one a piece, at least one.
inline constexpr size_t kMaxWorkers = 8;
size_t worker_count(size_t tasks);

// Runs `drain` on the calling thread and on up to `helpers` idle workers at
// once, and returns when every one of those runs has ended. A worker that
// is still busy elsewhere when the caller's own run ends never starts it.
void run_with_helpers(const std::function<void()>& drain, size_t helpers);

// Calls work(i) once for every i below `count`, on up to worker_count(count)
// threads (the calling thread is one of them). Pieces start in index order.
template <class Work>
void for_each_index(size_t count, Work&& work) {
  std::atomic<size_t> next{0};
  std::exception_ptr failure;
  std::mutex failure_lock;
  auto drain = [&] {
    for (size_t i = next++; i < count; i = next++) {
      try {
        work(i);
      } catch (...) {
        std::lock_guard<std::mutex> hold(failure_lock);
        if (!failure) failure = std::current_exception();
        next = count;  // the rest is not started
      }
    }
  };
  run_with_helpers(drain, worker_count(count) - 1);
  if (failure) std::rethrow_exception(failure);
}

// The results of work(i) for every i below `count`, in index order.
template <class Result, class Work>
std::vector<Result> map_indexed(size_t count, Work&& work) {
  std::vector<Result> results(count);
  for_each_index(count, [&](size_t i) { results[i] = work(i); });
  return results;
}

}  // namespace lf
