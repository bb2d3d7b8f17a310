// An export of several parts, ZIP files and extracted folders side by side,
// laid out from the input (see lay_out in fuzz_support.h): finding and
// numbering the parts, reading each (links refused), the bundles across
// parts and the plan of the job. No layout may crash, hang or leak; a job
// that opens always gives a report, and its parts come in ascending number.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "lf/jobs/job.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lf::fuzz::InputFolder input("lf-export-fuzz-XXXXXX");
  lf::fuzz::lay_out(input.path(), std::string_view(reinterpret_cast<const char*>(data), size));
  auto job = lf::open_job(input.path());
  if (job) {
    for (size_t i = 1; i < job->parts.size(); ++i) {
      if (job->parts[i].number <= job->parts[i - 1].number) std::abort();
    }
    lf::CheckReport report = lf::plan_job(*job);
    if (lf::report_text(report).empty()) std::abort();
    (void)lf::package_fingerprint(*job);
  } else if (job.error().message().empty()) {
    std::abort();
  }
  return 0;
}
