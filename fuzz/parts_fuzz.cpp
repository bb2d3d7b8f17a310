// Opens arbitrary bytes as the one ZIP part of an export and plans the job,
// as the folder check does: no input may crash, hang or leak, and the
// report must always be written.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_support.h"
#include "lf/jobs/job.h"

using lf::fuzz::thread_count;
using lf::fuzz::wait_for_readers;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static uint64_t counter = 0;
  static const size_t baseline = thread_count();
  const std::filesystem::path folder =
      lf::fuzz::work_folder("lf-parts-fuzz-XXXXXX") / ("input-" + std::to_string(counter++));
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
