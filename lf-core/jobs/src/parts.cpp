/*
 * Turns a folder of numbered export parts, each a subfolder or a ZIP file, into loaded sets with
 * problems and notes, or into one PartsError when the numbering does not work out.
 * read_export_parts drives it: choose_parts picks one entry per number, a reader loads each part,
 * and mark_part tags labels and problems with the part's name. Bundle resolution, the duplicate
 * search and validation look across parts, so they wait until the last one is loaded. The vector
 * of JobPart is the shared state; a refused ZIP stays in it without a set, so later steps test
 * part.set first.
 */
#include "lf/jobs/parts.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "lf/base/text.h"
#include "lf/base/unicode.h"
#include "lf/sets/loader.h"
#include "lf/sets/vocabulary.h"
#include "lf/sets/zip_archive.h"
#include "lf/sets/zip_part.h"

namespace lf {

namespace fs = std::filesystem;

namespace {

// ---- Finding the part entries ----

struct PartEntry {
  std::string export_name;
  std::string name;  // without ".zip" for a ZIP file
  fs::path path;
  uint32_t number = 0;
  bool is_zip = false;
};

std::string display_name(const std::string& name, bool is_zip) { return name + (is_zip ? ".zip" : "/"); }

// Case does not matter, so "x.ZIP" counts. The length test keeps the subtraction below from
// wrapping for names shorter than four bytes.
bool has_zip_extension(std::string_view name) {
  if (name.size() < 4) return false;
  return to_lower(name.substr(name.size() - 4)) == ".zip";
}

// The folder's entry names that are valid Unicode, ascending by bytes;
// none when the folder cannot be listed.
std::optional<std::vector<std::string>> list_names(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().native();
    if (is_valid_utf8(name)) names.push_back(std::move(name));
  }
  // Directory iteration has no defined order; sorting gives the same order, and so the same errors
  // and notes, for the same contents.
  std::sort(names.begin(), names.end());
  return names;
}

// Answers nothing for hidden names, entries whose status cannot be read, plain files without the
// ZIP extension and names that parse_part_name rejects. Such entries are passed over without a
// note.
std::optional<PartEntry> part_entry(const fs::path& folder, const std::string& entry_name) {
  if (entry_name.starts_with('.')) return std::nullopt;
  fs::path path = folder / entry_name;
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);  // links followed
  if (ec || status.type() == fs::file_type::not_found) return std::nullopt;
  bool is_folder = fs::is_directory(status);
  PartEntry entry;
  // A file "x.zip" gets the name "x". A folder called "x.zip" is not taken for an archive: it
  // falls to the next branch and keeps its whole name.
  if (has_zip_extension(entry_name) && !is_folder) {
    entry.name = entry_name.substr(0, entry_name.size() - 4);
    entry.is_zip = true;
  } else if (is_folder) {
    entry.name = entry_name;
  } else {
    return std::nullopt;
  }
  auto parsed = parse_part_name(entry.name);
  if (!parsed) return std::nullopt;
  entry.export_name = std::move(parsed->export_name);
  entry.number = parsed->number;
  entry.path = std::move(path);
  return entry;
}

// Steps A and B: the part entries, one per number, or why there are none.
struct ChosenParts {
  std::vector<PartEntry> entries;  // ascending number
  std::vector<std::string> notes;
};

// The first check that fails is the answer: no parts, more than one export name, a number held
// twice, number zero, then gaps. Gaps are reported together, a repeated number for the lowest such
// number alone.
std::variant<ChosenParts, PartsError> choose_parts(const fs::path& folder) {
  auto names = list_names(folder);
  if (!names) return NoParts{};
  std::vector<PartEntry> found;
  for (const auto& name : *names) {
    if (auto entry = part_entry(folder, name)) found.push_back(std::move(*entry));
  }
  if (found.empty()) return NoParts{};

  std::set<std::string> exports;
  for (const auto& entry : found) exports.insert(entry.export_name);
  if (exports.size() > 1) return MoreThanOneExport{{exports.begin(), exports.end()}};

  // The ordered map yields ascending numbers, which the zero test on the first entry and the gap
  // walk rely on.
  std::map<uint32_t, std::vector<PartEntry>> groups;
  for (auto& entry : found) groups[entry.number].push_back(std::move(entry));

  ChosenParts chosen;
  for (auto& [number, group] : groups) {
    if (group.size() == 1) {
      chosen.entries.push_back(std::move(group[0]));
      continue;
    }
    // One folder and one ZIP of the same name count as one part, and the folder wins with a note.
    // Two ZIPs, two folders, differing names or three entries for one number are an error, since
    // nothing here tells which to use.
    if (group.size() == 2 && group[0].is_zip != group[1].is_zip && group[0].name == group[1].name) {
      PartEntry& folder_entry = group[0].is_zip ? group[1] : group[0];
      chosen.notes.push_back(fill("Part {} is both a folder and a zip; using the folder {}/.", number,
                                  folder_entry.name));
      chosen.entries.push_back(std::move(folder_entry));
      continue;
    }
    RepeatedNumber repeated{number, {}};
    for (const auto& entry : group) repeated.names.push_back(display_name(entry.name, entry.is_zip));
    return repeated;
  }

  // found was not empty and each group either added one entry or returned, so front() exists.
  if (chosen.entries.front().number == 0) return NumberedZero{chosen.entries.front().name};

  MissingNumbers missing;
  // expected is the lowest number not yet accounted for. Parts 2 and 5 give: 2 > 1 adds the run 1
  // to 1, expected becomes 3, then 5 > 3 adds the run 3 to 4. Numbers missing after the highest
  // part go unnoticed.
  uint32_t expected = 1;
  for (const auto& entry : chosen.entries) {
    if (entry.number > expected) missing.runs.push_back({expected, entry.number - 1});
    // Adding one to UINT32_MAX would wrap to 0; as the highest key it is also the final entry, so
    // stopping skips nothing.
    if (entry.number == UINT32_MAX) break;  // the last possible number
    expected = entry.number + 1;
  }
  if (!missing.runs.empty()) return missing;
  return chosen;
}

// ---- Reading a ZIP part ----

// Whether no piece between slashes is empty, "." or "..". Walked in place:
// a part of many entries would otherwise build a list for every name.
bool has_plain_pieces(std::string_view name) {
  // "a/b" passes; "a//b" fails on its empty middle piece and "a/../b" on "..". A trailing slash
  // would leave an empty last piece, so the caller strips it first.
  for (size_t start = 0;;) {
    size_t slash = name.find('/', start);
    const size_t length = slash == std::string_view::npos ? std::string_view::npos : slash - start;
    std::string_view piece = name.substr(start, length);
    if (piece.empty() || piece == "." || piece == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

std::string_view without_trailing_slashes(std::string_view name) {
  while (name.ends_with('/')) name.remove_suffix(1);
  return name;
}

// Turns down names that could point outside the folder they are joined to or be read differently
// on another system: backslashes, NUL bytes, a leading slash, a drive prefix such as "C:", and
// empty or dot pieces. ZIP folder entries end in a slash, hence the trimming before the piece
// check.
bool is_safe_entry_name(std::string_view name) {
  if (name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
  if (name.starts_with('/')) return false;
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    return false;
  }
  std::string_view trimmed = without_trailing_slashes(name);
  if (trimmed.empty()) return false;
  return has_plain_pieces(trimmed);
}

// Matching is case-sensitive and looks at the top folder: "images/a.png" is indexed,
// "docs/images/a.png" and a bare "images" are not. A file that fails this test is counted as left
// out, not refused.
bool is_indexed_name(std::string_view key) {
  if (key == "import.json" || key == "notice-acceptance.json") return true;
  size_t slash = key.find('/');
  if (slash == std::string_view::npos) return false;
  std::string_view top = key.substr(0, slash);
  return top == "images" || top == "files";
}

struct ZipIndexResult {
  std::shared_ptr<ZipIndex> entries = std::make_shared<ZipIndex>();
  uint64_t left_out = 0;
};

Error refusal(std::string message) { return Error(ErrorKind::InvalidData, std::move(message)); }

// Examines every entry through the directory and its local header only, in
// directory order; the first refusal is the error.
Result<ZipIndexResult> index_zip(const ZipArchive& archive) {
  ZipIndexResult result;
  const auto bad_header = archive.first_bad_local_header();
  for (uint64_t index = 0; index < archive.entry_count(); ++index) {
    // Compared inside the loop, not before it, so that a refusal of an earlier entry is reported
    // ahead of a damaged header further on.
    if (bad_header && bad_header->first == index) {
      return refusal(fill("the zip is damaged ({})", bad_header->second.message()));
    }
    auto entry = archive.entry(index);
    if (!entry) return refusal(fill("the zip is damaged ({})", entry.error().message()));
    const std::string& name = entry->name;
    // The name, link and encryption checks come before the folder and left-out exits, so one bad
    // entry refuses the whole ZIP even if it would not have been indexed.
    if (!is_safe_entry_name(name)) return refusal(fill("'{}' is not a safe relative path; the zip is refused", name));
    bool has_mode = entry->external_attributes != 0 && entry->host_system == 3;  // 3: made on Unix
    // The upper 16 bits hold the Unix mode, and 0xF000 masks its file type. Attributes of
    // 0xA1FF0000 shift to 0xA1FF and mask to 0xA000, a symbolic link; 0x81A40000 gives 0x8000, a
    // regular file.
    if (has_mode && ((entry->external_attributes >> 16) & 0xF000) == 0xA000) {
      return refusal(fill("'{}' is a link; only plain files are accepted; the zip is refused", name));
    }
    if (entry->encrypted) return refusal(fill("'{}' is encrypted; the zip is refused", name));
    if (name.ends_with('/')) continue;
    std::string key(without_trailing_slashes(name));
    if (!is_indexed_name(key)) {
      ++result.left_out;
      continue;
    }
    // emplace leaves an existing key alone and answers false, which reveals the duplicate. Repeats
    // among left-out names do not get this far.
    if (!result.entries->emplace(key, ZipEntry{index, entry->size}).second) {
      return refusal(fill("'{}' is in the zip twice; the zip is refused", key));
    }
  }
  return result;
}

// Lossy text of a path's file name (empty when it has none).
std::string file_name_text(const fs::path& path) { return lossy_utf8(path.filename().native()); }

// mark_part dereferences set before it decides whether to keep it, so a reader must fill it even
// when it refuses the part.
struct ReadPart {
  std::optional<ImportSet> set;
  std::vector<SetProblem> problems;
};

// Opens the archive once, indexes it, loads import.json through that index, then hands both
// archive and index to the set. A failure along the way ends in refuse with a single problem.
ReadPart read_zip_part(const fs::path& path) {
  const std::string label = file_name_text(path);
  fs::path parent = path.parent_path();
  ReadPart read;
  read.set.emplace(parent.empty() ? fs::path(".") : parent, true);
  // The problem's file is the ZIP's own name, by which mark_part recognises a refusal; another
  // label here would let the unread set through. read is moved from, so the caller has to return
  // at once.
  auto refuse = [&](std::string message) {
    read.problems.emplace_back(label, std::nullopt, "file", std::move(message));
    return std::move(read);
  };

  auto archive = ZipArchive::open(path.string());
  if (!archive) return refuse(fill("not a readable zip ({})", archive.error().message()));
  auto index = index_zip(*archive);
  if (!index) return refuse(index.error().message());
  std::shared_ptr<ZipIndex> entries = std::move(index->entries);
  const uint64_t left_out = index->left_out;
  auto import_entry = entries->find("import.json");
  if (import_entry == entries->end()) return refuse("import.json is not at the top of the zip");

  // From the directory just read: the file is not opened and read again.
  auto read_entry = read_zip_import_json(ImportSet(read.set->folder, true), *archive, import_entry->second.index,
                                         "import.json");
  if (!read_entry) return refuse(fill("the zip is damaged ({})", read_entry.error().message()));
  LoadedSet loaded = std::move(*read_entry);
  // Replaces the provisional set, so the source and the note have to be added after this line.
  // import.json has been read by now, which lets the archive be moved into the ZipPart.
  read.set = std::move(loaded.set);
  // Every later reader of the part goes through the directory read here.
  read.set->source = FileSource::zip(std::make_shared<const ZipPart>(path.string(), std::move(*archive)), entries);
  read.problems = std::move(loaded.problems);
  if (left_out > 0) {
    read.set->notes.push_back(
        fill("{}: {} file(s) outside import.json, images/ and files/ were left out", label, left_out));
  }
  return read;
}

// ---- Reading a folder part ----

// An extracted part is third-party content: a link in it could make the
// upload send a file from elsewhere on disk, so every link is a problem.
void refuse_links(const fs::path& folder, const std::string& label, std::vector<SetProblem>& problems) {
  std::error_code ec;
  // With these options directory links are not followed: a linked folder is listed as one link and
  // its contents are not walked.
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
  if (ec) return;
  std::vector<std::string> links;
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code type_ec;
    if (it->is_symlink(type_ec)) links.push_back(it->path().lexically_relative(folder).generic_string());
  }
  std::sort(links.begin(), links.end());
  for (const auto& link : links) {
    problems.emplace_back(label, std::nullopt, "file",
                          fill("'{}' is a link; only plain files are accepted", link));
  }
}

// Link problems carry the folder's own name but do not cost the part its set, because mark_part
// withholds sets from ZIP parts alone.
ReadPart read_folder_part(const fs::path& path) {
  // An extracted download is no set this application built: no links file.
  auto loaded = load_set(path, {});
  ReadPart read{std::move(loaded.set), std::move(loaded.problems)};
  refuse_links(path, file_name_text(path), read.problems);
  return read;
}

// ---- Marking a part ----

void mark_part(JobPart& part, ReadPart read) {
  // A problem filed under the part's own file or folder name concerns the whole part and keeps
  // that name. Others gain the prefix: in part "x", "import.json" becomes "x/import.json", and a
  // name already starting with "x/" stays as it is.
  const std::string own_label = file_name_text(part.path);
  const std::string prefix = part.name + "/";
  read.set->part_name = part.name;
  for (auto& [section, label] : read.set->labels) label = prefix + label;
  bool refused = false;
  for (auto& problem : read.problems) {
    if (problem.file == own_label) {
      refused = true;
    } else if (!problem.file.starts_with(prefix)) {
      problem.file = prefix + problem.file;
    }
  }
  part.problems = std::move(read.problems);
  // A refused ZIP keeps its problems but gets no set, which takes it out of bundle resolution, the
  // duplicate search and validation.
  if (part.is_zip && refused) return;
  part.set = std::move(read.set);
}

// ---- Across the parts ----

std::string text_or_empty(const Json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A resources or bundles row's (source, source_id) pair; a source_id that
// is not text counts as the empty text.
ItemPair row_key(const SetRow& row) {
  return {name_values_source(row.values), text_or_empty(row.values, "source_id")};
}

// Both sections share one space of (source, source_id) pairs, so a bundle can list another bundle,
// and a resource can clash with a bundle.
constexpr std::array<std::string_view, 2> ITEM_SECTIONS = {"resources", "bundles"};

// Keeps the rows whose source_id text is not left out; answers how many went.
size_t drop_rows_of(std::vector<SetRow>& rows, const std::set<std::string>& left_out) {
  size_t before = rows.size();
  std::erase_if(rows, [&](const SetRow& row) { return left_out.count(text_or_empty(row.values, "source_id")) > 0; });
  return before - rows.size();
}

// The items of the other parts, which only the bundles of the part at
// `index` ever look up: none are gathered for a part without bundles.
OtherParts items_elsewhere(const std::vector<JobPart>& parts, size_t index) {
  // The part at index must have a set; it is dereferenced untested.
  if (parts[index].set->rows("bundles").empty()) return {};
  return find_item_part(parts, index);
}

// A bundle stays whole, loses the items found in no part, or is left out when fewer than two would
// remain. With c missing from a, b and c, kept is 2: the bundle goes on with a and b and the
// marker value "c". With b missing from a and b, kept is 1 and the bundle is left out.
void resolve_one_part(std::vector<JobPart>& parts, size_t index, std::vector<std::string>& notes) {
  ImportSet& set = *parts[index].set;
  if (set.rows("bundles").empty()) return;  // nothing to resolve
  // Gathered afresh for each part, because bundles dropped from earlier parts no longer count as
  // present.
  OtherParts others = find_item_part(parts, index);
  ItemPairSet here;
  for (auto section : ITEM_SECTIONS) {
    for (const auto& row : set.rows(section)) here.insert(row_key(row));
  }
  const std::string label = section_label(set.labels, "bundles");

  std::set<std::string> left_out;
  std::vector<SetRow> kept_rows;
  for (auto& row : set.rows("bundles")) {
    Json items = Json::array();
    if (auto it = row.values.find("bundle_items"); it != row.values.end() && it->is_array()) items = *it;
    Json kept = Json::array();
    for (const auto& item : items) {
      std::string source = text_or_empty(item, "source");
      std::string source_id = text_or_empty(item, "source_id");
      ItemPair key{source, source_id};
      // An item with a blank source or source_id cannot be looked up, so it is kept rather than
      // called missing.
      if (source.empty() || source_id.empty() || here.count(key) > 0 || others.count(key) > 0) kept.push_back(item);
    }
    std::vector<std::string> missing;
    for (const auto& item : items) {
      if (std::find(kept.begin(), kept.end(), item) == kept.end()) missing.push_back(text_or_empty(item, "source_id"));
    }
    std::string source_id = text_or_empty(row.values, "source_id");
    // A bundle that lists a single item passes unchanged even if that item is missing: it was
    // below two items from the start.
    if (missing.empty() || items.size() == 1) {
      kept_rows.push_back(std::move(row));
    } else if (kept.size() < 2) {
      left_out.insert(source_id);
      notes.push_back(fill("{} row {} [bundle_items]: bundle {} left out: only {} of its {} items are in this export "
                           "(not in it: {}), and a bundle needs {}. Make it in Lessonfair after the upload.",
                           label, row.row, source_id, kept.size(), items.size(), join_texts(missing, ", "), 2));
    } else {
      // An existing bundle_items_missing entry is filtered out first, so the row ends with one
      // marker that matches the current list.
      Json name_values = Json::array();
      if (auto it = row.values.find("name_values"); it != row.values.end() && it->is_array()) {
        for (const auto& entry : *it) {
          if (!(entry.is_object() && entry.contains("name") && entry["name"] == "bundle_items_missing")) {
            name_values.push_back(entry);
          }
        }
      }
      Json marker = Json::object();
      marker["name"] = "bundle_items_missing";
      marker["value"] = join_texts(missing, ", ");
      name_values.push_back(std::move(marker));
      row.values["bundle_items"] = std::move(kept);
      row.values["name_values"] = std::move(name_values);
      notes.push_back(fill("{} row {} [bundle_items]: bundle {} is uploaded without {} item(s) that are not in this "
                           "export ({}); add them to the bundle in Lessonfair once they are there.",
                           label, row.row, source_id, missing.size(), join_texts(missing, ", ")));
      kept_rows.push_back(std::move(row));
    }
  }
  // Kept rows were moved out of the old list, so it must be replaced before the section is read
  // again.
  set.rows("bundles") = std::move(kept_rows);

  if (left_out.empty()) return;
  if (size_t n = drop_rows_of(set.rows("reviews"), left_out); n > 0) {
    notes.push_back(
        fill("{}: {} review(s) of left-out bundles are not uploaded", section_label(set.labels, "reviews"), n));
  }
  if (size_t n = drop_rows_of(set.rows("q-and-a"), left_out); n > 0) {
    notes.push_back(
        fill("{}: {} question(s) of left-out bundles are not uploaded", section_label(set.labels, "q-and-a"), n));
  }
}

// Items that an earlier part already holds, as problems of the later part,
// one list a part. Reads the parts only.
std::vector<std::vector<SetProblem>> items_in_two_parts(const std::vector<JobPart>& parts) {
  std::vector<std::vector<SetProblem>> found(parts.size());
  size_t rows = 0;
  for (const auto& part : parts) {
    if (!part.set) continue;
    for (auto section : ITEM_SECTIONS) rows += part.set->rows(section).size();
  }
  std::unordered_map<ItemPair, size_t, ItemPairHash> first_part;  // the index of the part
  first_part.reserve(rows);
  for (size_t index = 0; index < parts.size(); ++index) {
    const JobPart& part = parts[index];
    if (!part.set) continue;
    for (auto section : ITEM_SECTIONS) {
      for (const auto& row : part.set->rows(section)) {
        auto id = row.values.find("source_id");
        // Without a source_id text there is nothing to compare, so two rows with blank ones are
        // not duplicates.
        if (id == row.values.end() || !id->is_string()) continue;
        const std::string& source_id = id->get_ref<const std::string&>();
        if (source_id.empty()) continue;
        std::string source = name_values_source(row.values);
        // try_emplace keeps the first holder: an item in parts 1, 2 and 3 gives one problem for
        // part 2 and one for part 3, both naming part 1. Repeats within one part are skipped here.
        auto [it, inserted] = first_part.try_emplace(ItemPair{source, source_id}, index);
        if (inserted || parts[it->second].name == part.name) continue;
        found[index].emplace_back(section_label(part.set->labels, section), row.row, "source_id",
                                  fill("duplicate source '{}' source_id '{}' (also in {})", source, source_id,
                                       parts[it->second].name));
      }
    }
  }
  return found;
}

void append(std::vector<SetProblem>& problems, std::vector<SetProblem>& more) {
  problems.insert(problems.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

}  // namespace

const Pattern& part_name_pattern() {
  static const Pattern pattern = Pattern::compile(PART_NAME_PATTERN).value();
  return pattern;
}

std::optional<PartName> parse_part_name(std::string_view candidate) {
  auto match = part_name_pattern().find(candidate);
  if (!match) return std::nullopt;
  auto digits = match->group("number");
  uint64_t number = 0;
  // number is at most UINT32_MAX before each step, so ten times it plus nine fits in 64 bits.
  // "4294967295" passes and "4294967296" is turned down at its last digit. The subtraction relies
  // on the pattern admitting just 0 to 9 here.
  for (char digit : *digits) {
    number = number * 10 + static_cast<uint64_t>(digit - '0');
    if (number > UINT32_MAX) return std::nullopt;
  }
  return PartName{std::string(*match->group("export")), static_cast<uint32_t>(number)};
}

// "earlier" and "later" are relative to index. The answer is a snapshot of the sets, so it has to
// be built again once bundles have been dropped.
OtherParts find_item_part(const std::vector<JobPart>& parts, size_t index) {
  OtherParts other_parts;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i == index || !parts[i].set) continue;
    for (auto section : ITEM_SECTIONS) {
      for (const auto& row : parts[i].set->rows(section)) {
        other_parts.emplace(row_key(row),
                            PartItemPlace{std::string(section), i < index ? "earlier" : "later", parts[i].name});
      }
    }
  }
  return other_parts;
}

// Changes the sets in place. All parts must be loaded before the call, or an item in an unread
// part would look missing.
std::vector<std::string> resolve_part_bundles(std::vector<JobPart>& parts) {
  std::vector<std::string> notes;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].set) resolve_one_part(parts, i, notes);
  }
  return notes;
}

std::variant<ExportParts, PartsError> read_export_parts(const fs::path& folder) {
  auto chosen = choose_parts(folder);
  if (auto* error = std::get_if<PartsError>(&chosen)) return std::move(*error);
  auto& [entries, notes] = std::get<ChosenParts>(chosen);
  ExportParts result;
  result.notes = std::move(notes);
  for (const auto& entry : entries) {
    // This reference holds until the next emplace_back, which may move the vector's storage, so
    // one part is finished before the next begins.
    JobPart& part = result.parts.emplace_back();
    part.name = entry.name;
    part.path = entry.path;
    part.number = entry.number;
    part.is_zip = entry.is_zip;
    mark_part(part, part.is_zip ? read_zip_part(part.path) : read_folder_part(part.path));
  }

  // Runs before the duplicate search and validation so that both see the trimmed bundles.
  auto bundle_notes = resolve_part_bundles(result.parts);
  result.notes.insert(result.notes.end(), bundle_notes.begin(), bundle_notes.end());

  // Each part's findings: its rules, then the items an earlier part holds.
  auto repeated = items_in_two_parts(result.parts);
  for (size_t i = 0; i < result.parts.size(); ++i) {
    JobPart& part = result.parts[i];
    if (part.set) {
      auto found = validate_set(*part.set, {}, items_elsewhere(result.parts, i));
      append(part.problems, found);
    }
    append(part.problems, repeated[i]);
  }
  return result;
}

}  // namespace lf
