// The export tool's notice record as found beside a part's import.json:
// whatever the bytes, a record is read only when it is valid, and it holds
// exactly the texts the file gives.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "lf/base/safe_file.h"
#include "lf/jobs/agreement.h"
#include "lf/sets/strict_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto& folder = lf::fuzz::work_folder("lf-notice-fuzz-XXXXXX");
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!lf::write_file(folder / "notice-acceptance.json", bytes)) return 0;
  auto record = lf::read_notice_record(lf::FileSource::folder(folder));
  if (!record) return 0;
  if (!record->is_valid()) std::abort();
  auto parsed = lf::parse_strict_json(bytes);
  if (!parsed || !parsed->is_object()) std::abort();
  if (lf::text_of(*parsed, "notice_sha256") != record->notice_sha256 ||
      lf::text_of(*parsed, "tool_version") != record->tool_version ||
      lf::text_of(*parsed, "accepted_at") != record->accepted_at) {
    std::abort();
  }
  return 0;
}
