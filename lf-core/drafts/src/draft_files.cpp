/*
 * Reads facts about plain files (size, content hash) and turns a draft's path text into a path on
 * disk. Opening and sizing both pass the stat result through one kind check, so folders, pipes and
 * devices come back as errors from either. PlainFile owns its descriptor: hashing opens one, reads
 * it to the end in pieces, and the destructor closes it.
 */
#include "lf/drafts/draft_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "lf/base/digest.h"

namespace lf {

namespace fs = std::filesystem;

namespace {

// Digests read this much at a time: large enough that the system reads
// ahead well, small enough to stay in the cache.
constexpr size_t DIGEST_PIECE = 1 << 20;

Status plain_file_kind(const struct stat& info) {
  if (S_ISREG(info.st_mode)) return {};
  if (S_ISDIR(info.st_mode)) return Error::from_errno(EISDIR);
  return Error(ErrorKind::InvalidInput, "not a plain file");
}

}  // namespace

// Resolves "." and ".." in the text alone, without asking the disk. With root "/r", "a/../../b"
// pushes "a", pops it, finds nothing to pop for the second "..", then pushes "b", giving "/r/b".
// An absolute path ignores the root and keeps its text.
fs::path join_draft_path(const fs::path& root, std::string_view path) {
  if (!path.empty() && path.front() == '/') return fs::path(path);
  std::vector<std::string_view> pieces;
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view piece = path.substr(at, end - at);
    if (piece == "..") {
      if (!pieces.empty()) pieces.pop_back();
    } else if (!piece.empty() && piece != ".") {
      pieces.push_back(piece);
    }
    at = end + 1;
  }
  fs::path out = root;
  for (std::string_view piece : pieces) out /= fs::path(piece);
  return out;
}

Result<PlainFile> PlainFile::open(const fs::path& path) {
  // O_NONBLOCK keeps the open from waiting on a pipe that has no writer; the kind check below then
  // turns the pipe away.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Error::from_errno(errno);
  PlainFile file(fd, 0);  // closes on every way out
  struct stat info {};
  if (::fstat(fd, &info) != 0) return Error::from_errno(errno);
  LF_RETURN_IF_ERROR(plain_file_kind(info));
  file.size_ = static_cast<uint64_t>(info.st_size);
  return file;
}

PlainFile::~PlainFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<uint64_t> plain_file_size(const fs::path& path) {
  struct stat info {};
  // Unlike opening, this needs no read permission on the file itself.
  if (::stat(path.c_str(), &info) != 0) return Error::from_errno(errno);
  LF_RETURN_IF_ERROR(plain_file_kind(info));
  return static_cast<uint64_t>(info.st_size);
}

Result<std::string> plain_file_sha512(const fs::path& path) {
  auto file = PlainFile::open(path);
  if (!file) return std::move(file).error();
  ::posix_fadvise(file->fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
  Digest digest(Digest::Algorithm::Sha512);
  std::vector<char> buffer(DIGEST_PIECE);
  for (;;) {
    const ssize_t n = ::read(file->fd(), buffer.data(), buffer.size());
    if (n < 0) {
      // A signal arrived before any bytes were read, so nothing is lost by reading again.
      if (errno == EINTR) continue;
      return Error::from_errno(errno);
    }
    if (n == 0) break;
    digest.update(buffer.data(), static_cast<size_t>(n));
  }
  return digest.finish_hex();
}

}  // namespace lf
