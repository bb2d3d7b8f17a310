/*
 * Turns an Etsy shop that has been read, plus the files in a local folder, into a draft.
 * listing_to_draft scores the candidate files against each listing, lets assign_files settle all
 * listings together, then builds one product per listing and adds the reviews that can be kept.
 * Choices and assignments refer to files by their index in the candidates vector, and line up by
 * position with the shop's listings, so neither may be reordered in between. Reviews left out are
 * only counted; review_skip_notes puts those counts into words.
 */
#include "lf/shops/etsy_listing.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "lf/base/text.h"
#include "lf/base/unicode.h"
#include "lf/drafts/answers.h"
#include "lf/drafts/guessing.h"
#include "lf/drafts/paths.h"
#include "lf/drafts/text_helpers.h"
#include "lf/shops/shop_text.h"

namespace lf {

namespace {

// The calendar's range of years; an instant beyond it has no date text.
constexpr int64_t MIN_CALENDAR_YEAR = -262144;
constexpr int64_t MAX_CALENDAR_YEAR = 262143;

// What of a listing every candidate is scored against, worked out once.
struct Wanted {
  std::vector<std::pair<std::string, uint64_t>> files;  // lower-cased name, size
  WantedTitle title;
};

Wanted wanted_of(const EtsyListing& listing, const TokenIds& ids) {
  Wanted wanted;
  for (const EtsyFile& file : listing.files) wanted.files.emplace_back(to_lower(file.name), file.size);
  wanted.title = wanted_title(listing.title, ids);
  return wanted;
}

double files_score(const Wanted& wanted, const Candidate& candidate) {
  double best = 0;
  for (const auto& [name, size] : wanted.files) {
    double score = 0;
    // Names are compared in lower case. A listed size of 0 counts as not given: it passes with an
    // equal name, but never matches by size alone.
    if (!candidate.lower_name.empty() && name == candidate.lower_name) {
      score = size == 0 || size == candidate.size ? SAME_NAME_AND_SIZE_SCORE : SAME_NAME_SCORE;
    } else if (size != 0 && size == candidate.size) {
      score = SAME_SIZE_SCORE;
    }
    best = std::max(best, score);
  }
  return best;
}

double score(const Wanted& wanted, const Candidate& candidate) {
  return std::max(files_score(wanted, candidate), title_score(wanted.title, candidate));
}

std::vector<Choice> choices_of(const EtsyListing& listing, const std::vector<Candidate>& candidates,
                               const TokenIds& ids) {
  Wanted wanted = wanted_of(listing, ids);
  return best_choices(candidates, [&wanted](const Candidate& candidate) { return score(wanted, candidate); });
}

// Sets `include` as well as returning the note. The order decides: a physical, expired or inactive
// listing starts left out even when a file was assigned.
std::optional<std::string> note_of(const EtsyListing& listing, bool assigned, bool& include) {
  include = false;
  if (listing.kind == "physical") {
    return "Etsy ships this as a physical item, so it starts left out. Lessonfair sells downloads only.";
  }
  if (listing.state == "expired" || listing.state == "inactive") {
    return fill("This listing is {} on Etsy, so it starts left out.", listing.state);
  }
  if (assigned) {
    include = true;
    if (listing.files.size() >= 2) {
      return fill("This listing has {} files on Etsy. Lessonfair sells one file per product, so zip them together "
                  "or choose one.",
                  listing.files.size());
    }
    return std::nullopt;
  }
  if (listing.files.empty()) return "We couldn't find the file for this listing. Choose the file you sell.";
  std::vector<std::string> names;
  for (const EtsyFile& file : listing.files) names.push_back(file.name);
  return fill("We couldn't find {} in your folder. Choose the file you sell.", join_texts(names, ", "));
}

std::string description_html(std::string_view description, std::string_view title) {
  std::string text;
  for (size_t i = 0; i < description.size(); ++i) {
    // Windows line ends become plain line feeds first, or a blank line between paragraphs would
    // not be found below.
    if (description[i] == '\r' && i + 1 < description.size() && description[i + 1] == '\n') continue;
    text += description[i];
  }
  std::string html;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find("\n\n", start);
    std::string_view piece = trim_space(std::string_view(text).substr(start, end == std::string::npos ? end : end - start));
    if (!piece.empty()) {
      std::string escaped = html_escape(piece);
      std::string with_breaks;
      // Line breaks go in after escaping, which would otherwise turn them into visible text. A,
      // then B on the next line, a blank line and C give two paragraphs, the first with one break.
      for (char c : escaped) with_breaks += c == '\n' ? std::string("<br>") : std::string(1, c);
      html += "<p>" + with_breaks + "</p>";
    }
    if (end == std::string::npos) break;
    start = end + 2;
  }
  // A description without words falls back to the title as its one paragraph.
  if (html.empty()) html = "<p>" + html_escape(trim_space(title)) + "</p>";
  return html;
}

std::string subject_of(const std::vector<std::string>& tags) {
  for (const std::string& tag : tags) {
    if (std::optional<std::string_view> subject = subject_from_word(tag)) return std::string(*subject);
  }
  return {};
}

ProductDraft product_of(const std::string& root, const EtsyListing& listing, const std::vector<Choice>& choices,
                        std::optional<size_t> assigned, const std::vector<Candidate>& candidates,
                        const std::map<std::string, std::vector<std::string>>& pictures) {
  ProductDraft product;
  product.folder = listing.listing_id;
  product.source_id = listing.listing_id;
  product.title = std::string(trim_space(listing.title));
  product.description = description_html(listing.description, listing.title);
  product.price_cents = listing.price_cents;
  product.subject = subject_of(listing.tags);
  product.grades = guess_grades(fill("{} {}", listing.title, join_texts(listing.tags, " ")));
  product.resource_type = resource_type_in(listing.tags);
  auto found = pictures.find(listing.listing_id);
  if (found != pictures.end()) {
    for (const std::string& picture : found->second) product.pictures.push_back(relative_display_path(root, picture));
  }
  if (!product.pictures.empty()) product.cover = product.pictures.front();
  // The cover is not repeated here. Of 8 pictures, the first is the cover, the next 5 are previews
  // and the last 2 stay just in `pictures`.
  for (size_t i = 1; i < product.pictures.size() && i <= 5; ++i) product.previews.push_back(product.pictures[i]);
  if (assigned) product.sold_file = relative_display_path(root, candidates[*assigned].path);
  for (const auto& [index, s] : choices) product.sold_choices.push_back(file_choice(root, candidates[index]));
  product.note = note_of(listing, assigned.has_value(), product.include);
  return product;
}

void add_reviews(const EtsyShop& shop, FolderDraft& draft, ReviewSkips& skips) {
  std::set<std::string> known;
  for (const EtsyListing& listing : shop.listings) known.insert(listing.listing_id);
  for (const EtsyReview& review : shop.reviews) {
    // The checks run in this order and stop at the first hit, so a review is counted under one
    // reason at most.
    if (!known.count(review.listing_id)) {
      ++skips.gone;
      continue;
    }
    std::string body = html_to_text(review.review);
    // The words are tested after html_to_text, so the length limit below applies to the text as
    // kept. A rating outside 1 to 5 is tallied here too.
    if (body.empty() || review.rating < 1 || review.rating > 5) {
      ++skips.no_words;
      continue;
    }
    if (char_count(body) > MAX_REVIEW_CHARS) {
      ++skips.too_long;
      continue;
    }
    ReviewDraft kept;
    kept.source_id = review.listing_id;
    kept.rating = review.rating;
    kept.body = std::move(body);
    kept.reviewer = std::string(REVIEWER);
    if (review.created) kept.reviewed_on = etsy_timestamp_text(*review.created);
    if (review.transaction_id) kept.review_source_id = fill("etsy-{}", *review.transaction_id);
    draft.reviews.push_back(std::move(kept));
  }
}

}  // namespace

// Scores one pair by the same rules as listing_to_draft, but with TokenIds of its own, so no other
// file or listing plays a part.
double file_match_score(const EtsyListing& listing, std::string_view root, std::string_view file) {
  TokenIds ids;
  Candidate candidate = candidate_of(root, looked_at(std::filesystem::path(file)), ids);
  return score(wanted_of(listing, ids), candidate);
}

EtsyDraft listing_to_draft(const std::string& root, const EtsyShop& shop,
                           const std::map<std::string, std::vector<std::string>>& pictures) {
  // One TokenIds serves both the candidates and the listing titles that are scored against them.
  TokenIds ids;
  std::vector<Candidate> candidates = sold_candidates(root, ids);
  std::vector<std::vector<Choice>> choices;
  for (const EtsyListing& listing : shop.listings) choices.push_back(choices_of(listing, candidates, ids));
  std::vector<std::optional<size_t>> assigned = assign_files(choices);

  EtsyDraft result;
  FolderDraft& draft = result.draft;
  draft.root = root;
  draft.store_name = shop.shop_name;
  draft.source = "etsy";
  draft.origin = shop.shop_name.empty() ? shop.shop_id : shop.shop_name;
  for (size_t i = 0; i < shop.listings.size(); ++i) {
    draft.products.push_back(product_of(root, shop.listings[i], choices[i], assigned[i], candidates, pictures));
  }
  add_reviews(shop, draft, result.skips);
  return result;
}

// Gives one sentence for each count above zero, with the wording fitted to one or many: a `gone`
// of 1 reads "review is" and "it stays", 2 reads "reviews are" and "they stay".
std::vector<std::string> review_skip_notes(const ReviewSkips& skips) {
  std::vector<std::string> notes;
  auto stays = [](uint64_t n) { return n == 1 ? "it stays" : "they stay"; };
  if (skips.no_words > 0) {
    notes.push_back(fill("{} {} stars but no words, so {} behind. Lessonfair reviews need words.", skips.no_words,
                         skips.no_words == 1 ? "review has" : "reviews have", stays(skips.no_words)));
  }
  if (skips.gone > 0) {
    notes.push_back(fill("{} {} for listings that are gone from your shop, so {} behind.", skips.gone,
                         skips.gone == 1 ? "review is" : "reviews are", stays(skips.gone)));
  }
  if (skips.too_long > 0) {
    notes.push_back(fill("{} {} longer than Lessonfair allows, so {} behind.", skips.too_long,
                         skips.too_long == 1 ? "review is" : "reviews are", stays(skips.too_long)));
  }
  return notes;
}

std::optional<std::string> etsy_timestamp_text(int64_t seconds) {
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  // Division rounds toward zero, so an instant before 1970 has to be moved to the day it falls in:
  // -1 gives day -1 and 86399 seconds, the last second of that day.
  if (rest < 0) {
    rest += 86400;
    days -= 1;
  }
  // Days to a proleptic Gregorian date (H. Hinnant's civil_from_days).
  int64_t z = days + 719468;
  // An era is 400 years, or 146097 days, and the shift by 719468 makes day 0 the first of March of
  // year 0. The subtraction makes negative days round down. For second 0, z is 719468, era 4 and
  // doe 135080.
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  // Takes out the leap days so that dividing by 365 gives the year within the era: 135080 - 92 + 3
  // - 0 is 134991, which gives 369.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months are counted from March, which puts the leap day at the end of the year: doy 306 gives
  // mp 10, and so day 1 of month 1.
  int64_t mp = (5 * doy + 2) / 153;
  int64_t day = doy - (153 * mp + 2) / 5 + 1;
  int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the next calendar year: 369 + 4 * 400 + 1 is 1970.
  int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  if (year < MIN_CALENDAR_YEAR || year > MAX_CALENDAR_YEAR) return std::nullopt;
  // Years outside 0 to 9999 carry their sign, as ISO 8601 extends them.
  std::string year_text = year >= 0 && year <= 9999 ? fmt::format("{:04}", year)
                                                    : fmt::format("{}{:04}", year < 0 ? "-" : "+", year < 0 ? -year : year);
  return fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year_text, month, day, rest / 3600, rest / 60 % 60,
                     rest % 60);
}

}  // namespace lf
