// The draft file's load on any bytes: it gives a draft or none, and a draft
// it gives is saved as a text that loads the same. The file is read from
// disk as the application reads it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "lf/base/safe_file.h"
#include "lf/drafts/draft_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path& folder = lf::fuzz::work_folder("lf-draft-file-fuzz-XXXXXX");
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!lf::write_file(folder / std::string(lf::DRAFT_FILE_NAME), bytes)) return 0;
  auto draft = lf::load_folder_draft(folder);
  if (draft.has_value() != lf::read_draft_file_text(bytes).has_value()) std::abort();
  if (!draft) return 0;
  auto again = lf::read_draft_file_text(lf::draft_file_text(*draft));
  if (!again || !(*again == *draft)) std::abort();
  return 0;
}
