/*
 * Sorts a folder into one of three kinds, stopping at the first evidence that settles it.
 * classify_folder looks for part names, then for JSON files that count, then for two CSV names, so
 * a folder with both a part and an import.json is Parts.
 */
#include "lf/jobs/folder.h"

#include <system_error>

#include "lf/base/json.h"
#include "lf/base/safe_file.h"
#include "lf/base/unicode.h"
#include "lf/jobs/parts.h"
#include "lf/sets/loader.h"
#include "lf/sets/strict_json.h"

namespace lf {

namespace fs = std::filesystem;

namespace {

// A JSON file larger than this makes the folder a set without being read.
constexpr uintmax_t LARGEST_READ_JSON = 512ull << 20;

bool is_part_entry(const fs::directory_entry& entry) {
  std::string name = entry.path().filename().native();
  if (!is_valid_utf8(name)) return false;
  std::error_code ec;
  fs::file_status status = fs::status(entry.path(), ec);  // links followed
  if (ec) return false;
  std::string candidate;
  // The size test keeps the subtraction from wrapping. ".ZIP" is accepted too, but a directory
  // keeps its whole name, so a folder called "x-part-01.zip" is no part: the pattern must end in
  // digits.
  if (fs::is_regular_file(status) && name.size() >= 4 && to_lower(name.substr(name.size() - 4)) == ".zip") {
    candidate = name.substr(0, name.size() - 4);
  } else if (fs::is_directory(status)) {
    candidate = name;
  } else {
    return false;
  }
  return parse_part_name(candidate).has_value();
}

bool holds_part(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    if (is_part_entry(*it)) return true;
  }
  return false;
}

// A JSON file counts when it is "import.json", too large or unsizable to
// read, or an object with a "format_version" member.
bool json_file_counts(const fs::path& path) {
  if (path.filename() == "import.json") return true;
  std::error_code ec;
  uintmax_t size = fs::file_size(path, ec);
  if (ec || size > LARGEST_READ_JSON) return true;
  // A file that has a size but cannot be read does not count, unlike one whose size cannot be
  // found.
  auto bytes = read_file(path);
  if (!bytes) return false;
  Result<Json> value = parse_strict_json(*bytes);
  return value && value->is_object() && value->contains("format_version");
}

bool exists_in(const fs::path& folder, const char* name) {
  std::error_code ec;
  return fs::exists(folder / name, ec);
}

}  // namespace

FolderKind classify_folder(const fs::path& path) {
  if (holds_part(path)) return FolderKind::Parts;
  for (const auto& name : json_files(path)) {
    if (json_file_counts(path / name)) return FolderKind::Set;
  }
  // A set may consist of CSV files without any JSON, so these names are tried before giving up.
  if (exists_in(path, "resources.csv") || exists_in(path, "stores.csv")) return FolderKind::Set;
  return FolderKind::Nothing;
}

}  // namespace lf
