/*
 * Checks an import set against rules that span fields, rows and files, and gathers the problems in
 * a list instead of stopping at the first. validate_set builds a SetChecker for one call, which
 * goes through stores, then resources and bundles, then bundle items, reviews and questions. That
 * order matters, because the later passes look up keys and ids gathered from the earlier sections.
 * Optional values of an unexpected type are mostly passed over, so a rule speaks about values it
 * can read. The helpers for file references, pictures, dates and required fields need no checker
 * and can be called by themselves.
 */
#include "lf/sets/validate.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>

#include "lf/base/text.h"
#include "lf/base/unicode.h"
#include "lf/sets/vocabulary.h"

namespace lf {

namespace {

// ---------------------------------------------------------------------------
// Reading values of the kind a rule expects; anything else is passed over.

const Json* member(const Json& values, std::string_view key) {
  auto it = values.find(key);
  // The pointer reaches into the caller's Json, so it holds only while that value is neither
  // changed nor destroyed.
  return it == values.end() ? nullptr : &*it;
}

// A missing key and a value that is not text both give null. Callers can't tell the two apart and
// skip their rule in either case.
const std::string* text_at(const Json& values, std::string_view key) {
  const Json* value = member(values, key);
  return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// A whole number within the signed 64-bit range; larger ones are passed over
// like numbers that are not whole.
std::optional<int64_t> whole_at(const Json& values, std::string_view key) {
  const Json* value = member(values, key);
  if (value == nullptr || !value->is_number_integer()) return std::nullopt;
  if (value->is_number_unsigned()) {
    auto number = value->get<uint64_t>();
    // Must come before the cast: 9223372036854775808 would turn into a negative number, and the
    // price rule would then report it as negative.
    if (number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(number);
  }
  return value->get<int64_t>();
}

// Gives functions that return a reference something to refer to that outlives the call.
const std::string EMPTY;

// The row's source_id text, or the empty text.
const std::string& source_id_or_empty(const SetRow& row) {
  const std::string* id = text_at(row.values, "source_id");
  return id != nullptr ? *id : EMPTY;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The shape every set path must have: relative, no "..", no backslash.
bool is_plain_relative(std::string_view path) {
  // The two dots are looked for anywhere, not just as a whole segment, so "images/a..b.png" is
  // refused as well.
  return !path.empty() && path.front() != '/' && !contains(path, "..") && !contains(path, "\\");
}

// An export part extracted to a folder may hold no links (its reader reports
// each one): a file reached through one, wherever it points, is never
// opened here.
bool is_refused_link(const ImportSet& set, std::string_view path) {
  // The walk is made only for a set that has a part name and a path that the source can place on
  // disk.
  if (set.part_name.empty() || !set.source.disk_path(path)) return false;
  std::filesystem::path reached = set.folder;
  // Tests each prefix in turn, since symlink_status looks only at the last component for a link:
  // "images/a/b.png" tests images, images/a and images/a/b.png below the set's folder. At the last
  // segment end is path.size(), so start moves past it and the loop ends.
  for (size_t start = 0; start <= path.size();) {
    size_t end = std::min(path.find('/', start), path.size());
    reached /= std::string(path.substr(start, end - start));
    std::error_code ec;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(reached, ec))) return true;
    start = end + 1;
  }
  return false;
}

// Only the text's letters are lowered, so the suffix must be given in lower case. "COVER.PNG"
// matches ".png"; ".png" by itself does not.
bool ends_with_ascii_lower(std::string_view text, std::string_view suffix) {
  if (text.size() <= suffix.size()) return false;  // at least one character before it
  auto tail = text.substr(text.size() - suffix.size());
  return std::equal(tail.begin(), tail.end(), suffix.begin(),
                    [](char a, char b) { return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b; });
}

// 2024 and 2000 are leap years; 1900 is not, as it divides by 100 but not by 400.
bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The caller must ensure that the range lies within the text and holds decimal digits; nothing is
// checked here. For "2024-02-29", from 5 and count 2 give 2.
int digits(std::string_view text, size_t from, size_t count) {
  int value = 0;
  for (size_t i = from; i < from + count; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

// A value counts as missing only when its key is absent; a key that holds null or an empty text
// passes. The callback says whether the same row, file and field already have a problem, which
// lets SetChecker answer from an index and require_fields from a plain scan.
void append_required(const SetRow& row, const std::string& file, std::initializer_list<std::string_view> names,
                     std::vector<SetProblem>& problems,
                     const std::function<bool(uint64_t, const std::string&, std::string_view)>& reported) {
  for (auto name : names) {
    // The callback runs only for absent keys, so a complete row costs no lookup in the problems.
    if (row.values.contains(name) || reported(row.row, file, name)) continue;
    problems.emplace_back(file, row.row, std::string(name), "required value is empty");
  }
}

// ---------------------------------------------------------------------------

// The problems of one call, with an index of (row, file, field) for the
// required-value rule, so that a set full of faults stays linear.
class ProblemList {
 public:
  // Hands out the list itself, so that helpers can append without going through add. They must not
  // remove or reorder entries, because indexed_ counts from the front.
  std::vector<SetProblem>& items() { return items_; }

  void add(const std::string& file, std::optional<uint64_t> row, std::string_view field, std::string message) {
    items_.emplace_back(file, row, std::string(field), std::move(message));
  }

  bool reported(uint64_t row, const std::string& file, std::string_view field) {
    // Catches up with whatever was appended since the last call. With 5 problems and indexed_ at
    // 3, only the last two get keys, so each problem is indexed once however often this is asked.
    for (; indexed_ < items_.size(); ++indexed_) {
      const SetProblem& problem = items_[indexed_];
      // A problem without a row concerns a whole file and can't answer a question about a row.
      if (problem.row) keys_.insert(key(*problem.row, problem.file, problem.field));
    }
    return keys_.count(key(row, file, field)) != 0;
  }

 private:
  // The file's length keeps the key unambiguous whatever the texts hold.
  static std::string key(uint64_t row, std::string_view file, std::string_view field) {
    // For row 7, file "a b" with field "c" gives "7 3 a bc", while file "a" with field " bc" gives
    // "7 1 a bc". Without the length the two would be the same key.
    return fill("{} {} {}{}", row, file.size(), file, field);
  }

  std::vector<SetProblem> items_;
  std::unordered_set<std::string> keys_;
  size_t indexed_ = 0;
};

// One call of validate_set: the set, its labels and the working state the
// rules share, dropped at the end.
class SetChecker {
 public:
  // The three arguments are kept as references and must outlive the checker.
  SetChecker(const ImportSet& set, const std::unordered_set<std::string>& uploaded_ids, const OtherParts& other_parts)
      : set_(set), uploaded_ids_(uploaded_ids), other_parts_(other_parts) {}

  std::vector<SetProblem> run() {
    // Comes first because check_product looks up store_keys_, which this fills.
    check_stores();
    const std::string resources_file = label("resources");
    // Resources go before bundles, so a source_id found in both is reported on the bundle row,
    // with the resources label as the place where it was first met.
    for (const auto& row : set_.rows("resources")) check_product(row, resources_file, false);
    const std::string bundles_file = label("bundles");
    for (const auto& row : set_.rows("bundles")) check_product(row, bundles_file, true);
    // Only bundle items look keys up, only reviews and questions ids: a set
    // without them is spared a second pass over its products.
    if (!set_.rows("bundles").empty()) {
      // Both sets must be complete before the first bundle item is checked, since an item may name
      // a row anywhere in the set.
      product_keys_ = section_keys(set_, "resources");
      bundle_keys_ = section_keys(set_, "bundles");
    }
    if (!set_.rows("reviews").empty() || !set_.rows("q-and-a").empty()) {
      product_ids_ = section_ids(set_, "resources");
      bundle_ids_ = section_ids(set_, "bundles");
    }
    check_package();
    for (const auto& row : set_.rows("bundles")) check_bundle_items(row);
    for (const auto& row : set_.rows("reviews")) check_review(row);
    for (const auto& row : set_.rows("q-and-a")) check_question(row);
    // The rule concerns columns of a table, so a set read from JSON is spared it, as is one
    // without review rows.
    if (!set_.from_json && !set_.rows("reviews").empty()) {
      for (const auto& row : set_.rows("resources")) check_review_columns(row, label("resources"));
      for (const auto& row : set_.rows("bundles")) check_review_columns(row, label("bundles"));
    }
    // Moves the list out, which leaves the checker spent: run is meant for a single call.
    return std::move(problems_.items());
  }

 private:
  std::string label(std::string_view section) const { return section_label(set_.labels, section); }

  void require(const SetRow& row, const std::string& file, std::initializer_list<std::string_view> names) {
    // The list passed in and the one behind reported are the same. A problem appended for one name
    // is therefore already known when the next name is looked up.
    append_required(row, file, names, problems_.items(), [this](uint64_t r, const std::string& f, std::string_view k) {
      return problems_.reported(r, f, k);
    });
  }

  void add(const std::string& file, const SetRow& row, std::string_view field, std::string message) {
    problems_.add(file, row.row, field, std::move(message));
  }

  // Reviews and questions may belong to either kind of product. The id is compared without its
  // source.
  bool has_product_id(const std::string& id) const { return product_ids_.count(id) != 0 || bundle_ids_.count(id) != 0; }

  // -------------------------------------------------------------------------
  // Stores

  void check_stores() {
    const std::string file = label("stores");
    // Distinct logo texts over all stores: two stores naming the same file leave one entry, and a
    // store without a logo adds none.
    std::unordered_set<std::string> logo_paths;
    for (const auto& row : set_.rows("stores")) {
      require(row, file, {"store_key", "store_name", "description"});
      if (const std::string* key = text_at(row.values, "store_key")) {
        if (!STORE_KEY_PATTERN.matches(*key)) add(file, row, "store_key", fill("'{}' is not a valid store key", *key));
        // The key is inserted even when the pattern has refused it, so products that name this
        // store don't each get a problem of their own as well.
        if (!store_keys_.insert(*key).second) add(file, row, "store_key", fill("duplicate store_key '{}'", *key));
      }
      check_file_refs(set_, row, file, problems_.items());
      check_categories(row, file);
      for (auto field : {"banner_focal_x", "banner_focal_y"}) {
        auto focal = whole_at(row.values, field);
        // Both ends are allowed. A value that is missing or not whole gives no focal and is passed
        // over.
        if (focal && (*focal < 0 || *focal > 100)) add(file, row, field, "must be 0 to 100");
      }
      if (const std::string* logo = text_at(row.values, "logo_path")) logo_paths.insert(*logo);
    }
    if (set_.rows("stores").empty()) problems_.add(file, std::nullopt, "file", "at least one store row is needed");
    if (logo_paths.size() > 1) {
      problems_.add(file, std::nullopt, "logo_path",
                    "every store that sets logo_path must name the same file (one photo per seller)");
    }
  }

  void check_categories(const SetRow& row, const std::string& file) {
    constexpr size_t MAX_CATEGORIES = 512;
    auto categories = string_list(row.values, "categories");
    // Going over the limit adds one problem and does not stop the loop below, which still checks
    // every category.
    if (categories.size() > MAX_CATEGORIES) add(file, row, "categories", fill("at most {} categories", MAX_CATEGORIES));
    std::unordered_set<std::string> seen;
    for (const auto& category : categories) {
      std::string_view trimmed = trim_space(category);
      // trim_space shortens a text with outer space, so a difference in size reveals it. The limit
      // of 80 counts characters, not bytes.
      if (trimmed.empty() || trimmed.size() != category.size() || char_count(category) > 80) {
        add(file, row, "categories",
            fill("'{}' must be 1 to 80 characters with no leading or trailing space", cut_chars(category, 40)));
      }
      // Compared in lower case, so "Math" and "math" in one store count as a repeat.
      if (!seen.insert(to_lower(category)).second) {
        add(file, row, "categories", fill("'{}' repeats", cut_chars(category, 40)));
      }
    }
  }

  // -------------------------------------------------------------------------
  // Resources and bundles

  void check_product(const SetRow& row, const std::string& file, bool bundle) {
    if (bundle) {
      require(
          row, file,
          {"source_id", "name_values", "title", "description", "price_cents", "subject", "cover_path", "bundle_items"});
    } else {
      require(row, file, {"source_id", "name_values", "title", "description", "price_cents", "subject", "cover_path"});
    }
    const Json& values = row.values;
    const std::string* source_id = text_at(values, "source_id");
    if (source_id && !SOURCE_ID_PATTERN.matches(*source_id)) {
      add(file, row, "source_id", fill("'{}' must be 1-128 of A-Z a-z 0-9 . _ : -", *source_id));
    }
    if (const std::string* subject = text_at(values, "subject"); subject && !is_known_subject(*subject)) {
      add(file, row, "subject", fill("'{}' is not a format v1 subject", *subject));
    }
    for (auto field : {"price_cents", "sale_price_cents", "discount_price_cents", "additional_license_price_cents"}) {
      auto price = whole_at(values, field);
      if (price && *price < 0) add(file, row, field, "must not be negative");
    }
    if (const Json* on_sale = member(values, "on_sale");
        on_sale && on_sale->is_boolean() && on_sale->get<bool>() && !values.contains("sale_price_cents")) {
      // Any value under sale_price_cents satisfies this rule, since it asks only whether the key
      // is present.
      add(file, row, "sale_price_cents", "on_sale is true but no sale price");
    }
    if (const std::string* store = text_at(values, "store_key"); store && store_keys_.count(*store) == 0) {
      add(file, row, "store_key", fill("store_key '{}' is not in this set's stores", *store));
    }
    for (const auto& standard : string_list(values, "standards")) {
      if (!STANDARD_PATTERN.matches(standard)) {
        add(file, row, "standards", fill("'{}' must be FRAMEWORK;CODE", standard));
      }
    }
    for (const auto& keyword : string_list(values, "keywords")) {
      if (char_count(keyword) > 64) {
        add(file, row, "keywords", fill("'{}...' is over 64 characters", cut_chars(keyword, 20)));
      }
    }
    // is_picture_path also refuses a path of the wrong shape, so "../a.png" is reported here and
    // again by check_file_refs. An empty cover is reported only here, because check_file_refs
    // skips empty texts.
    if (const std::string* cover = text_at(values, "cover_path"); cover && !is_picture_path(*cover)) {
      add(file, row, "cover_path", "cover must be .png, .jpg, .jpeg or .webp");
    }
    for (const auto& preview : string_list(values, "previews")) {
      if (!is_picture_path(preview)) {
        add(file, row, "previews", fill("'{}' must be .png, .jpg, .jpeg or .webp", preview));
      }
    }
    const std::string* digest = text_at(values, "file_sha512");
    if (digest && !SHA512_HEX_PATTERN.matches(*digest)) {
      add(file, row, "file_sha512", "must be 128 lowercase hex characters");
    }
    check_file_refs(set_, row, file, problems_.items());
    // A digest that failed the pattern is still compared, so one value can bring two problems.
    if (digest && !digest_matches(row, *digest)) {
      add(file, row, "file_sha512", "does not match the SHA-512 of file_path");
    }
    if (source_id) {
      // One map serves resources and bundles, keyed by source and source_id together: the same id
      // under two sources is no duplicate. emplace leaves an existing entry as it was, so
      // met->second names the first file even at a third occurrence.
      auto [met, fresh] = pairs_.emplace(ItemPair(name_values_source(values), *source_id), file);
      if (!fresh) {
        add(file, row, "source_id",
            fill("duplicate source '{}' source_id '{}' (also in {})", met->first.first, *source_id, met->second));
      }
    }
  }

  // "Unknown" is the answer still open for the subject questions of an
  // upload job; reporting it here would keep those questions from ever
  // being asked. The schema check still refuses it if it stays unanswered.
  static bool is_known_subject(std::string_view subject) {
    return subject == "Unknown" ||
           std::find(SUBJECT_NAMES.begin(), SUBJECT_NAMES.end(), subject) != SUBJECT_NAMES.end();
  }

  // False only when the file can be read and its SHA-512 differs.
  bool digest_matches(const SetRow& row, const std::string& digest) const {
    const std::string* path = text_at(row.values, "file_path");
    // A file that is not there fails to open below: no lookup of its own.
    if (path == nullptr || !is_plain_relative(*path)) return true;
    // Must precede the checks below, which follow links and would reach the target.
    if (is_refused_link(set_, *path)) return true;
    // A pipe or a device under a set name would never end; only plain files
    // can be read to their end.
    if (auto disk = set_.source.disk_path(*path)) {
      std::error_code ec;
      // If the status can't be read, the error code makes this false instead of throwing, and the
      // digest is left unjudged.
      if (!std::filesystem::is_regular_file(*disk, ec)) return true;
    }
    auto actual = set_.source.sha512(*path);
    if (!actual) return true;  // unreadable: the file reference rule has its say
    return *actual == digest;
  }

  // -------------------------------------------------------------------------
  // The package and bundle items

  void check_package() {
    // Only the complete lack of products is reported here. A review that names an unknown product
    // is left to check_review.
    if (!set_.rows("reviews").empty() && set_.rows("resources").empty() && set_.rows("bundles").empty()) {
      problems_.add(label("reviews"), std::nullopt, "file",
                    "a package with reviews needs at least one resource or bundle row");
    }
  }

  void check_bundle_items(const SetRow& row) {
    const std::string file = label("bundles");
    const Json* items = member(row.values, "bundle_items");
    // A list of one item is reported but doesn't end the method, so that item is still checked.
    // Only a missing value or one that is not an array returns below.
    if (items == nullptr || !items->is_array() || items->size() < 2) {
      add(file, row, "bundle_items", "a bundle needs at least 2 items");
    }
    if (items == nullptr || !items->is_array()) return;
    // Belongs to this row alone: two bundles may hold the same item.
    ItemPairSet met;
    for (const Json& item : *items) {
      ItemPair pair(item_text(item, "source"), item_text(item, "source_id"));
      // item_text gives an empty text for an item that is no object and for a key that is missing
      // or not text, so all of these end here. The continue keeps such a pair out of the duplicate
      // and place checks.
      if (pair.first.empty() || pair.second.empty()) {
        add(file, row, "bundle_items", "each item is source and source_id");
        continue;
      }
      // A duplicate goes on to place_problem too, so it may bring a second problem.
      if (!met.insert(pair).second) {
        add(file, row, "bundle_items", fill("duplicate item source={};source_id={}", pair.first, pair.second));
      }
      if (auto message = place_problem(pair)) add(file, row, "bundle_items", std::move(*message));
    }
  }

  // Returns a copy, so the pairs made from it own their texts.
  static std::string item_text(const Json& item, std::string_view key) {
    if (!item.is_object()) return {};
    const std::string* text = text_at(item, key);
    return text != nullptr ? *text : std::string();
  }

  // Where the item lies, and what is wrong with that place, if anything.
  std::optional<std::string> place_problem(const ItemPair& pair) const {
    const auto& source_id = pair.second;
    // Asked first, so that an id which was also uploaded before can't excuse an item that is a
    // bundle in this set.
    if (bundle_keys_.count(pair) != 0) return fill("'{}' is a bundle; bundles cannot contain bundles", source_id);
    // uploaded_ids_ holds ids without a source, so any source matches there, while product_keys_
    // needs both to agree.
    if (product_keys_.count(pair) != 0 || uploaded_ids_.count(source_id) != 0) return std::nullopt;
    // Reached only for items this set does not have itself. A bundle is refused in whichever part
    // it lies, and any relation other than "later" is accepted.
    if (auto other = other_parts_.find(pair); other != other_parts_.end()) {
      const PartItemPlace& place = other->second;
      if (place.section == "bundles") {
        return fill("'{}' is a bundle (in {}); bundles cannot contain bundles", source_id, place.part);
      }
      if (place.relation == "later") {
        return fill(
            "source_id '{}' is in a later part ({}); a bundle's items must be in its own part or an earlier one",
            source_id, place.part);
      }
      return std::nullopt;
    }
    const std::string where =
        fill(set_.part_name.empty() ? "{} or already uploaded" : "{} or an earlier part", label("resources"));
    return fill("source_id '{}' is not in {}", source_id, where);
  }

  // -------------------------------------------------------------------------
  // Reviews, questions and answers

  void check_review(const SetRow& row) {
    const std::string file = label("reviews");
    const Json& values = row.values;
    // Reviewer and date are required only of sets that did not come from JSON; when present they
    // are checked below in both cases.
    if (set_.from_json) {
      require(row, file, {"source_id", "rating", "body"});
    } else {
      require(row, file, {"source_id", "rating", "body", "reviewer", "reviewed_on"});
    }
    if (const std::string* id = text_at(values, "source_id"); id && !has_product_id(*id)) {
      add(file, row, "source_id", fill("source_id '{}' does not match a resource in this set", *id));
    }
    if (auto rating = whole_at(values, "rating"); rating && (*rating < 1 || *rating > 5)) {
      add(file, row, "rating", "must be 1 to 5");
    }
    if (const std::string* body = text_at(values, "body"); body && char_count(*body) > 5000) {
      add(file, row, "body", "at most 5000 characters");
    }
    if (const std::string* title = text_at(values, "title"); title && char_count(*title) > 120) {
      add(file, row, "title", "at most 120 characters");
    }
    const Json* reviewer_value = member(values, "reviewer");
    // A missing reviewer is read as an empty text, which passes each test below. A value of
    // another type is passed over.
    if (reviewer_value == nullptr || reviewer_value->is_string()) {
      const std::string& reviewer = reviewer_value ? reviewer_value->get_ref<const std::string&>() : EMPTY;
      if (char_count(reviewer) > 64 || contains(reviewer, "@") || contains(reviewer, "://")) {
        add(file, row, "reviewer",
            "Teacher, or a first name and last initial; at most 64 characters, no email or link");
      }
    }
    if (const std::string* url = text_at(values, "listing_url");
        url && (char_count(*url) > 2048 || !HTTP_URL_PATTERN.matches(*url))) {
      add(file, row, "listing_url", "must be an http or https address");
    }
    if (const std::string* date = text_at(values, "reviewed_on"); date && !is_real_date(*date)) {
      add(file, row, "reviewed_on", "must be a real date, YYYY-MM-DD, or a timestamp ending in Z or a UTC offset");
    }
    if (const Json* reply = member(values, "reply"); reply && reply->is_object()) check_reply(row, file, *reply);
    if (const std::string* review_id = text_at(values, "review_source_id")) {
      // The pair joins the resource's source_id with the review's id, so two resources may use the
      // same review id. It is recorded before the pattern is checked, and the branches below give
      // at most one problem.
      bool fresh = review_keys_.emplace(source_id_or_empty(row), *review_id).second;
      if (!REVIEW_SOURCE_ID_PATTERN.matches(*review_id)) {
        add(file, row, "review_source_id", "1 to 120 letters, digits, '.', '_', ':' or '-'");
      } else if (!fresh) {
        add(file, row, "review_source_id", "repeats for this resource");
      }
    }
  }

  void check_reply(const SetRow& row, const std::string& file, const Json& reply) {
    const std::string* body_text = text_at(reply, "body");
    // A missing body, or one that is not text, becomes empty and is reported as such. The length
    // is counted without outer space, so 2000 characters followed by a line break still pass.
    std::string_view body = trim_space(body_text ? *body_text : EMPTY);
    if (body.empty() || char_count(body) > 2000) {
      add(file, row, "reply", "body is 1 to 2000 characters");
    } else if (contains(body, "<") || contains(body, ">")) {
      add(file, row, "reply", "body is plain text (no markup)");
    }
    if (const std::string* date = text_at(reply, "replied_on"); date && !is_real_date(*date)) {
      // The problem is placed on "reply", the row's own field, and the message names the inner
      // one.
      add(file, row, "reply", "replied_on must be YYYY-MM-DD or a timestamp ending in Z or a UTC offset");
    }
  }

  void check_question(const SetRow& row) {
    const std::string file = label("q-and-a");
    const Json& values = row.values;
    require(row, file, {"source_id", "question", "response"});
    if (const std::string* id = text_at(values, "source_id"); id && !has_product_id(*id)) {
      add(file, row, "source_id", fill("source_id '{}' does not match a resource or bundle in this set", *id));
    }
    if (const std::string* question = text_at(values, "question")) {
      std::string_view trimmed = trim_space(*question);
      // Compared without outer space: "Why?" and "Why? " for one resource are a repeat. The limit
      // below counts the untrimmed text, so outer spaces use up part of the 1000.
      bool fresh = question_keys_.emplace(source_id_or_empty(row), std::string(trimmed)).second;
      if (trimmed.empty() || char_count(*question) > 1000) {
        add(file, row, "question", fill("1 to {} characters", 1000));
      } else if (!fresh) {
        add(file, row, "question", "repeats for this resource");
      }
    }
    if (const std::string* response = text_at(values, "response");
        response && (trim_space(*response).empty() || char_count(*response) > 10000)) {
      add(file, row, "response", fill("1 to {} characters", 10000));
    }
  }

  // A CSV set's review columns sometimes end up among a product's
  // name_values (a spreadsheet's "Reviewer 2" column, say).
  void check_review_columns(const SetRow& row, const std::string& file) {
    const Json* pairs = member(row.values, "name_values");
    if (pairs == nullptr || !pairs->is_array()) return;
    for (const Json& pair : *pairs) {
      const std::string name = item_text(pair, "name");
      // A view into name, shortened for the comparison while name stays whole for the message.
      std::string_view base = name;
      if (size_t space = base.rfind(' '); space != std::string_view::npos) {
        std::string_view tail = base.substr(space + 1);
        // Only a last word made of digits is cut off. "Reviewer 2" becomes "Reviewer", "Reviewed
        // on" stays whole because "on" is no number, and "Reviewer 2 3" becomes "Reviewer 2",
        // which matches nothing below.
        if (!tail.empty() && std::all_of(tail.begin(), tail.end(), [](char c) { return c >= '0' && c <= '9'; })) {
          base = base.substr(0, space);
        }
      }
      if (base == "Reviewer" || base == "Reviewed on" || base == "listing_url") {
        add(file, row, "name_values", fill("'{}' comes from {}; remove it here", name, label("reviews")));
      }
    }
  }

  const ImportSet& set_;
  const std::unordered_set<std::string>& uploaded_ids_;
  const OtherParts& other_parts_;
  ProblemList problems_;

  // Filled by check_stores and read by check_product.
  std::unordered_set<std::string> store_keys_;
  std::unordered_map<ItemPair, std::string, ItemPairHash> pairs_;  // pair -> label where first met
  // This and the three sets below stay empty unless run finds rows that need them, so a new rule
  // that reads them must also extend the conditions there.
  ItemPairSet product_keys_;
  ItemPairSet bundle_keys_;
  std::unordered_set<std::string> product_ids_;
  std::unordered_set<std::string> bundle_ids_;
  // Here and in question_keys_ the pair is not source and source_id: its first text is the
  // product's source_id, its second the review id or the trimmed question.
  ItemPairSet review_keys_;
  ItemPairSet question_keys_;
};

}  // namespace

// The second hash is mixed with shifted copies of the first, so that swapping the two texts
// generally changes the result. Collisions only cost time, as the containers still compare the
// pairs themselves.
size_t ItemPairHash::operator()(const ItemPair& pair) const {
  size_t a = std::hash<std::string>()(pair.first);
  size_t b = std::hash<std::string>()(pair.second);
  return a ^ (b + 0x9e3779b97f4a7c15ull + (a << 6) + (a >> 2));
}

std::vector<SetProblem> validate_set(const ImportSet& set, const std::unordered_set<std::string>& uploaded_ids,
                                     const OtherParts& other_parts) {
  return SetChecker(set, uploaded_ids, other_parts).run();
}

// Scans the whole list for each absent field, which suits a short one; SetChecker answers the same
// question from its index.
void require_fields(const SetRow& row, const std::string& file, std::initializer_list<std::string_view> names,
                    std::vector<SetProblem>& problems) {
  append_required(row, file, names, problems, [&problems](uint64_t r, const std::string& f, std::string_view k) {
    return std::any_of(problems.begin(), problems.end(),
                       [&](const SetProblem& p) { return p.row == r && p.file == f && p.field == k; });
  });
}

void check_file_refs(const ImportSet& set, const SetRow& row, const std::string& file,
                     std::vector<SetProblem>& problems) {
  // The tests are chained, so a path gets at most one problem, and the source is asked only about
  // paths of the right shape. "../a.png" stops at the first test and "docs/a.pdf" at the second.
  auto check = [&](std::string_view field, const std::string& path) {
    if (!is_plain_relative(path)) {
      problems.emplace_back(file, row.row, std::string(field), fill("'{}' must be relative, with no '..'", path));
    } else if (!path.starts_with("images/") && !path.starts_with("files/")) {
      problems.emplace_back(file, row.row, std::string(field), fill("'{}' must be under images/ or files/", path));
    } else if (!set.source.has_file(path)) {
      problems.emplace_back(file, row.row, std::string(field), fill("file '{}' was not found in the set", path));
    }
  };
  for (auto field : {"banner_path", "cover_path", "file_path", "logo_path", "preview_pdf_path", "preview_video_path"}) {
    const std::string* path = text_at(row.values, field);
    // An empty text in these fields counts as not given. The previews below have no such
    // exception: an empty entry fails the first test and is reported.
    if (path != nullptr && !path->empty()) check(field, *path);
  }
  for (const auto& preview : string_list(row.values, "previews")) check("previews", preview);
}

// Judges by the name alone and does not open the file: "images/A.JPG" passes, "images/a.gif" does
// not.
bool is_picture_path(std::string_view path) {
  if (!is_plain_relative(path)) return false;
  return ends_with_ascii_lower(path, ".png") || ends_with_ascii_lower(path, ".jpg") ||
         ends_with_ascii_lower(path, ".jpeg") || ends_with_ascii_lower(path, ".webp");
}

bool is_real_date(std::string_view text) {
  // Must come first, because digits reads fixed positions without checking them.
  if (!REVIEW_DATE_PATTERN.matches(text)) return false;
  // The pattern has fixed the first ten characters as YYYY-MM-DD.
  static constexpr std::array<int, 12> DAYS = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int year = digits(text, 0, 4);
  int month = digits(text, 5, 2);
  int day = digits(text, 8, 2);
  // The lookup needs a month from 1 to 12. For 2023-02-29 it gives 28 days, so the date is
  // refused; for 2024-02-29 it gives 28 + 1 = 29, so the date is real.
  int days = DAYS[static_cast<size_t>(month - 1)] + (month == 2 && is_leap_year(year) ? 1 : 0);
  return day >= 1 && day <= days;
}

std::unordered_set<std::string> section_ids(const ImportSet& set, std::string_view section) {
  std::unordered_set<std::string> ids;
  for (const auto& row : set.rows(section)) {
    // A row without a text source_id adds nothing, so the empty id is not let in by such rows.
    if (const std::string* id = text_at(row.values, "source_id")) ids.insert(*id);
  }
  return ids;
}

ItemPairSet section_keys(const ImportSet& set, std::string_view section) {
  ItemPairSet keys;
  // A row without a source_id does enter a pair here, with an empty second text. Bundle items
  // can't match it, as check_bundle_items turns away empty ids before looking them up.
  for (const auto& row : set.rows(section)) keys.emplace(name_values_source(row.values), source_id_or_empty(row));
  return keys;
}

}  // namespace lf
