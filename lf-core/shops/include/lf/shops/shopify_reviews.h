// A reviews-app export (CSV) read into a Shopify draft: each usable row
// becomes a review of the product whose id or handle it names, the draft's
// reviews are replaced by them and the draft is saved in its set folder.
// Nothing stays between calls; the work blocks on the disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lf/base/json.h"
#include "lf/base/result.h"
#include "lf/drafts/draft.h"

namespace lf {

// What an import answers: the draft as saved, its number of reviews, the
// rows that named no product of the draft and notes on rows left out.
struct ReviewImport {
  FolderDraft draft;
  uint64_t added = 0;
  uint64_t unmatched = 0;
  std::vector<std::string> notes;
};

Json review_import_json(const ReviewImport& answer);

// A review date as a file writes it ("2024-03-07 09:15 +0200", "3/7/2024")
// as the date text a review keeps ("2024-03-07T09:15:00+02:00",
// "2024-03-07"); none for a date in any other form.
std::optional<std::string> normalize_review_date(std::string_view text);

// The public name of a reviewer: "Teacher" for nothing or an address, one
// word as it is, else the first word and the last word's initial ("jane D."),
// at most 64 characters.
std::string reviewer_name(std::string_view text);

// Reads the export at `path` into `draft`'s reviews without saving: every
// failure but the save's.
Result<ReviewImport> read_review_export(FolderDraft draft, const std::filesystem::path& path);

// The draft's set folder, or the reason there is none.
using SetFolderOf = std::function<Result<std::filesystem::path>(const FolderDraft&)>;

// The whole import: reads the export, then saves the new draft in the set
// folder `set_folder_of` names for it, over the one saved before.
Result<ReviewImport> shopify_reviews(FolderDraft draft, const std::filesystem::path& path,
                                     const SetFolderOf& set_folder_of);

}  // namespace lf
