/*
 * Turns a set folder, or one JSON entry of a zip archive, into an import set plus a list of
 * problems. load_set picks the reader by whether json_files finds a name. Both readers write into
 * the rows of the same ImportSet, and a problem found in a field, row or file is collected and not
 * thrown, so one run can report many. The field kind decides how a value is checked (JSON) or
 * converted (CSV), so that both end in the same row shapes. Labels must be set before rows are
 * read, because row problems carry them.
 */
#include "lf/sets/loader.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "lf/base/safe_file.h"
#include "lf/base/text.h"
#include "lf/base/unicode.h"
#include "lf/sets/csv.h"
#include "lf/sets/strict_json.h"
#include "lf/sets/vocabulary.h"
#include "lf/sets/zip_archive.h"

namespace lf {

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// Files

// Reads a set file whole: plain files only, at most `max_bytes` (when not 0).
Result<std::string> read_plain_file(const fs::path& path, uint64_t max_bytes = 0) {
  return read_file(path, ReadLimits{.plain_only = true, .max_bytes = max_bytes});
}

// Uses the error-code form of exists, so nothing is thrown: a path that cannot be examined counts
// as absent, and so does a link whose target is gone.
bool entry_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// The problem of a JSON set file that is not read: too large, unreadable or
// not strict JSON.
SetProblem unreadable_json(std::string_view file_name, const Error& error) {
  // The row is left empty because the problem concerns the file as a whole. read_zip_import_json
  // uses the same text for an entry over the size limit.
  return SetProblem(std::string(file_name), std::nullopt, "file", fill("not valid UTF-8 JSON: {}", error.message()));
}

// The labels of a set read from the JSON file `file_name`: "{file_name} {section}".
void label_sections(ImportSet& set, std::string_view file_name) {
  set.labels.clear();
  for (auto section : SECTION_ORDER) set.labels[std::string(section)] = fill("{} {}", file_name, section);
}

// The byte offset of the first invalid UTF-8 sequence of `text`.
size_t invalid_utf8_offset(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t start = pos;
    // A decoded U+FFFD alone does not prove an error, since the text may contain that character
    // itself, written EF BF BD. Only when the bytes at `start` are something else is this the
    // invalid place.
    if (next_char(text, pos) == U'\uFFFD' && text.substr(start, 3) != "\xEF\xBF\xBD") return start;
  }
  // Reached only when nothing invalid was found. read_csv_file calls this after is_valid_utf8 has
  // said no.
  return text.size();
}

// ---------------------------------------------------------------------------
// Field checks shared by both readers

bool is_ascii_digits(std::string_view text) {
  // Empty text is not a number, so callers that pass this test hand digits_value at least one
  // digit.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ASCII digits as a signed 64-bit value, or nothing when they do not fit.
std::optional<int64_t> digits_value(std::string_view digits) {
  // The caller must have checked the text with is_ascii_digits, as the subtraction of '0' below
  // takes each character for a digit.
  uint64_t value = 0;
  constexpr auto MAX = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  for (char c : digits) {
    auto digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so the sum cannot pass the limit. With the maximum
    // 9223372036854775807 and value 922337203685477580, digit 7 gives a bound of
    // 922337203685477580 and passes, while digit 8 lowers the bound to ...579 and is refused.
    if (value > (MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return static_cast<int64_t>(value);
}

// Returns at least one part, and keeps empty ones: "" gives one empty part and "a||b" gives "a",
// "" and "b". The parts are views into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, end - start));
    // After a trailing separator `start` equals the size, which substr accepts, so "a|" ends with
    // an empty part.
    start = end + 1;
  }
}

// With two different names, a size of two plus both being present rules out further members.
bool has_exactly(const Json& object, std::string_view a, std::string_view b) {
  return object.is_object() && object.size() == 2 && object.contains(a) && object.contains(b);
}

// What counts as not given: null, "" and []. False, 0, an empty object and a string of blanks are
// values and go on to the kind check.
bool is_empty_value(const Json& value) {
  return value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty()) ||
         (value.is_array() && value.empty());
}

// An empty array passes, whatever the test. The array check comes first, so a single item outside
// a list is refused.
template <class Test>
bool all_items(const Json& value, Test test) {
  return value.is_array() && std::all_of(value.begin(), value.end(), test);
}

bool is_bundle_item_object(const Json& item) {
  if (!has_exactly(item, "source", "source_id")) return false;
  // Looking the members up without a check is fine only because has_exactly has just shown that
  // both exist.
  const Json& source = item["source"];
  const Json& source_id = item["source_id"];
  // Trimming serves only to refuse a blank source; the stored value keeps its blanks.
  return source.is_string() && !trim_space(source.get_ref<const std::string&>()).empty() && source_id.is_string() &&
         SOURCE_ID_PATTERN.matches(source_id.get_ref<const std::string&>());
}

bool is_included_file_object(const Json& item) {
  if (!item.is_object()) return false;
  auto file_name = item.find("file_name");
  auto file_type = item.find("file_type");
  if (file_name == item.end() || file_type == item.end() || !file_name->is_string() || !file_type->is_string()) {
    return false;
  }
  // The size tells whether foreign members are there: two members without a page count, three with
  // one. A page count of null is refused, since it is present but no integer.
  auto page_count = item.find("page_count");
  if (page_count == item.end()) return item.size() == 2;
  return page_count->is_number_integer() && item.size() == 3;
}

bool is_reply_object(const Json& value) {
  // The body must be present but may be null or empty; stored_reply drops it then.
  if (!value.is_object() || !value.contains("body")) return false;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (it.key() != "body" && it.key() != "replied_on") return false;
    if (!it->is_string() && !it->is_null()) return false;
  }
  return true;
}

// The message of a JSON value that does not have the shape of its kind, or
// nothing when it passes.
std::optional<std::string> json_kind_failure(FieldKind kind, const Json& value) {
  switch (kind) {
    case FieldKind::Text:
      if (value.is_string()) return std::nullopt;
      return "must be a string";
    case FieldKind::TextList:
      if (all_items(value, [](const Json& item) { return item.is_string(); })) return std::nullopt;
      return "must be a list of strings";
    case FieldKind::YesNo:
      if (value.is_boolean()) return std::nullopt;
      // value_text words the value, so a null shows as 'None' and text shows without quotes.
      return fill("'{}' must be true or false", value_text(value));
    case FieldKind::WholeNumber:
      if (value.is_number_integer()) return std::nullopt;
      return fill("'{}' is not a whole number", value_text(value));
    case FieldKind::Pages:
      if (all_items(value, [](const Json& item) {
            return has_exactly(item, "number", "type") && item["number"].is_number_integer() &&
                   item["type"].is_string();
          })) {
        return std::nullopt;
      }
      return R"(must be a list of {"number": count, "type": ...})";
    case FieldKind::NameValues:
      if (all_items(value, [](const Json& item) {
            return has_exactly(item, "name", "value") && item["name"].is_string() && item["value"].is_string();
          })) {
        return std::nullopt;
      }
      return R"(must be a list of {"name": ..., "value": ...})";
    case FieldKind::BundleItems:
      if (all_items(value, is_bundle_item_object)) return std::nullopt;
      return R"(each item must be {"source": ..., "source_id": ...})";
    case FieldKind::IncludedFiles:
      if (all_items(value, is_included_file_object)) return std::nullopt;
      return R"(must be a list of {"file_name", "file_type"[, "page_count"]})";
    case FieldKind::Reply:
      if (is_reply_object(value)) return std::nullopt;
      return R"(must be {"body": ...[, "replied_on": ...]})";
  }
  return std::nullopt;
}

// A reply is kept without its null and empty members.
Json stored_reply(const Json& reply) {
  // For example {"body": "Thanks", "replied_on": null} becomes {"body": "Thanks"}. If nothing is
  // left the result is an empty object, which json_row still keeps.
  Json out = Json::object();
  for (auto it = reply.begin(); it != reply.end(); ++it) {
    if (it->is_string() && !it->get_ref<const std::string&>().empty()) out[it.key()] = *it;
  }
  return out;
}

// ---------------------------------------------------------------------------
// The JSON reader

// The keys a row of a JSON section may hold: its columns, and for stores and
// reviews a few fields only JSON can carry.
const std::unordered_set<std::string>& json_keys(std::string_view section) {
  // Built on the first call, which C++ makes thread-safe, and deliberately kept on the heap
  // without being freed, so the returned references stay valid until the process ends.
  static const auto* const KEYS = [] {
    auto* keys = new std::unordered_map<std::string, std::unordered_set<std::string>>();
    for (auto name : SECTION_ORDER) {
      auto columns = format_columns(name);
      (*keys)[std::string(name)].insert(columns.begin(), columns.end());
    }
    (*keys)["stores"].insert({"categories", "logo_path"});
    (*keys)["reviews"].insert("reply");
    return keys;
  }();
  // at() throws for a name that is not in SECTION_ORDER; the names passed here come from that
  // list.
  return KEYS->at(std::string(section));
}

bool is_section_name(std::string_view key) {
  return std::find(SECTION_ORDER.begin(), SECTION_ORDER.end(), key) != SECTION_ORDER.end();
}

// The row of one object entry, which it takes over: the accepted members
// stay where they are, the others are taken out, so that nothing is copied.
SetRow json_row(std::string_view section, const std::string& label, Json& entry, uint64_t number,
                std::vector<SetProblem>& problems) {
  const auto& allowed = json_keys(section);
  // The entry is moved from here on, so the caller must not read it again.
  SetRow row{std::string(section), std::move(entry), number};
  // A reference into the row itself: erasing members below changes the row that is returned.
  auto& members = row.values.get_ref<Json::object_t&>();
  for (auto it = members.begin(); it != members.end();) {
    const std::string& key = it->first;
    bool keep = false;
    // Tested before emptiness, so an unknown field is reported even when its value is null.
    if (allowed.count(key) == 0) {
      problems.emplace_back(label, number, key, "unknown field");
    } else if (!is_empty_value(it->second)) {
      // An empty value skips this branch and is dropped without a problem, as if the field had not
      // been written. A value of the wrong shape is dropped too, but reported, and the rest of the
      // row is kept.
      FieldKind kind = field_kind(key);
      if (auto failure = json_kind_failure(kind, it->second)) {
        problems.emplace_back(label, number, key, std::move(*failure));
      } else {
        if (kind == FieldKind::Reply) it->second = stored_reply(it->second);
        keep = true;
      }
    }
    // erase invalidates the current iterator and hands back the following one, so stepping and
    // erasing must not be combined. `key` refers to the member and is dead after this line.
    it = keep ? std::next(it) : members.erase(it);
  }
  return row;
}

void read_json_section(ImportSet& set, Json& document, std::string_view section, const std::string& file_name,
                       std::vector<SetProblem>& problems) {
  auto found = document.find(std::string(section));
  // A section given as null is treated like one that is absent. Whether a section is required is
  // checked by read_import_json.
  if (found == document.end() || found->is_null()) return;
  if (!found->is_array()) {
    problems.emplace_back(file_name, std::nullopt, std::string(section), "must be a list");
    return;
  }
  // Taken from the set's labels, which is why label_sections has to run before the sections are
  // read.
  const std::string label = section_label(set.labels, section);
  auto& rows = set.rows(section);
  uint64_t number = 0;
  for (Json& entry : *found) {
    // Counted before the entry is checked, so numbers follow the list in the file: if entry 2 is
    // not an object, the next row is still number 3.
    ++number;
    if (!entry.is_object()) {
      problems.emplace_back(label, number, "(row)", "each entry must be an object");
      continue;
    }
    rows.push_back(json_row(section, label, entry, number, problems));
  }
}

// ---------------------------------------------------------------------------
// The CSV reader

// A CSV cell as a JSON value, or the message of its failure.
struct CellValue {
  Json value;
  std::string failure;  // empty when the cell passed
};

// The message must not be empty, because csv_row recognises a failed cell by its text alone.
CellValue cell_failure(std::string message) { return CellValue{Json(), std::move(message)}; }

std::optional<int64_t> csv_whole_number(std::string_view text) {
  size_t minus = 0;
  while (minus < text.size() && text[minus] == '-') ++minus;
  std::string_view digits = text.substr(minus);
  if (!is_ascii_digits(digits)) return std::nullopt;
  auto value = digits_value(digits);
  if (!value) return std::nullopt;
  // Negating cannot overflow, since digits_value stops at the largest positive value. The lowest
  // accepted number is therefore -9223372036854775807.
  return minus > 0 ? -*value : *value;
}

CellValue csv_pages(std::string_view text) {
  Json pages = Json::array();
  for (auto item : split(text, '|')) {
    auto parts = split(item, ';');
    // Exactly one semicolon per item: "3;cover|20;inside" gives two entries with numbers 3 and 20,
    // while "3" or "3;a;b" fails the whole cell.
    if (parts.size() != 2 || !is_ascii_digits(parts[0])) return cell_failure(fill("'{}' must be count;type", item));
    pages.push_back(Json{{"number", digits_value(parts[0]).value_or(0)}, {"type", std::string(parts[1])}});
  }
  return CellValue{std::move(pages), {}};
}

CellValue csv_name_values(std::string_view text) {
  Json pairs = Json::array();
  for (auto item : split(text, '|')) {
    // Only the first semicolon separates, so a value may contain more of them: "size;A4;A5" gives
    // name "size" and value "A4;A5". Either side may be empty.
    size_t semicolon = item.find(';');
    if (semicolon == std::string_view::npos) return cell_failure(fill("'{}' must be name;value", item));
    pairs.push_back(
        Json{{"name", std::string(item.substr(0, semicolon))}, {"value", std::string(item.substr(semicolon + 1))}});
  }
  return CellValue{std::move(pairs), {}};
}

CellValue csv_bundle_items(std::string_view text) {
  static constexpr std::string_view MESSAGE =
      "Write source=<name>;source_id=<id>. resource_id and name are not accepted.";
  Json items = Json::array();
  for (auto item : split(text, '|')) {
    // These openings get the explanatory message before the pattern is tried, so the source must
    // come first in an item.
    if (item.starts_with("resource_id=") || item.starts_with("name=") || item.starts_with("source_id=")) {
      return cell_failure(std::string(MESSAGE));
    }
    auto match = BUNDLE_ITEM_PATTERN.find(item);
    // The group is an optional and must be tested before it is read. A source of blanks alone is
    // refused, as in the JSON form.
    if (!match || !match->groups[1] || trim_space(*match->groups[1]).empty()) {
      return cell_failure(std::string(MESSAGE));
    }
    items.push_back(Json{{"source", std::string(*match->groups[1])}, {"source_id", std::string(*match->groups[2])}});
  }
  return CellValue{std::move(items), {}};
}

CellValue csv_included_files(std::string_view text) {
  Json files = Json::array();
  for (auto item : split(text, '|')) {
    auto parts = split(item, ';');
    // "guide.pdf;PDF" and "guide.pdf;PDF;12" both pass; a third part has to be digits, so
    // "guide.pdf;PDF;" is refused.
    if ((parts.size() != 2 && parts.size() != 3) || (parts.size() == 3 && !is_ascii_digits(parts[2]))) {
      return cell_failure(fill("'{}' must be name;TYPE or name;TYPE;pages", item));
    }
    Json file{{"file_name", std::string(parts[0])}, {"file_type", std::string(parts[1])}};
    // The member is added only when the cell has a third part, giving the same two shapes that
    // is_included_file_object accepts.
    if (parts.size() == 3) file["page_count"] = digits_value(parts[2]).value_or(0);
    files.push_back(std::move(file));
  }
  return CellValue{std::move(files), {}};
}

bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) {
  // Only `text` is folded, so `lower` must already be in lower case. The sizes are compared first
  // because std::equal would otherwise read beyond the end of a shorter `lower`.
  return text.size() == lower.size() && std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
         });
}

// Converts a cell that is not empty after trimming.
CellValue csv_cell_value(FieldKind kind, std::string_view text) {
  switch (kind) {
    case FieldKind::Text:
    case FieldKind::Reply:  // no CSV form; an unknown "reply" column is read as text
      return CellValue{Json(std::string(text)), {}};
    case FieldKind::TextList: {
      Json items = Json::array();
      // The pieces belong to a temporary that lives as long as the loop, so they can be moved out.
      // They are not trimmed one by one: "a| b" keeps the blank before b.
      for (auto& item : split_list_cell(text)) items.push_back(std::move(item));
      return CellValue{std::move(items), {}};
    }
    case FieldKind::YesNo:
      // The case does not matter here, so "TRUE" as spreadsheets write it is accepted.
      if (equals_ignoring_ascii_case(text, "true")) return CellValue{Json(true), {}};
      if (equals_ignoring_ascii_case(text, "false")) return CellValue{Json(false), {}};
      return cell_failure(fill("'{}' must be true or false", text));
    case FieldKind::WholeNumber:
      if (auto number = csv_whole_number(text)) return CellValue{Json(*number), {}};
      return cell_failure(fill("'{}' is not a whole number", text));
    case FieldKind::Pages:
      return csv_pages(text);
    case FieldKind::NameValues:
      return csv_name_values(text);
    case FieldKind::BundleItems:
      return csv_bundle_items(text);
    case FieldKind::IncludedFiles:
      return csv_included_files(text);
  }
  return CellValue{Json(std::string(text)), {}};
}

// Free text whose blanks are the writer's: kept exactly as written.
bool keeps_blanks(std::string_view column) {
  // In these columns a cell of blanks alone is a value, whereas in the others trimming makes it
  // empty and csv_row skips it.
  return column == "bio" || column == "body" || column == "description" || column == "bonus_description";
}

// Only reports: rows are read afterwards whatever is found here. Row number 0 stands for the
// header.
void check_header(const CsvRecord& header, std::string_view section, const std::string& label,
                  std::vector<SetProblem>& problems) {
  const auto columns = format_columns(section);
  const std::unordered_set<std::string> known(columns.begin(), columns.end());
  bool unknown = false;
  for (const auto& cell : header) {
    if (known.count(cell) == 0) {
      problems.emplace_back(label, 0, cell, "unknown column");
      unknown = true;
    }
  }
  // One unknown name ends the check, because a misspelt column would also show up as a missing one
  // and be reported twice. The comparison includes the order.
  if (unknown || header == columns) return;
  const std::unordered_set<std::string> present(header.begin(), header.end());
  std::vector<std::string> missing;
  for (const auto& column : columns) {
    if (present.count(column) == 0) missing.push_back(column);
  }
  if (!missing.empty()) {
    std::string names;
    for (const auto& name : missing) names += (names.empty() ? "" : ", ") + name;
    problems.emplace_back(label, 0, "header", fill("missing columns: {}", names));
  } else {
    // Nothing is unknown and nothing is missing, yet the header differs, so the order is different
    // or a name is repeated.
    problems.emplace_back(label, 0, "header", "columns are not in the format v1 order");
  }
}

// The columns of a header as the reader uses them: each cell's kind and
// whether its blanks are kept, and for a repeated name the position of its
// first cell, so that a later cell replaces the earlier value in one step.
struct HeaderColumn {
  std::string name;
  FieldKind kind;
  bool keep_blanks;
  size_t first;   // position of the first header cell with this name
  bool repeated;  // the header names it more than once
};

std::vector<HeaderColumn> header_columns(const CsvRecord& header) {
  std::vector<HeaderColumn> columns;
  // Its keys are views of the header's cells, so the header must stay unchanged while this runs.
  std::unordered_map<std::string_view, size_t> first;
  columns.reserve(header.size());
  for (size_t i = 0; i < header.size(); ++i) {
    // emplace leaves an existing entry alone, so `it` holds the first position. For the header id,
    // name, id the third cell finds position 0.
    auto [it, fresh] = first.emplace(header[i], i);
    columns.push_back(HeaderColumn{header[i], field_kind(header[i]), keeps_blanks(header[i]), it->second, false});
    // Has to follow the push_back, since columns[i] must exist. In the example both positions 0
    // and 2 are marked.
    if (!fresh) columns[it->second].repeated = columns[i].repeated = true;
  }
  return columns;
}

SetRow csv_row(std::string_view section, const std::string& label, const std::vector<HeaderColumn>& columns,
               const CsvRecord& record, uint64_t number, std::vector<SetProblem>& problems) {
  // One slot per distinct column name, in the order the names first got a value.
  std::vector<std::pair<size_t, Json>> slots;
  std::unordered_map<size_t, size_t> slot_of;  // first position -> index in `slots`
  for (size_t i = 0; i < record.size(); ++i) {
    // Surplus cells are reported once per row, and the values before them are kept. A row that is
    // too short is no problem here: its last columns are simply absent.
    if (i >= columns.size()) {
      problems.emplace_back(label, number, "(row)", "row has more cells than the header");
      break;
    }
    const HeaderColumn& column = columns[i];
    std::string_view text = column.keep_blanks ? std::string_view(record[i]) : trim_space(record[i]);
    // An empty cell sets nothing, so with a repeated name an empty later cell does not wipe out an
    // earlier value.
    if (text.empty()) continue;
    CellValue cell = csv_cell_value(column.kind, text);
    // Only the failed cell is left out; the rest of the row is still read.
    if (!cell.failure.empty()) {
      problems.emplace_back(label, number, column.name, std::move(cell.failure));
      continue;
    }
    if (column.repeated) {
      // slots.size() is the index the value is about to get below. For the header id, name, id and
      // the cells A, x, B, the third cell finds slot 0 and A becomes B, leaving B and x in their
      // places. Columns named once skip this lookup.
      auto [found, fresh] = slot_of.emplace(column.first, slots.size());
      if (!fresh) {
        slots[found->second].second = std::move(cell.value);
        continue;
      }
    }
    slots.emplace_back(column.first, std::move(cell.value));
  }
  SetRow row{std::string(section), Json::object(), number};
  auto& values = row.values.get_ref<Json::object_t&>();
  values.reserve(slots.size());
  // Values are appended without looking for an existing key, which is right only because `slots`
  // holds one entry per name. Adding a value for each cell instead would leave duplicate members.
  for (auto& [first, value] : slots) values.emplace_back(columns[first].name, std::move(value));
  return row;
}

// A record of at most one empty cell is no row at all.
bool is_blank_record(const CsvRecord& record) { return record.size() <= 1 && (record.empty() || record[0].empty()); }

void read_csv_file(ImportSet& set, std::string_view section, std::vector<SetProblem>& problems) {
  const std::string file_name = default_label(section);
  const fs::path path = set.folder / file_name;
  // A missing file is a problem for stores and resources alone; other sections are optional and
  // just stay without rows.
  if (!entry_exists(path)) {
    if (section == "stores" || section == "resources") {
      problems.emplace_back(file_name, std::nullopt, "file", "file is missing");
    }
    return;
  }
  // The file is not opened: its presence only leaves a note, so its content cannot cause problems.
  if (section == "q-and-a") {
    set.notes.emplace_back(QUESTIONS_CSV_NOTICE);
    return;
  }
  auto text = read_plain_file(path, MAX_SET_CSV_BYTES);
  if (!text) {
    problems.emplace_back(file_name, std::nullopt, "file", fill("cannot be read: {}", text.error().message()));
    return;
  }
  // Checked before the records are split, so the message can give a byte offset in the whole file.
  if (!is_valid_utf8(*text)) {
    problems.emplace_back(file_name, std::nullopt, "file",
                          fill("cannot be read: invalid UTF-8 at byte {}", invalid_utf8_offset(*text)));
    return;
  }
  auto records = read_csv_records(*text);
  // The records are complete by now, and nothing further down may use the text.
  text->clear();
  // An empty file gives an empty header, which check_header then reports as missing the format's
  // columns. The first record is moved from, so the loop starts at 1.
  const CsvRecord header = records.empty() ? CsvRecord{} : std::move(records.front());
  check_header(header, section, file_name, problems);
  const auto columns = header_columns(header);
  auto& rows = set.rows(section);
  uint64_t number = 0;
  for (size_t i = 1; i < records.size(); ++i) {
    if (is_blank_record(records[i])) continue;
    // The number rises only for records that are not blank. With a row, a blank record and another
    // row, the rows are 1 and 2, so it is not the line in the file.
    rows.push_back(csv_row(section, file_name, columns, records[i], ++number, problems));
  }
}

// ---------------------------------------------------------------------------
// The folder loader

const std::array<std::string_view, 4> CSV_FILES = {"stores.csv", "resources.csv", "reviews.csv", "bundles.csv"};

// Each section labelled with the JSON file's name ("import.json resources").
void label_sections(ImportSet& set, const std::string& file_name) {
  set.labels.clear();
  for (auto section : SECTION_ORDER) set.labels[std::string(section)] = fill("{} {}", file_name, section);
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

// `names` must not be empty, which load_set ensures. A set with several JSON files, or with JSON
// and CSV together, is refused before any of them is opened, and comes back without rows.
LoadedSet read_json_set(const fs::path& folder, const std::vector<std::string>& names) {
  ImportSet set(folder, true);
  if (names.size() > 1) {
    std::vector<SetProblem> problems;
    problems.emplace_back(joined(names), std::nullopt, "file", "use one format v1 JSON file per set");
    return LoadedSet{std::move(set), std::move(problems)};
  }
  const std::string& name = names.front();
  std::vector<std::string> csv_present;
  // The q-and-a file is not in this list, so it may lie beside a JSON file; it only adds the note
  // further down.
  for (auto csv : CSV_FILES) {
    if (entry_exists(folder / csv)) csv_present.emplace_back(csv);
  }
  if (!csv_present.empty()) {
    std::vector<SetProblem> problems;
    problems.emplace_back(name, std::nullopt, "file",
                          fill("a set uses JSON or CSV, not both; also found {}", joined(csv_present)));
    return LoadedSet{std::move(set), std::move(problems)};
  }
  // The file's labels come first, so a file refused unread (too large, say)
  // does not leave later problems labelled with the CSV names.
  label_sections(set, name);
  LoadedSet loaded{std::move(set), {}};
  auto bytes = read_plain_file(folder / name, MAX_SET_JSON_BYTES);
  if (bytes) {
    // The set is moved into the call and comes back inside the result, so `loaded` is whole again
    // after the assignment. What it held before is replaced, including its empty problem list.
    loaded = read_import_json(std::move(loaded.set), name, *bytes);
  } else {
    loaded.problems.push_back(unreadable_json(name, bytes.error()));
  }
  if (entry_exists(folder / "q-and-a.csv")) loaded.set.notes.emplace_back(QUESTIONS_CSV_NOTICE);
  return loaded;
}

bool is_safe_link_key(std::string_view key) {
  // "images/a.png" passes, while "/images/a.png", "images/../a.png" and "other/a.png" do not. Two
  // dots are refused anywhere, even within a name such as "images/a..b.png".
  return !key.empty() && key.front() != '/' && key.find("..") == std::string_view::npos &&
         key.find('\\') == std::string_view::npos && (key.starts_with("images/") || key.starts_with("files/"));
}

// True when `folder` lies strictly inside `data_folder`, both taken with
// their links resolved, so that a link cannot smuggle a foreign folder in.
bool is_inside(const fs::path& folder, const fs::path& data_folder) {
  // Without a data folder nothing counts as inside, so load_set does not look for links.
  if (data_folder.empty()) return false;
  std::error_code ec;
  fs::path inner = fs::weakly_canonical(folder, ec);
  if (ec) return false;
  fs::path outer = fs::weakly_canonical(data_folder, ec);
  if (ec) return false;
  // Compares whole path components, because a comparison of text would take /data/sets2 for a
  // folder inside /data/sets.
  auto a = inner.begin();
  for (auto b = outer.begin(); b != outer.end(); ++a, ++b) {
    if (b->empty()) continue;  // a trailing separator
    if (a == inner.end() || *a != *b) return false;
  }
  // At least one component must be left over; the data folder itself does not count as inside.
  for (; a != inner.end(); ++a) {
    if (!a->empty()) return true;
  }
  return false;
}

// The kept members of the links file, or nothing when the file is absent,
// unreadable or not a JSON object of texts.
std::optional<LinkMap> read_links(const fs::path& folder) {
  auto text = read_plain_file(folder / LINKS_FILE_NAME);
  // A byte order mark at the start makes the file count as absent, as does invalid UTF-8. No
  // problem is reported in either case.
  if (!text || !is_valid_utf8(*text) || text->starts_with("\xEF\xBB\xBF")) return std::nullopt;
  auto document = parse_strict_json(*text);
  if (!document || !document->is_object()) return std::nullopt;
  LinkMap links;
  for (auto it = document->begin(); it != document->end(); ++it) {
    // One value that is not text discards the whole file, whereas a key that is_safe_link_key
    // refuses only loses its own entry.
    if (!it->is_string()) return std::nullopt;
    if (is_safe_link_key(it.key())) links[it.key()] = fs::path(it->get_ref<const std::string&>());
  }
  // An empty object gives an empty map and not nothing, so load_set still switches to a linked
  // folder.
  return links;
}

}  // namespace

// ---------------------------------------------------------------------------

std::string value_text(const Json& value) {
  // Null and the booleans are spelled None, True and False, text stands without quotes, and
  // numbers, lists and objects appear as compact JSON.
  if (value.is_null()) return "None";
  if (value.is_boolean()) return value.get<bool>() ? "True" : "False";
  if (value.is_string()) return value.get_ref<const std::string&>();
  return to_compact(value);
}

LoadedSet read_import_json(ImportSet set, std::string_view file_name, std::string_view bytes) {
  const std::string name(file_name);
  // Done before parsing, so the set carries the file's labels even when it comes back early with a
  // problem.
  label_sections(set, name);

  LoadedSet loaded{std::move(set), {}};
  auto& problems = loaded.problems;
  auto document = parse_strict_json(bytes);
  if (!document) {
    problems.push_back(unreadable_json(name, document.error()));
    return loaded;
  }
  if (!document->is_object()) {
    problems.emplace_back(name, std::nullopt, "file", "the file must be a JSON object");
    return loaded;
  }
  // Unknown names are only reported. A wrong version or missing resources does not stop the
  // reading either, so the problems of the rows appear in the same run.
  for (auto it = document->begin(); it != document->end(); ++it) {
    if (it.key() != "format_version" && !is_section_name(it.key())) {
      problems.emplace_back(name, std::nullopt, it.key(), "unknown field");
    }
  }
  auto version = document->find("format_version");
  // The number test comes first, so the text "1" is refused.
  if (version == document->end() || !version->is_number() || *version != 1) {
    problems.emplace_back(name, std::nullopt, "format_version", "must be 1");
  }
  if (!document->contains("resources")) {
    problems.emplace_back(name, std::nullopt, "resources",
                          "required (it may be an empty list when the file only builds bundles)");
  }
  // Sections are read in the fixed order, not the file's. This moves the rows out of the document,
  // so the checks that look at it come before.
  for (auto section : SECTION_ORDER) read_json_section(loaded.set, *document, section, name, problems);
  return loaded;
}

Result<LoadedSet> read_zip_import_json(ImportSet set, const ZipArchive& archive, uint64_t index,
                                       std::string_view file_name) {
  auto entry = archive.entry(index);
  // An entry that cannot be found or read is an error of the call, unlike bad content, which comes
  // back as a problem within a loaded set.
  if (!entry) return std::move(entry).error();
  // Refused by the listed size before anything is unpacked. The labels are set here because
  // read_import_json, which otherwise does it, is not reached.
  if (entry->size > MAX_SET_JSON_BYTES) {
    label_sections(set, file_name);
    LoadedSet loaded{std::move(set), {}};
    loaded.problems.push_back(unreadable_json(file_name, file_too_large(MAX_SET_JSON_BYTES)));
    return loaded;
  }
  // The read stops as soon as the entry passes the size checked here.
  auto bytes = read_zip_entry(archive, index, file_name);
  if (!bytes) return std::move(bytes).error();
  return read_import_json(std::move(set), file_name, *bytes);
}

std::vector<std::string> split_list_cell(std::string_view cell) {
  std::vector<std::string> pieces;
  // Copies each piece, so the result does not depend on the cell. Empty pieces stay: "a||b" gives
  // three.
  for (auto piece : split(cell, '|')) pieces.emplace_back(piece);
  return pieces;
}

LoadedSet read_csv_set(const fs::path& folder) {
  LoadedSet loaded{ImportSet(folder, false), {}};
  // One file's problem does not keep the others from being read; all of them share one list.
  for (auto section : SECTION_ORDER) read_csv_file(loaded.set, section, loaded.problems);
  return loaded;
}

LoadedSet load_set(const fs::path& folder, const fs::path& data_folder) {
  auto names = json_files(folder);
  // A single JSON name is enough to choose the JSON reader. An empty or unreadable folder goes to
  // the CSV reader, which reports the required files it does not find.
  LoadedSet loaded = names.empty() ? read_csv_set(folder) : read_json_set(folder, names);
  // Links are honoured only in folders inside the data folder. Elsewhere, or without a usable
  // links file, the set keeps the source it was made with.
  if (is_inside(folder, data_folder)) {
    if (auto links = read_links(folder)) {
      loaded.set.source =
          FileSource::linked_folder(loaded.set.folder, std::make_shared<const LinkMap>(std::move(*links)));
    }
  }
  return loaded;
}

std::vector<std::string> json_files(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // An error ends the walk without being reported, and the names found so far are returned.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!is_valid_utf8(name) || is_ignored_name(name) || name == "notice-acceptance.json") continue;
    // The length is tested first because size() - 5 would wrap around for a shorter name. The
    // extension matches in any case, so "SET.JSON" counts.
    if (name.size() < 5 || !equals_ignoring_ascii_case(std::string_view(name).substr(name.size() - 5), ".json")) {
      continue;
    }
    // A separate error code, so that one entry that cannot be examined is skipped and does not end
    // the walk.
    std::error_code type_ec;
    if (!fs::is_regular_file(it->path(), type_ec)) continue;
    names.push_back(std::move(name));
  }
  // Directory order is unspecified; sorting keeps the message about several JSON files the same
  // from run to run.
  std::sort(names.begin(), names.end());
  return names;
}

bool is_ignored_name(std::string_view name) {
  // An empty name is not ignored, so the caller has to deal with it.
  if (name.empty()) return false;
  if (name.starts_with(".") || name.starts_with("~$") || name == "__MACOSX") return true;
  return equals_ignoring_ascii_case(name, "desktop.ini") || equals_ignoring_ascii_case(name, "thumbs.db");
}

}  // namespace lf
