#include "lf/drafts/sold_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "lf/drafts/folder_listing.h"
#include "lf/drafts/paths.h"

namespace lf {

namespace {

namespace fs = std::filesystem;

constexpr int MAX_SOLD_FILE_DEPTH = 8;

bool is_passed_over(std::string_view name) {
  return name.starts_with(".") || name.starts_with("~$") || name == "__MACOSX";
}

template <size_t N>
bool holds(const std::array<std::string_view, N>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The folder's entries sorted by the bytes of their names; none when it
// cannot be listed, and entries that cannot be read left out.
std::vector<fs::path> sorted_entries(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) entries.push_back(it->path());
  std::sort(entries.begin(), entries.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
  return entries;
}

void collect_below(const fs::path& folder, std::vector<SoldFile>& found, int depth, FolderWalk& walk) {
  if (depth > MAX_SOLD_FILE_DEPTH) return;
  for (const fs::path& entry : sorted_entries(folder)) {
    if (is_passed_over(entry.filename().native())) continue;
    struct stat info {};
    if (::stat(entry.c_str(), &info) != 0) continue;  // follows links
    if (S_ISDIR(info.st_mode)) {
      const FolderId id{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
      if (walk.enter(id)) collect_below(entry, found, depth + 1, walk);
    } else if (S_ISREG(info.st_mode) && is_sold_file_name(entry.native())) {
      const int64_t seconds = info.st_mtim.tv_sec < 0 ? 0 : static_cast<int64_t>(info.st_mtim.tv_sec);
      found.push_back({entry, static_cast<uint64_t>(info.st_size), seconds});
    }
  }
}

}  // namespace

bool is_sold_file_name(std::string_view path) {
  auto extension = lowercase_extension(path);
  return extension && (holds(PREFERRED_SOLD_EXTENSIONS, *extension) || holds(OTHER_SOLD_EXTENSIONS, *extension));
}

void collect_sold_files(const fs::path& folder, std::vector<SoldFile>& found, int depth) {
  // Each folder is walked once, so links that lead back up or round in a
  // loop add its files once.
  FolderWalk walk;
  if (auto id = folder_id(folder)) walk.enter(*id);
  collect_below(folder, found, depth, walk);
}

}  // namespace lf
