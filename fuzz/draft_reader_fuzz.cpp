// The draft reader on any JSON value the interface could send: a value it
// reads is written and read back the same, and so is its file text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lf/drafts/draft.h"
#include "lf/drafts/draft_file.h"
#include "lf/sets/strict_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = lf::parse_strict_json(text);
  if (!value) return 0;
  auto draft = lf::deserialize_folder_draft(*value);
  if (!draft) {
    if (draft.error().message().empty()) std::abort();  // a refusal always says why
    return 0;
  }
  auto again = lf::deserialize_folder_draft(lf::serialize_folder_draft(*draft));
  if (!again || !(*again == *draft)) std::abort();
  auto from_file = lf::read_draft_file_text(lf::draft_file_text(*draft));
  if (!from_file || !(*from_file == *draft)) std::abort();
  return 0;
}
