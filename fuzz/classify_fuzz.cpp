// What a chosen folder holds, decided from a folder laid out from the input
// (see lay_out in fuzz_support.h): no layout may crash or hang it, and the
// answer is the same when asked twice.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "lf/jobs/folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static uint64_t counter = 0;
  const std::filesystem::path folder =
      lf::fuzz::work_folder("lf-classify-fuzz-XXXXXX") / ("input-" + std::to_string(counter++));
  std::filesystem::create_directories(folder);
  lf::fuzz::lay_out(folder, std::string_view(reinterpret_cast<const char*>(data), size));
  lf::FolderKind kind = lf::classify_folder(folder);
  if (lf::classify_folder(folder) != kind) std::abort();
  std::filesystem::remove_all(folder);
  return 0;
}
