// Opens arbitrary bytes as the one ZIP part of an export and plans the job,
// as the folder check does: no input may crash, hang or leak, and the
// report must always be written.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "lf/job.h"

namespace {

const std::filesystem::path& work_folder() {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "lf-parts-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) abort();
    return std::filesystem::path(pattern);
  }();
  return folder;
}

size_t thread_count() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// Reading import.json streams it through a reader thread that ends by
// itself once drained; wait for it so that inputs stay apart.
void wait_for_readers(size_t baseline) {
  for (int waited = 0; thread_count() > baseline; ++waited) {
    if (waited > 200'000) abort();
    ::usleep(50);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static uint64_t counter = 0;
  static const size_t baseline = thread_count();
  const std::filesystem::path folder = work_folder() / ("input-" + std::to_string(counter++));
  std::filesystem::create_directories(folder);
  {
    std::ofstream out(folder / "fz-export-part-1.zip", std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto job = lf::open_job(folder);
  if (!job) abort();  // one part numbered 1 always opens
  lf::CheckReport report = lf::plan_job(*job);
  if (report.kind != "parts" || report.parts != 1) abort();
  if (lf::report_text(report).empty()) abort();
  wait_for_readers(baseline);
  std::filesystem::remove_all(folder);
  return 0;
}
