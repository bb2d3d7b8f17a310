/*
 * Imports product reviews from a CSV export into a folder draft. The header record decides which
 * column feeds which field, a lookup built from the draft ties each row to a product, and every
 * later record either becomes a review or is left out. The draft's old reviews are replaced only
 * after the last record has been read, and one record that is not UTF-8 fails the whole import.
 * The saving variant works out the folder from the finished draft, so it has to import first.
 */
#include "lf/shops/shopify_reviews.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "lf/base/pattern.h"
#include "lf/base/safe_file.h"
#include "lf/base/text.h"
#include "lf/base/unicode.h"
#include "lf/drafts/draft_file.h"
#include "lf/sets/csv.h"
#include "lf/shops/shop_text.h"

namespace lf {

namespace {

constexpr size_t MAX_BODY_CHARS = 5000;
constexpr size_t MAX_TITLE_CHARS = 120;
constexpr size_t MAX_REPLY_CHARS = 2000;
constexpr size_t MAX_REVIEWER_CHARS = 64;

constexpr std::string_view NOT_A_REVIEWS_EXPORT =
    "That file doesn't look like a reviews export. It needs rating, body, and product_id or product_handle columns.";

// The values index both REVIEW_COLUMN_ALIASES and Columns, so a new field needs its alias row at
// the same position. FIELD_COUNT stays last because it gives the size of both arrays.
enum Field { PRODUCT_ID, PRODUCT_HANDLE, RATING, BODY, TITLE, REVIEWER, DATE, REPLY, REPLY_DATE, STATUS, FIELD_COUNT };

// The header names each field answers to, tried in this order.
const std::array<std::vector<std::string_view>, FIELD_COUNT> REVIEW_COLUMN_ALIASES = {{
    {"product_id", "product id"},
    {"product_handle", "handle", "product handle"},
    {"rating", "stars", "review_score"},
    {"body", "review", "content", "review_body", "review_content"},
    {"title", "review_title"},
    {"reviewer_name", "author", "name", "reviewer"},
    {"review_date", "created_at", "date", "reviewed_on"},
    {"reply", "reply_content", "store_reply"},
    {"reply_date", "replied_at"},
    {"curated", "state", "status"},
}};

// Group 1 is the date, 2 the hours and minutes, 3 the seconds with their colon, 4 the zone.
// Fractions of a second match outside the groups and are dropped. The end anchor refuses any other
// text after the date.
const Pattern& iso_date_pattern() {
  static const Pattern ISO_DATE_PATTERN =
      *Pattern::compile(R"(^(\d{4}-\d{2}-\d{2}))"
                        R"((?:[T ](\d{2}:\d{2})(:\d{2})?(?:\.\d+)?\s*(Z|UTC|GMT|[+-]\d{2}:?\d{2})?)?$)");
  return ISO_DATE_PATTERN;
}

// Has no end anchor, so a time after the year is accepted and ignored.
const Pattern& mdy_date_pattern() {
  static const Pattern MDY_DATE_PATTERN = *Pattern::compile(R"(^(\d{1,2})/(\d{1,2})/(\d{4}))");
  return MDY_DATE_PATTERN;
}

// Some apps write "Review Score" where others write "review_score": a space
// and an underscore count as the same.
std::string comparable_header(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c == '_') c = ' ';
  return out;
}

// A byte order mark at the start of the file ends up in the first header cell, where it would keep
// that name from matching.
std::string normalized_header(std::string_view cell) {
  std::string_view text = trim_space(cell);
  constexpr std::string_view BOM = "\xEF\xBB\xBF";
  while (text.starts_with(BOM)) text.remove_prefix(BOM.size());
  return comparable_header(to_lower(text));
}

using Columns = std::array<std::optional<size_t>, FIELD_COUNT>;

// The alias order beats the column order: with the headers "author,reviewer_name" the reviewer
// comes from column 1, as "reviewer_name" is tried first. When a header occurs twice, the leftmost
// column is taken.
Columns find_columns(const CsvRecord& header) {
  std::vector<std::string> names;
  for (const std::string& cell : header) names.push_back(normalized_header(cell));
  Columns columns;
  for (size_t field = 0; field < FIELD_COUNT; ++field) {
    for (std::string_view alias : REVIEW_COLUMN_ALIASES[field]) {
      const std::string wanted = comparable_header(alias);
      for (size_t i = 0; i < names.size() && !columns[field]; ++i)
        if (names[i] == wanted) columns[field] = i;
      if (columns[field]) break;
    }
  }
  return columns;
}

// A record shorter than the header reads as empty cells, just like a column the file lacks. The
// view points into the record, which must outlive it.
std::string_view cell(const CsvRecord& record, const Columns& columns, Field field) {
  const auto& column = columns[field];
  if (!column || *column >= record.size()) return {};
  return trim_space(record[*column]);
}

// Which product of the draft a row names: by exact source id, then by
// lower-cased handle, which is the product's folder.
struct ProductLookup {
  // std::less<> lets find take a string_view without building a string for each row.
  std::set<std::string, std::less<>> source_ids;
  std::map<std::string, std::string, std::less<>> by_folder;

  explicit ProductLookup(const FolderDraft& draft) {
    for (const ProductDraft& product : draft.products) {
      source_ids.insert(product.source_id);
      // When two products share a folder name apart from case, the later one keeps the entry.
      by_folder[to_lower(product.folder)] = product.source_id;
    }
  }

  // An id that matches nothing does not end the search: the handle still gets its turn.
  std::optional<std::string> find(std::string_view id, std::string_view handle) const {
    if (auto it = source_ids.find(id); it != source_ids.end()) return *it;
    if (auto it = by_folder.find(to_lower(handle)); it != by_folder.end()) return it->second;
    return std::nullopt;
  }
};

// A decimal number: an optional sign, digits with an optional fraction, an
// optional exponent. "inf", "nan" and "4,5" are not numbers.
bool is_decimal_number(std::string_view text) {
  size_t i = 0;
  // Moves i past a run of digits and returns its length, so 0 means there was none.
  auto digits = [&] {
    size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i - start;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  // Digits on both sides of the point are added up, so "4." and ".5" pass while "." alone does
  // not.
  size_t mantissa = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == text.size();
}

// The rating rounded half away from zero and saturated; 0 for no number.
int64_t rating_of(std::string_view text) {
  // Checked before from_chars, which would accept "inf" and "nan" and would read "4,5" as 4,
  // stopping at the comma without an error.
  if (!is_decimal_number(text)) return 0;
  std::string_view unsigned_text = text;
  if (unsigned_text.starts_with('+')) unsigned_text.remove_prefix(1);  // from_chars takes no "+"
  double value = 0;
  auto [end, error] = std::from_chars(unsigned_text.data(), unsigned_text.data() + unsigned_text.size(), value);
  if (error == std::errc::result_out_of_range) value = unsigned_text.starts_with('-') ? -HUGE_VAL : HUGE_VAL;
  else if (error != std::errc()) return 0;
  const double rounded = std::round(value);
  if (std::isnan(rounded)) return 0;
  // 2^63 itself does not fit int64_t but -2^63 does, hence >= above and a strict < below. The cast
  // of a value outside that range would be undefined.
  constexpr double LIMIT = 9223372036854775808.0;  // 2^63
  if (rounded >= LIMIT) return std::numeric_limits<int64_t>::max();
  if (rounded < -LIMIT) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(rounded);
}

std::optional<std::string> none_when_empty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// html_to_text decodes references after it strips tags, so "&lt;b&gt;" comes back as "<b>";
// dropping the brackets leaves "b". A reply that is empty or too long is left off, while its
// review stays.
std::optional<std::string> reply_of(std::string_view cell_text) {
  std::string reply;
  for (char c : html_to_text(cell_text))
    if (c != '<' && c != '>') reply += c;
  if (reply.empty() || char_count(reply) > MAX_REPLY_CHARS) return std::nullopt;
  return reply;
}

// Why rows were left out. The unmatched count goes into the answer as a number, the other two
// become notes.
struct RowCounts {
  uint64_t unmatched = 0;
  uint64_t too_long = 0;
  uint64_t unrated = 0;
};

// The review a row makes, or none when the row is left out (and counted).
std::optional<ReviewDraft> review_of(const CsvRecord& record, const Columns& columns, const ProductLookup& lookup,
                                     RowCounts& counts) {
  // These rows are dropped without being counted. Without a status column, no row is dropped here.
  if (columns[STATUS]) {
    const std::string status = to_lower(cell(record, columns, STATUS));
    if (status == "rejected" || status == "spam") return std::nullopt;
  }
  // From here on, the first failing check takes the row, so each row is counted at most once: an
  // unmatched row with no rating adds to unmatched only.
  auto source_id = lookup.find(cell(record, columns, PRODUCT_ID), cell(record, columns, PRODUCT_HANDLE));
  if (!source_id) {
    ++counts.unmatched;
    return std::nullopt;
  }
  const int64_t rating = rating_of(cell(record, columns, RATING));
  std::string body = html_to_text(cell(record, columns, BODY));
  // The rating is already rounded: 5.4 became 5 and passes, 5.5 became 6 and fails. Text that is
  // no number became 0 and fails too.
  if (rating < 1 || rating > 5 || body.empty()) {
    ++counts.unrated;
    return std::nullopt;
  }
  std::string title = html_to_text(cell(record, columns, TITLE));
  // Measured after html_to_text, so markup does not use up the allowance.
  if (char_count(body) > MAX_BODY_CHARS || char_count(title) > MAX_TITLE_CHARS) {
    ++counts.too_long;
    return std::nullopt;
  }
  ReviewDraft review;
  review.source_id = std::move(*source_id);
  review.rating = rating;
  review.body = std::move(body);
  review.title = none_when_empty(std::move(title));
  review.reviewer = reviewer_name(cell(record, columns, REVIEWER));
  review.reviewed_on = normalize_review_date(cell(record, columns, DATE));
  review.reply = reply_of(cell(record, columns, REPLY));
  // A reply date is kept only beside a reply that was kept.
  if (review.reply) review.replied_on = normalize_review_date(cell(record, columns, REPLY_DATE));
  return review;
}

// A count of 1 with the unrated wording gives "1 review has no star rating or no text, so it is
// left out."
std::string count_note(uint64_t count, std::string_view one, std::string_view many, std::string_view rest) {
  return fill("{} {} {}, so {} left out.", count, count == 1 ? one : many, rest, count == 1 ? "it is" : "they are");
}

std::vector<std::string> notes_of(const RowCounts& counts) {
  std::vector<std::string> notes;
  if (counts.too_long > 0)
    notes.push_back(count_note(counts.too_long, "review is", "reviews are", "longer than Lessonfair allows"));
  if (counts.unrated > 0)
    notes.push_back(count_note(counts.unrated, "review has", "reviews have", "no star rating or no text"));
  return notes;
}

// The reader's own words for a record that is not UTF-8.
Status check_record(const CsvRecord& record, size_t number) {
  // The number counts from 1 with the header as record 1, so the caller passes i + 1.
  for (const std::string& text : record)
    if (!is_valid_utf8(text)) return Error(ErrorKind::InvalidInput, fill("record {} is not valid UTF-8", number));
  return {};
}

}  // namespace

Json review_import_json(const ReviewImport& answer) {
  Json json = Json::object();
  json["draft"] = serialize_folder_draft(answer.draft);
  json["added"] = answer.added;
  json["unmatched"] = answer.unmatched;
  json["notes"] = answer.notes;
  return json;
}

std::optional<std::string> normalize_review_date(std::string_view text) {
  text = trim_space(text);
  if (auto iso = iso_date_pattern().find(text)) {
    const auto& g = iso->groups;
    const std::string date(*g[1]);
    // A time without a zone names no definite moment, so only the date is kept.
    if (!g[2] || !g[4]) return date;
    std::string_view zone = *g[4];
    std::string zone_text(zone);
    if (zone == "Z" || zone == "UTC" || zone == "GMT") zone_text = "Z";
    else if (zone.size() == 5) zone_text = fill("{}:{}", zone.substr(0, 3), zone.substr(3));
    return fill("{}T{}{}{}", date, *g[2], g[3] ? *g[3] : ":00", zone_text);
  }
  if (auto mdy = mdy_date_pattern().find(text)) {
    const auto& g = mdy->groups;
    auto two_digits = [](std::string_view n) { return n.size() < 2 ? "0" + std::string(n) : std::string(n); };
    // The groups are month, day and year, put into ISO order with month and day padded: 3 and 7
    // become "03-07" after the year.
    return fill("{}-{}-{}", *g[3], two_digits(*g[1]), two_digits(*g[2]));
  }
  return std::nullopt;
}

// Shortens a name to its first word and the initial of its last: "first middle last" gives "first
// L.". Empty text, and text that looks like a mail or web address, gives "Teacher" instead.
std::string reviewer_name(std::string_view text) {
  text = trim_space(text);
  if (text.empty() || text.find('@') != std::string_view::npos || text.find("://") != std::string_view::npos)
    return "Teacher";
  std::vector<std::string_view> words;
  size_t pos = 0;
  size_t word_start = std::string_view::npos;
  while (pos < text.size()) {
    // Kept before next_char moves pos on, so a word is cut where its character begins, also when
    // that character takes several bytes.
    const size_t at = pos;
    const bool space = is_white_space(next_char(text, pos));
    if (space && word_start != std::string_view::npos) {
      words.push_back(text.substr(word_start, at - word_start));
      word_start = std::string_view::npos;
    } else if (!space && word_start == std::string_view::npos) {
      word_start = at;
    }
  }
  if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));

  std::string name(words.front());
  if (words.size() > 1) {
    std::string_view last = words.back();
    // Skips leading marks, so "(b)" gives "B.". When the last word has no letter or digit, the
    // first word stands alone.
    for (size_t i = 0; i < last.size();) {
      const size_t at = i;
      if (is_alphanumeric(next_char(last, i))) {
        name = fill("{} {}.", words.front(), to_upper(last.substr(at, i - at)));
        break;
      }
    }
  }
  return std::string(cut_chars(name, MAX_REVIEWER_CHARS));
}

Result<ReviewImport> read_review_export(FolderDraft draft, const std::filesystem::path& path) {
  // Holds its own copies of the ids and folder names, so it does not depend on the draft, which is
  // changed and moved further down.
  const ProductLookup lookup(draft);
  auto text = read_file(path, {.plain_only = true});
  if (!text)
    return Error(text.error().kind(), fill("That reviews file could not be opened ({}).", text.error().message()));
  const std::vector<CsvRecord> records = read_csv_records(*text);
  if (!records.empty()) {
    if (auto header = check_record(records.front(), 1); !header) return std::move(header).error();
  }
  // An empty file gives no columns, so it fails the next check with the same message as a file of
  // another kind.
  const Columns columns = records.empty() ? Columns{} : find_columns(records.front());
  if (!columns[RATING] || !columns[BODY] || (!columns[PRODUCT_ID] && !columns[PRODUCT_HANDLE]))
    return Error(ErrorKind::InvalidInput, std::string(NOT_A_REVIEWS_EXPORT));

  RowCounts counts;
  std::vector<ReviewDraft> reviews;
  for (size_t i = 1; i < records.size(); ++i) {
    if (auto readable = check_record(records[i], i + 1); !readable)
      return Error(ErrorKind::InvalidInput,
                   fill("That reviews file could not be read ({}).", readable.error().message()));
    if (auto review = review_of(records[i], columns, lookup, counts)) reviews.push_back(std::move(*review));
  }
  draft.reviews = std::move(reviews);
  ReviewImport answer;
  // Counted from the draft, since the local list has just been moved from, and before the draft
  // itself is moved into the answer.
  answer.added = draft.reviews.size();
  answer.unmatched = counts.unmatched;
  answer.notes = notes_of(counts);
  answer.draft = std::move(draft);
  return answer;
}

Result<ReviewImport> shopify_reviews(FolderDraft draft, const std::filesystem::path& path,
                                     const SetFolderOf& set_folder_of) {
  auto answer = read_review_export(std::move(draft), path);
  if (!answer) return answer;
  auto set_folder = set_folder_of(answer->draft);
  if (!set_folder) return std::move(set_folder).error();
  // A failed save returns its error in place of the import, so a successful answer means the save
  // reported success.
  if (auto saved = save_folder_draft(*set_folder, answer->draft); !saved) return std::move(saved).error();
  return answer;
}

}  // namespace lf
