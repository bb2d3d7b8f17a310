// The files a teacher can sell as a product, told by their extension, and
// the walk that finds them in a folder tree (for matching shop products to
// the teacher's own files).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace lf {

// Preferred by the folder scan over the other group; each in a fixed order.
inline constexpr std::array<std::string_view, 2> PREFERRED_SOLD_EXTENSIONS = {"pdf", "zip"};
inline constexpr std::array<std::string_view, 11> OTHER_SOLD_EXTENSIONS = {
    "pptx", "ppt", "docx", "doc", "xlsx", "xls", "pub", "key", "pages", "notebook", "flipchart"};

// True when the path's extension, lower-cased, is one of the 13 above.
bool is_sold_file_name(std::string_view path);

// A file the walk found, with what its one look at the file told: its
// length and its modification time in whole Unix seconds (0 before 1970).
struct SoldFile {
  std::filesystem::path path;
  uint64_t size = 0;
  int64_t modified = 0;
};

// Appends to `found` every plain file with a sold-file extension in
// `folder` and its sub-folders down to 8 levels below it (callers pass
// depth 0): depth first, entries in the byte order of their names, a
// folder walked where its name sorts (links to folders followed, each
// folder walked once however many links lead to it). Names beginning with
// "." or "~$" and "__MACOSX" are passed over, files and folders alike. A
// folder or entry that cannot be read adds nothing. Each entry's
// attributes are read once.
void collect_sold_files(const std::filesystem::path& folder, std::vector<SoldFile>& found, int depth);

}  // namespace lf
