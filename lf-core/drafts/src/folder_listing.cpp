/*
 * Lists folders from disk and keeps the listings, so that later questions about the same folders
 * need no second read. A listing holds files and subfolders apart, each sorted by name, with links
 * followed to what they point at. FolderListings stores them by folder path, and both the
 * recursive walk and the file test draw on that store. The walk hands out pointers into stored
 * listings, so those must stay in place and outlive the pointers.
 */
#include "lf/drafts/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "lf/sets/loader.h"

namespace lf {

namespace {

namespace fs = std::filesystem;

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Times before 1970 become 0, so a modified time is not negative.
int64_t whole_seconds(const struct stat& info) { return info.st_mtim.tv_sec < 0 ? 0 : info.st_mtim.tv_sec; }

// An inode number is unique only within one device, so both are needed to recognise a folder
// reached by two paths.
FolderId id_of(const struct stat& info) {
  return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

// Entries of one folder: their paths differ in the names alone.
bool by_name(const DiskEntry& a, const DiskEntry& b) { return a.path < b.path; }

// A folder's path without trailing "/": the map key of its listing, so
// that "/r/" and the "/r" before a file's name meet.
std::string_view without_trailing_slash(std::string_view folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  return folder;
}

std::pmr::string entry_path(std::string_view folder, std::string_view name, std::pmr::memory_resource* memory) {
  const std::string_view parent = without_trailing_slash(folder);
  std::pmr::string path(memory);
  path.reserve(parent.size() + 1 + name.size());
  path += parent;
  // The root already ends in "/": "/" and "a" make "/a", not "//a".
  if (parent != "/") path += '/';
  path += name;
  return path;
}

// Negative, zero or positive as `a` sorts before, with or after `b`,
// compared name by name.
int compare_by_names(std::string_view a, std::string_view b) {
  // Plain byte order would put "/r/a b/x" before "/r/a/x", because a space sorts before "/". Here
  // "a" is compared with "a b" first, so the files of "a" come first.
  size_t i = 0;
  size_t j = 0;
  for (;;) {
    while (i < a.size() && a[i] == '/') ++i;
    while (j < b.size() && b[j] == '/') ++j;
    // The path that runs out first sorts first: "/r/a" against "/r/a/b" gives 0 - 1 = -1, and two
    // that end together give 0.
    if (i == a.size() || j == b.size()) return (i == a.size() ? 0 : 1) - (j == b.size() ? 0 : 1);
    const size_t a_end = std::min(a.find('/', i), a.size());
    const size_t b_end = std::min(b.find('/', j), b.size());
    if (int order = a.substr(i, a_end - i).compare(b.substr(j, b_end - j)); order != 0) return order;
    i = a_end;
    j = b_end;
  }
}

}  // namespace

std::string_view DiskEntry::name() const {
  const std::string_view text = path;
  // Without a "/", rfind gives npos, and npos + 1 wraps to 0, so the whole text is the name.
  return text.substr(text.rfind('/') + 1);
}

FolderEntries list_entries(std::string_view folder, std::pmr::memory_resource* memory) {
  FolderEntries out{std::pmr::vector<DiskEntry>(memory), std::pmr::vector<DiskEntry>(memory)};
  std::unique_ptr<DIR, DirCloser> dir(::opendir(std::string(folder).c_str()));
  if (!dir) return out;
  // The descriptor belongs to the open stream, which closes it. Looking names up through it avoids
  // building a path for each entry.
  const int fd = ::dirfd(dir.get());
  while (const dirent* item = ::readdir(dir.get())) {
    const std::string_view name = item->d_name;
    if (name == "." || name == ".." || is_ignored_name(name)) continue;
    struct stat info {};
    // A link to nothing, or an entry removed since it was read, is passed over.
    if (::fstatat(fd, item->d_name, &info, 0) != 0) continue;  // follows links
    if (S_ISDIR(info.st_mode)) {
      out.folders.push_back({entry_path(folder, name, memory), 0, 0, id_of(info)});
    } else if (S_ISREG(info.st_mode)) {
      out.files.push_back(
          {entry_path(folder, name, memory), static_cast<uint64_t>(info.st_size), whole_seconds(info), id_of(info)});
    }
  }
  // names_file searches the files by halves, so this order is a requirement and not only for
  // display.
  std::sort(out.files.begin(), out.files.end(), by_name);
  std::sort(out.folders.begin(), out.folders.end(), by_name);
  return out;
}

std::optional<FolderId> folder_id(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return id_of(info);
}

bool names_regular_file(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Reads a folder on the first request and answers from the store afterwards. A folder that cannot
// be opened is stored as empty, and later changes on disk do not show.
const FolderEntries& FolderListings::entries(std::string_view folder) {
  const std::string_view key = without_trailing_slash(folder);
  auto found = listed_.find(key);
  if (found != listed_.end()) return found->second;
  return listed_.emplace(std::string(key), list_entries(folder, &memory_)).first->second;
}

bool FolderListings::names_file(const std::string& path) const {
  const std::string_view text = path;
  const size_t slash = text.rfind('/');
  const std::string_view name = text.substr(slash + 1);
  if (slash == std::string_view::npos || name.empty() || name == "." || name == "..") return names_regular_file(path);
  // For a file directly in "/", the slash is at 0; taking one character keeps "/" as the folder
  // where zero would leave an empty key.
  auto folder = listed_.find(without_trailing_slash(text.substr(0, slash == 0 ? 1 : slash)));
  if (folder == listed_.end()) return names_regular_file(path);
  const auto& files = folder->second.files;
  auto at = std::lower_bound(files.begin(), files.end(), name,
                             [](const DiskEntry& entry, std::string_view wanted) { return entry.name() < wanted; });
  if (at != files.end() && at->name() == name) return true;
  // Left out of the listing is not missing: an ignored name is there on disk.
  return is_ignored_name(name) && names_regular_file(path);
}

namespace {

void list_files_below(FolderListings& listings, const DiskEntry& folder, std::vector<const DiskEntry*>& out,
                      FolderWalk& walk, int depth) {
  // The walk refuses a folder it has already entered, which ends loops made by links; the depth
  // limit bounds the recursion as well.
  if (depth > MAX_WALK_DEPTH || !walk.enter(folder.id)) return;
  const FolderEntries& entries = listings.entries(folder.path);
  for (const DiskEntry& file : entries.files) out.push_back(&file);
  for (const DiskEntry& sub : entries.folders) list_files_below(listings, sub, out, walk, depth + 1);
}

}  // namespace

void list_files_recursive(FolderListings& listings, const DiskEntry& folder, std::vector<const DiskEntry*>& out,
                          FolderWalk& walk) {
  list_files_below(listings, folder, out, walk, 0);
}

const DiskEntry* newest_file(const std::vector<const DiskEntry*>& files) {
  const DiskEntry* newest = nullptr;
  for (const DiskEntry* file : files) {
    // Times are whole seconds, so ties are common. The path order settles them, and the result
    // does not depend on the order of the input. An empty list gives null.
    if (newest == nullptr || file->modified > newest->modified ||
        (file->modified == newest->modified && compare_by_names(file->path, newest->path) < 0)) {
      newest = file;
    }
  }
  return newest;
}

}  // namespace lf
