#include "lf/drafts/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "lf/sets/loader.h"

namespace lf {

namespace {

namespace fs = std::filesystem;

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

int64_t whole_seconds(const struct stat& info) { return info.st_mtim.tv_sec < 0 ? 0 : info.st_mtim.tv_sec; }

FolderId id_of(const struct stat& info) {
  return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

bool by_name(const DiskEntry& a, const DiskEntry& b) { return a.name() < b.name(); }

// The map key of a folder: its path without trailing "/", so "/r/" and the
// "/r" that a file's parent path gives meet.
std::string listing_key(const fs::path& folder) {
  std::string key = folder.native();
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

}  // namespace

std::string_view DiskEntry::name() const {
  std::string_view text = path.native();
  return text.substr(text.rfind('/') + 1);
}

FolderEntries list_entries(const fs::path& folder) {
  FolderEntries out;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return out;
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
  if (!dir) {
    ::close(fd);
    return out;
  }
  while (const dirent* item = ::readdir(dir.get())) {
    const std::string_view name = item->d_name;
    if (name == "." || name == ".." || is_ignored_name(name)) continue;
    struct stat info {};
    if (::fstatat(fd, item->d_name, &info, 0) != 0) continue;  // follows links
    if (S_ISDIR(info.st_mode)) {
      out.folders.push_back({folder / name, 0, 0, id_of(info)});
    } else if (S_ISREG(info.st_mode)) {
      out.files.push_back({folder / name, static_cast<uint64_t>(info.st_size), whole_seconds(info), id_of(info)});
    }
  }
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

const FolderEntries& FolderListings::entries(const fs::path& folder) {
  std::string key = listing_key(folder);
  auto found = listed_.find(key);
  if (found != listed_.end()) return found->second;
  return listed_.emplace(std::move(key), list_entries(folder)).first->second;
}

bool FolderListings::names_file(const fs::path& path) const {
  const std::string_view text = path.native();
  const std::string_view name = text.substr(text.rfind('/') + 1);
  auto folder = listed_.find(listing_key(path.parent_path()));
  if (name.empty() || name == "." || name == ".." || folder == listed_.end()) return names_regular_file(path);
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
    if (newest == nullptr || file->modified > newest->modified ||
        (file->modified == newest->modified && file->path.compare(newest->path) < 0)) {
      newest = file;
    }
  }
  return newest;
}

}  // namespace lf
