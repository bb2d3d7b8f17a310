// Listing the teacher's folders for the folder scan. Each entry comes with
// the attributes the scan needs, read once with links followed. Only
// folders and regular files are entries: a pipe, socket or device under a
// file's name is left out, so no later read can block on it.
//
// A walk down a tree remembers the folders it entered by device and inode
// and never enters one twice, so a link to an ancestor or a loop of links
// is read once; it stops MAX_WALK_DEPTH levels below where it began.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory_resource>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lf {

inline constexpr int MAX_WALK_DEPTH = 32;

// Which folder an entry is, whatever path reached it.
struct FolderId {
  uint64_t device = 0;
  uint64_t inode = 0;

  friend auto operator<=>(const FolderId&, const FolderId&) = default;
};

// One entry of a listing: for a file its length and its modification time
// in whole Unix seconds (0 before 1970), for a folder its id. The path is
// plain text (the folder's path, "/" and the name): a scan makes tens of
// thousands, and std::filesystem::path splits each into components.
struct DiskEntry {
  std::pmr::string path;
  uint64_t size = 0;
  int64_t modified = 0;
  FolderId id;

  // The last component of `path`, as the system gave it.
  std::string_view name() const;
};

struct FolderEntries {
  std::pmr::vector<DiskEntry> files;
  std::pmr::vector<DiskEntry> folders;
};

// The folder's files and sub-folders, each list sorted by the bytes of the
// names. Names that is_ignored_name accepts, entries that cannot be read
// and entries that are neither a folder nor a regular file are left out; a
// folder that cannot be listed has no entries. The entries' memory comes
// from `memory`.
FolderEntries list_entries(std::string_view folder,
                           std::pmr::memory_resource* memory = std::pmr::get_default_resource());

// The id of the folder at `path` (links followed), or none when the path
// names no folder or cannot be examined.
std::optional<FolderId> folder_id(const std::filesystem::path& path);

// True when `path` names a regular file (links followed).
bool names_regular_file(const std::filesystem::path& path);

// The listings of one scan. A scan asks about the same folders several
// times (to tell their roles, then to read them); each is listed once.
class FolderListings {
 public:
  // The entries of `folder`, listed on the first request.
  const FolderEntries& entries(std::string_view folder);

  // names_regular_file, answered from the listing of the file's folder when
  // this scan has listed it.
  bool names_file(const std::string& path) const;

 private:
  // The entries of every listing, freed at once with the listings: a scan
  // makes tens of thousands and keeps them all to its end. Declared before
  // the map, so it outlives the entries the map holds.
  std::pmr::monotonic_buffer_resource memory_;

  // Looks folders up by a view of their path, without a copy.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };

  // Node-based: references handed out stay valid as the map grows.
  std::unordered_map<std::string, FolderEntries, TextHash, std::equal_to<>> listed_;
};

// The folders a walk has entered.
class FolderWalk {
 public:
  FolderWalk() = default;
  // A walk that counts these folders as entered already: the folders above
  // it, which a link back up must not take it into again.
  FolderWalk(std::initializer_list<FolderId> entered) : entered_(entered) {}

  // True the first time for a folder, false every later time.
  bool enter(const FolderId& folder) { return entered_.insert(folder).second; }
  bool entered(const FolderId& folder) const { return entered_.count(folder) != 0; }

 private:
  std::set<FolderId> entered_;
};

// Appends the files of `folder` in their order, then those below each of
// its sub-folders in turn, to `out`. A folder the walk entered before adds
// nothing.
void list_files_recursive(FolderListings& listings, const DiskEntry& folder, std::vector<const DiskEntry*>& out,
                          FolderWalk& walk);

// The entry with the latest modification time; among equal times the one
// whose path sorts first, name by name. None for an empty list.
const DiskEntry* newest_file(const std::vector<const DiskEntry*>& files);

}  // namespace lf
