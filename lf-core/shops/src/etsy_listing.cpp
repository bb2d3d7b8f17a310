#include "lf/shops/etsy_listing.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <tuple>
#include <unordered_map>

#include <fmt/format.h>
#include <sys/stat.h>

#include "lf/base/text.h"
#include "lf/base/unicode.h"
#include "lf/drafts/answers.h"
#include "lf/drafts/guessing.h"
#include "lf/drafts/paths.h"
#include "lf/drafts/sold_files.h"
#include "lf/drafts/text_helpers.h"
#include "lf/shops/shop_text.h"

namespace lf {

namespace {

namespace fs = std::filesystem;

// The calendar's range of years; an instant beyond it has no date text.
constexpr int64_t MIN_CALENDAR_YEAR = -262144;
constexpr int64_t MAX_CALENDAR_YEAR = 262143;

// Token texts as small numbers, given out once per read: scoring a pair
// then compares numbers instead of hashing texts.
class TokenIds {
 public:
  uint32_t add(const std::string& token) {
    return ids_.try_emplace(token, static_cast<uint32_t>(ids_.size())).first->second;
  }
  std::optional<uint32_t> find(const std::string& token) const {
    auto found = ids_.find(token);
    if (found == ids_.end()) return std::nullopt;
    return found->second;
  }

 private:
  std::unordered_map<std::string, uint32_t> ids_;
};

// A file of the folder with what scoring and offering it need, read once.
struct Candidate {
  std::string path;
  std::string lower_name;
  uint64_t size = 0;
  int64_t modified = 0;
  std::vector<uint32_t> tokens;  // sorted ids of its FileTokens
};

// What of a listing every candidate is scored against, worked out once.
struct Wanted {
  std::vector<std::pair<std::string, uint64_t>> files;  // lower-cased name, size
  size_t title_tokens = 0;
  std::vector<uint32_t> known_tokens;  // the title's tokens some candidate has
};

// After every candidate: a title token no candidate has matches none.
Wanted wanted_of(const EtsyListing& listing, const TokenIds& ids) {
  Wanted wanted;
  for (const EtsyFile& file : listing.files) wanted.files.emplace_back(to_lower(file.name), file.size);
  const std::vector<std::string> tokens = title_tokens(listing.title);
  wanted.title_tokens = tokens.size();
  for (const std::string& token : tokens) {
    if (std::optional<uint32_t> id = ids.find(token)) wanted.known_tokens.push_back(*id);
  }
  return wanted;
}

Candidate candidate_of(std::string_view root, const SoldFile& file, TokenIds& ids) {
  Candidate candidate{file.path.string(), to_lower(file.path.filename().string()), file.size, file.modified, {}};
  for (const std::string& token : file_tokens(root, candidate.path).found) candidate.tokens.push_back(ids.add(token));
  std::sort(candidate.tokens.begin(), candidate.tokens.end());
  return candidate;
}

// A file named by the caller, looked at here (links followed); what cannot
// be read counts as 0.
SoldFile looked_at(const fs::path& path) {
  SoldFile file{path};
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    file.size = static_cast<uint64_t>(info.st_size);
    file.modified = info.st_mtim.tv_sec < 0 ? 0 : static_cast<int64_t>(info.st_mtim.tv_sec);
  }
  return file;
}

double files_score(const Wanted& wanted, const Candidate& candidate) {
  double best = 0;
  for (const auto& [name, size] : wanted.files) {
    double score = 0;
    if (!candidate.lower_name.empty() && name == candidate.lower_name) {
      score = size == 0 || size == candidate.size ? SAME_NAME_AND_SIZE_SCORE : SAME_NAME_SCORE;
    } else if (size != 0 && size == candidate.size) {
      score = SAME_SIZE_SCORE;
    }
    best = std::max(best, score);
  }
  return best;
}

// title_similarity of the title's tokens and the file's, on their ids: the
// same arithmetic on the same counts, so the same score.
double title_score(const Wanted& wanted, const Candidate& candidate) {
  if (wanted.title_tokens == 0) return 0.0;
  size_t matched = 0;
  for (uint32_t id : wanted.known_tokens) {
    matched += std::binary_search(candidate.tokens.begin(), candidate.tokens.end(), id) ? 1 : 0;
  }
  const size_t extra = candidate.tokens.size() - matched;
  const double share = static_cast<double>(matched) / static_cast<double>(wanted.title_tokens);
  return share - std::min(0.02 * static_cast<double>(extra), 0.2);
}

double score(const Wanted& wanted, const Candidate& candidate) {
  return std::max(files_score(wanted, candidate), title_score(wanted, candidate));
}

using Choice = std::pair<size_t, double>;  // candidate index, score

std::vector<Choice> choices_of(const EtsyListing& listing, const std::vector<Candidate>& candidates,
                               const TokenIds& ids) {
  Wanted wanted = wanted_of(listing, ids);
  std::vector<Choice> choices;
  for (size_t i = 0; i < candidates.size(); ++i) {
    double s = score(wanted, candidates[i]);
    if (s >= CHOICE_SCORE) choices.emplace_back(i, s);
  }
  std::stable_sort(choices.begin(), choices.end(), [](const Choice& a, const Choice& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  if (choices.size() > MAX_CHOICES) choices.resize(MAX_CHOICES);
  return choices;
}

// One file per listing and one listing per file, best pairs first.
std::vector<std::optional<size_t>> assign(const std::vector<std::vector<Choice>>& choices) {
  std::vector<std::tuple<double, size_t, size_t>> pairs;
  for (size_t listing = 0; listing < choices.size(); ++listing) {
    for (const auto& [candidate, s] : choices[listing]) {
      if (s >= ASSIGN_SCORE) pairs.emplace_back(s, listing, candidate);
    }
  }
  std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
    if (std::get<0>(a) != std::get<0>(b)) return std::get<0>(a) > std::get<0>(b);
    return std::make_pair(std::get<1>(a), std::get<2>(a)) < std::make_pair(std::get<1>(b), std::get<2>(b));
  });
  std::vector<std::optional<size_t>> given(choices.size());
  std::set<size_t> taken;
  for (const auto& [s, listing, candidate] : pairs) {
    if (given[listing] || taken.count(candidate)) continue;
    given[listing] = candidate;
    taken.insert(candidate);
  }
  return given;
}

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
      for (char c : escaped) with_breaks += c == '\n' ? std::string("<br>") : std::string(1, c);
      html += "<p>" + with_breaks + "</p>";
    }
    if (end == std::string::npos) break;
    start = end + 2;
  }
  if (html.empty()) html = "<p>" + html_escape(trim_space(title)) + "</p>";
  return html;
}

std::string subject_of(const std::vector<std::string>& tags) {
  for (const std::string& tag : tags) {
    if (std::optional<std::string_view> subject = subject_from_word(tag)) return std::string(*subject);
  }
  return {};
}

bool same_ascii_case_blind(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
           return lower(x) == lower(y);
         });
}

std::optional<std::string> resource_type_of(const std::vector<std::string>& tags) {
  for (std::string_view type : RESOURCE_TYPES) {
    for (const std::string& tag : tags) {
      if (same_ascii_case_blind(type, tag)) return std::string(type);
    }
  }
  return std::nullopt;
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
  product.resource_type = resource_type_of(listing.tags);
  auto found = pictures.find(listing.listing_id);
  if (found != pictures.end()) {
    for (const std::string& picture : found->second) product.pictures.push_back(relative_display_path(root, picture));
  }
  if (!product.pictures.empty()) product.cover = product.pictures.front();
  for (size_t i = 1; i < product.pictures.size() && i <= 5; ++i) product.previews.push_back(product.pictures[i]);
  if (assigned) product.sold_file = relative_display_path(root, candidates[*assigned].path);
  for (const auto& [index, s] : choices) {
    const Candidate& candidate = candidates[index];
    product.sold_choices.push_back({relative_display_path(root, candidate.path), candidate.size, candidate.modified});
  }
  product.note = note_of(listing, assigned.has_value(), product.include);
  return product;
}

void add_reviews(const EtsyShop& shop, FolderDraft& draft, ReviewSkips& skips) {
  std::set<std::string> known;
  for (const EtsyListing& listing : shop.listings) known.insert(listing.listing_id);
  for (const EtsyReview& review : shop.reviews) {
    if (!known.count(review.listing_id)) {
      ++skips.gone;
      continue;
    }
    std::string body = html_to_text(review.review);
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

double file_match_score(const EtsyListing& listing, std::string_view root, std::string_view file) {
  TokenIds ids;
  Candidate candidate = candidate_of(root, looked_at(fs::path(file)), ids);
  return score(wanted_of(listing, ids), candidate);
}

EtsyDraft listing_to_draft(const std::string& root, const EtsyShop& shop,
                           const std::map<std::string, std::vector<std::string>>& pictures) {
  // The walk's one look at each file gives its size and time.
  std::vector<SoldFile> found;
  collect_sold_files(fs::path(root), found, 0);
  TokenIds ids;
  std::vector<Candidate> candidates;
  candidates.reserve(found.size());
  for (const SoldFile& file : found) candidates.push_back(candidate_of(root, file, ids));

  std::vector<std::vector<Choice>> choices;
  for (const EtsyListing& listing : shop.listings) choices.push_back(choices_of(listing, candidates, ids));
  std::vector<std::optional<size_t>> assigned = assign(choices);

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
  if (rest < 0) {
    rest += 86400;
    days -= 1;
  }
  // Days to a proleptic Gregorian date (H. Hinnant's civil_from_days).
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t day = doy - (153 * mp + 2) / 5 + 1;
  int64_t month = mp < 10 ? mp + 3 : mp - 9;
  int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  if (year < MIN_CALENDAR_YEAR || year > MAX_CALENDAR_YEAR) return std::nullopt;
  // Years outside 0 to 9999 carry their sign, as ISO 8601 extends them.
  std::string year_text = year >= 0 && year <= 9999 ? fmt::format("{:04}", year)
                                                    : fmt::format("{}{:04}", year < 0 ? "-" : "+", year < 0 ? -year : year);
  return fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year_text, month, day, rest / 3600, rest / 60 % 60,
                     rest % 60);
}

}  // namespace lf
