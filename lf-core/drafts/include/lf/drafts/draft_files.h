// The teacher's files that a draft names, as the set build and the picture
// command reach them. A relative path is joined onto the draft's root and
// never climbs above it ("a/../../b" stays inside, as "b"); an absolute
// path is used as it is, since the file dialog hands over files from
// anywhere. Only plain files are read: a pipe, socket or device under a
// picture's name would block the reader or never end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "lf/base/result.h"

namespace lf {

// The file `path` names: unchanged when absolute, `root` for ".", else
// `root` with each "/"-separated piece added, ".." taking back the piece
// before it and nothing once at the root.
std::filesystem::path join_draft_path(const std::filesystem::path& root, std::string_view path);

// An open plain file, closed when the object goes.
class PlainFile {
 public:
  // Opens without waiting (O_NONBLOCK, so a pipe cannot hold the caller)
  // and checks that it is a plain file before anything is read. A folder
  // answers the system's "Is a directory"; any other kind "not a plain file".
  static Result<PlainFile> open(const std::filesystem::path& path);

  int fd() const { return fd_; }
  uint64_t size() const { return size_; }

  PlainFile(PlainFile&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }
  PlainFile& operator=(PlainFile&&) = delete;
  PlainFile(const PlainFile&) = delete;
  PlainFile& operator=(const PlainFile&) = delete;
  ~PlainFile();

 private:
  PlainFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  int fd_;
  uint64_t size_;
};

// The size of the plain file at `path` (links followed), with the same
// refusals as PlainFile::open but without opening it.
Result<uint64_t> plain_file_size(const std::filesystem::path& path);

// The SHA-512 of a plain file as 128 lower-case hex digits.
Result<std::string> plain_file_sha512(const std::filesystem::path& path);

}  // namespace lf
