// Laying the teacher's earlier choices over a fresh read of the same source
// (a folder scan or a shop read), so that a new read keeps what the teacher
// typed and picked while following what changed on disk or in the shop.
// Pure apart from looking whether saved paths still name files.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "lf/drafts/draft.h"

namespace lf {

// Whether a path on disk names a file: an entry that is a regular file,
// links followed. A path that cannot be examined names none.
using FileTest = std::function<bool(const std::string&)>;

// `fresh` unchanged without a saved draft. Otherwise the fresh draft with
// the saved store name, default price and (when still there) banner, the
// saved reviews when the fresh read has none, and each fresh product
// carrying the choices saved for the product of the same `folder` (byte for
// byte; the later of two saved products with one folder). A saved path is
// kept only while it names a file under the fresh root; a saved none
// clears what the read found. Saved products the read did not find are
// dropped. `names_file` answers for saved paths (by default the disk).
FolderDraft merge_saved_draft(FolderDraft fresh, std::optional<FolderDraft> saved,
                              const FileTest& names_file = nullptr);

}  // namespace lf
