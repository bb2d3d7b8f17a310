// Reading an import set: one JSON file of format version 1, or the CSV files
// of a CSV set, into an ImportSet with every fault of shape listed as a
// SetProblem. Reading never stops at a bad value: the value is left out of
// its row and reported, so one pass finds everything. None of these fail as
// operations; they only read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lf/base/json.h"
#include "lf/base/result.h"
#include "lf/sets/import_set.h"

namespace lf {

class ZipArchive;

// A set as read, with the problems found while reading it (in the order
// found). The problems are never stored in the set itself.
struct LoadedSet {
  ImportSet set;
  std::vector<SetProblem> problems;
};

// A set's JSON file larger than this is refused unread, and so is a CSV
// file (the text helpers count positions in 32 bits).
inline constexpr uint64_t MAX_SET_JSON_BYTES = 512ull << 20;
inline constexpr uint64_t MAX_SET_CSV_BYTES = 512ull << 20;

// The notice added when a set folder holds "q-and-a.csv", which is not read.
inline constexpr std::string_view QUESTIONS_CSV_NOTICE =
    "q-and-a.csv: not uploaded yet. Questions and answers from a CSV set come in a later release; the JSON "
    "q-and-a list is uploaded today. Nothing else in the set is affected.";

// The name of the file in which a set built by this application maps some
// set-relative names to files elsewhere on disk.
inline constexpr std::string_view LINKS_FILE_NAME = ".lessonfair-uploader-links";

// Reads the bytes of one JSON file named `file_name` into `set` (a new set
// from ImportSet(folder, true)), whose labels become "{file_name} {section}".
LoadedSet read_import_json(ImportSet set, std::string_view file_name, std::string_view bytes);

// Reads the JSON file stored as entry `index` of a ZIP part, named
// `file_name` there, as read_import_json does. An entry whose directory
// record gives more than MAX_SET_JSON_BYTES is refused unread, with the
// problem a set file that large in a folder gets; an entry that cannot be
// read whole (damaged, or longer than its record says) is the error.
Result<LoadedSet> read_zip_import_json(ImportSet set, const ZipArchive& archive, uint64_t index,
                                       std::string_view file_name);

// A JSON value as messages quote it: None, True, False, a string's own text,
// else compact JSON.
std::string value_text(const Json& value);

// Reads the CSV set in `folder`: "stores.csv", "resources.csv" (both
// required), "reviews.csv" and "bundles.csv"; "q-and-a.csv" only adds a notice.
LoadedSet read_csv_set(const std::filesystem::path& folder);

// The pieces of a list cell between "|" signs, empty pieces included.
std::vector<std::string> split_list_cell(std::string_view cell);

// Loads the set in `folder`: its one JSON file, or else its CSV files. The
// links file is honoured only when `folder` lies inside `data_folder`, where
// the application builds its own sets; anywhere else (an extracted download,
// say) it could point a set's names at private files. An empty `data_folder`
// honours no links file.
LoadedSet load_set(const std::filesystem::path& folder, const std::filesystem::path& data_folder);

// The names of the folder's JSON set files, in byte order: plain files (links
// followed) whose names end in ".json" in any case, except ignored names and
// "notice-acceptance.json". An unlistable folder has none.
std::vector<std::string> json_files(const std::filesystem::path& folder);

// True for names of the system or of editors' temporary files: names that
// begin with "." or "~$", "__MACOSX", and "desktop.ini" or "thumbs.db" in any
// case.
bool is_ignored_name(std::string_view name);

}  // namespace lf
