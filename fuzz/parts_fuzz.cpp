// Opens arbitrary bytes as the one ZIP part of an export and plans the job,
// as the folder check does: no input may crash, hang or leak, and the
// report must always be written.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_support.h"
#include "lf/jobs/job.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lf::fuzz::InputFolder input("lf-parts-fuzz-XXXXXX");
  const std::filesystem::path& folder = input.path();
  {
    std::ofstream out(folder / "fz-export-part-1.zip", std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto job = lf::open_job(folder);
  if (!job) abort();  // one part numbered 1 always opens
  lf::CheckReport report = lf::plan_job(*job);
  if (report.kind != "parts" || report.parts != 1) abort();
  if (lf::report_text(report).empty()) abort();
  return 0;
}
