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
  lf::fuzz::InputFolder input("lf-classify-fuzz-XXXXXX");
  lf::fuzz::lay_out(input.path(), std::string_view(reinterpret_cast<const char*>(data), size));
  lf::FolderKind kind = lf::classify_folder(input.path());
  if (lf::classify_folder(input.path()) != kind) std::abort();
  return 0;
}
