// Scaffolding shared by the fuzz targets that read ZIP parts: a scratch
// folder of their own, and a wait for the ZIP reader threads of one input to
// end before the next begins.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <string>

namespace lf::fuzz {

// A folder under the temporary folder, made once per process.
inline const std::filesystem::path& work_folder(const char* name_pattern) {
  static const std::filesystem::path folder = [name_pattern] {
    std::string pattern = (std::filesystem::temp_directory_path() / name_pattern).string();
    if (::mkdtemp(pattern.data()) == nullptr) abort();
    return std::filesystem::path(pattern);
  }();
  return folder;
}

inline size_t thread_count() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// Every stream of an input has been drained or dropped, so its reader thread
// ends by itself; waiting for that keeps inputs apart (and the leak checker
// from taking a running thread's buffers for leaks). A thread that never
// ends is a finding.
inline void wait_for_readers(size_t baseline) {
  for (int waited = 0; thread_count() > baseline; ++waited) {
    if (waited > 200'000) abort();
    ::usleep(50);
  }
}

}  // namespace lf::fuzz
