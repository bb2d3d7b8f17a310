// Building an import set from a finished draft, in the draft's set folder:
// "import.json" (one store, one resource per included product, the reviews
// of those products), the links file that names the teacher's own files,
// and smaller copies of the pictures that must be re-encoded. Every build
// starts from a tidied folder, so the set always reflects the last draft
// built; the saved draft and downloaded pictures beside it are left alone.
// The build holds the set folder's lock while it writes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "lf/base/result.h"
#include "lf/drafts/draft.h"

namespace lf {

struct BuiltSet {
  // The pictures copied smaller for being over their size limit, as shown
  // relative to the draft's root.
  std::vector<std::string> smaller_copies;
  std::vector<std::string> notes;  // sentences about what was left out, in order
};

// Builds the set of `draft`'s included products into `set_folder`. The
// error is a short text for the teacher: the folder cannot be made or
// tidied, a sold file cannot be read for its digest, or the set's files
// cannot be written. Pictures and preview files that cannot be used are
// left out with a note instead. Blocks while pictures re-encode and sold
// files are read.
Result<BuiltSet> build_import_set(const std::filesystem::path& set_folder, const FolderDraft& draft);

}  // namespace lf
