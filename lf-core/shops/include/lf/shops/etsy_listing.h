// An Etsy shop as read turned into one editable draft of source "etsy":
// each listing matched to the teacher's own file under the chosen folder,
// one product per listing and the reviews that can come along. Reads the
// folder (the walk and each candidate's size and time, once per call) and
// writes nothing.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lf/drafts/draft.h"
#include "lf/shops/etsy_records.h"
#include "lf/shops/file_matching.h"

namespace lf {

inline constexpr double SAME_NAME_AND_SIZE_SCORE = 1.2;
inline constexpr double SAME_NAME_SCORE = 1.05;
inline constexpr double SAME_SIZE_SCORE = 0.9;
inline constexpr size_t MAX_REVIEW_CHARS = 5000;
inline constexpr std::string_view REVIEWER = "Teacher";

// Reviews left behind, by reason.
struct ReviewSkips {
  uint64_t no_words = 0;  // no text, or a rating outside 1 to 5
  uint64_t gone = 0;      // its listing is not in the shop
  uint64_t too_long = 0;  // over MAX_REVIEW_CHARS

  friend bool operator==(const ReviewSkips&, const ReviewSkips&) = default;
};

struct EtsyDraft {
  FolderDraft draft;
  ReviewSkips skips;
};

// `pictures` maps a listing id to its downloaded pictures, in download
// order (listings without any are absent).
EtsyDraft listing_to_draft(const std::string& root, const EtsyShop& shop,
                           const std::map<std::string, std::vector<std::string>>& pictures);

// How well `file` fits `listing`: its Etsy files by name and size, else
// title similarity. Reads the file's size.
double file_match_score(const EtsyListing& listing, std::string_view root, std::string_view file);

// One note per kind of skipped review, in the order of ReviewSkips.
std::vector<std::string> review_skip_notes(const ReviewSkips& skips);

// "1970-01-01T00:00:00Z" for 0; none when no calendar date fits.
std::optional<std::string> etsy_timestamp_text(int64_t seconds);

}  // namespace lf
