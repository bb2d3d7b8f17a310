// Running independent pieces of work on a few threads at once: each piece is
// known by its index and writes only its own result, so the caller merges the
// results in index order and gets what one thread would have made. The
// threads are joined before the call returns; an exception thrown by a piece
// reaches the caller once every thread has stopped.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace lf {

// How many threads `tasks` pieces get: the processors the system reports,
// at most MAX_WORKERS, at most one a piece, at least one.
inline constexpr size_t MAX_WORKERS = 8;
size_t worker_count(size_t tasks);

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
  {
    // Joins on every way out, so no thread outlives the state it uses.
    struct Joined {
      std::vector<std::thread> threads;
      ~Joined() {
        for (auto& thread : threads) thread.join();
      }
    } pool;
    const size_t helpers = worker_count(count) - 1;
    for (size_t i = 0; i < helpers; ++i) {
      try {
        pool.threads.emplace_back(drain);
      } catch (const std::system_error&) {
        break;  // fewer threads than hoped; the others take the pieces
      }
    }
    drain();
  }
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
