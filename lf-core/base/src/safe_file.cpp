/*
 * Reads files whole and writes them, either in place or by replacement. replace_file writes a new
 * file under a random name in the target's folder, flushes it and renames it over the target, so a
 * reader opening the target finds the old contents or the new, not a mix. write_file truncates the
 * target and writes straight into it. read_file can be held to plain files and to a size limit.
 */
#include "lf/base/safe_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "lf/base/text.h"

namespace lf {

namespace {

// Owns one descriptor. A negative number means none, so the result of a failed open can be wrapped
// first and tested afterwards.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { if (fd_ >= 0) ::close(fd_); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and reports a failed close, which can carry a write error.
  Status close() {
    // Cleared before the close, so the destructor cannot close the number again after the system
    // has handed it to another open.
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return Error::from_errno(errno);
    return {};
  }

 private:
  int fd_;
};

// write may take fewer bytes than offered; the loop offers the rest until nothing is left.
Status write_all(int fd, std::string_view contents) {
  while (!contents.empty()) {
    ssize_t n = ::write(fd, contents.data(), contents.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::from_errno(errno);
    }
    contents.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// replace_file needs this order: were the rename to reach the disk before the data, a crash could
// leave the target's name on an incomplete file.
Status write_flush_close(Fd& fd, std::string_view contents) {
  LF_RETURN_IF_ERROR(write_all(fd.get(), contents));
  if (::fsync(fd.get()) != 0) return Error::from_errno(errno);
  return fd.close();
}

}  // namespace

std::string random_name_part() {
  static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  while (out.size() < 6) {
    unsigned char byte = 0;
    if (::getrandom(&byte, 1, 0) != 1) continue;
    // Without the skip, 248 to 255 would map to A to H once more than the other characters get.
    if (byte >= 248) continue;  // 248 = 4 * 62: keeps the draw uniform
    out += ALPHABET[byte % 62];
  }
  return out;
}

Status replace_file(const std::filesystem::path& target, std::string_view contents,
                    std::string_view temp_prefix, ReplaceTrace* trace) {
  std::filesystem::path folder = target.parent_path();
  // A bare name such as "state.json" has an empty parent. The temporary file belongs in the
  // target's own folder because rename cannot cross file systems.
  if (folder.empty()) folder = ".";
  std::filesystem::path temp;
  auto failed = [&](Status error, bool before_move) {
    if (trace != nullptr) *trace = ReplaceTrace{temp, before_move};
    return error;
  };
  int raw = -1;
  // O_EXCL refuses a name already in use, and only that failure draws another name.
  while (raw < 0) {
    temp = folder / (std::string(temp_prefix) + random_name_part());
    raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (raw < 0 && errno != EEXIST) return failed(Error::from_errno(errno), true);
  }
  Fd fd(raw);
  Status written = write_flush_close(fd, contents);
  // Taken before the rename can change `written`: false here means a later failure is the rename's
  // own.
  bool before_move = !written;
  if (written && ::rename(temp.c_str(), target.c_str()) != 0) written = Error::from_errno(errno);
  if (!written) {
    ::unlink(temp.c_str());
    return failed(std::move(written), before_move);
  }
  // Make the rename itself durable.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The target is already replaced by now, so a folder that cannot be opened does not turn the
  // result into a failure.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

Status write_file(const std::filesystem::path& path, std::string_view contents) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) return Error::from_errno(errno);
  LF_RETURN_IF_ERROR(write_all(fd.get(), contents));
  return fd.close();
}

// The shift divides by 1048576 and drops any fraction: 5242880 gives 5.
Error file_too_large(uint64_t max_bytes) {
  return Error(ErrorKind::InvalidInput, fill("the file is larger than {} MiB", max_bytes >> 20));
}

Result<std::string> read_file(const std::filesystem::path& path, ReadLimits limits) {
  // O_NONBLOCK keeps the open itself from waiting on a pipe that is refused below.
  const int flags = O_RDONLY | O_CLOEXEC | (limits.plain_only ? O_NONBLOCK : 0);
  Fd fd(::open(path.c_str(), flags));
  if (fd.get() < 0) return Error::from_errno(errno);
  struct stat info {};
  const bool known = ::fstat(fd.get(), &info) == 0;
  if (limits.plain_only) {
    if (!known) return Error::from_errno(errno);
    if (S_ISDIR(info.st_mode)) return Error::from_errno(EISDIR);
    if (!S_ISREG(info.st_mode)) return Error(ErrorKind::InvalidInput, "not a plain file");
  }
  const uint64_t max_bytes = limits.max_bytes;
  // Only a hint for the reserve and an early refusal. Some files, such as those in /proc, report 0
  // yet have contents, so the loop reads until the end regardless.
  const uint64_t size = known && info.st_size > 0 ? static_cast<uint64_t>(info.st_size) : 0;
  if (max_bytes != 0 && size > max_bytes) return file_too_large(max_bytes);
  std::string out;
  out.reserve(static_cast<size_t>(size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::from_errno(errno);
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
    if (max_bytes != 0 && out.size() > max_bytes) return file_too_large(max_bytes);  // it grew while being read
  }
  return out;
}

}  // namespace lf
