/*
 * Holds an exclusive flock on a file in the set folder while the object lives, and keeps a short
 * note in that file. One object owns the descriptor; -1 marks one that owns nothing.
 */
#include "lf/drafts/set_folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace lf {

Result<SetFolderLock> SetFolderLock::acquire(const std::filesystem::path& set_folder) {
  const std::filesystem::path file = set_folder / std::string(SET_FOLDER_LOCK_FILE);
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return Error::from_errno(errno);
  SetFolderLock lock(fd);  // closes the file on every way out
  // Waits until the other holder lets go; a signal that breaks the wait just starts it again.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return Error::from_errno(errno);
  }
  return lock;
}

std::string SetFolderLock::note() const {
  char buffer[256];
  // Reads at most 256 bytes; a failed read gives an empty note.
  const ssize_t n = ::pread(fd_, buffer, sizeof buffer, 0);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

void SetFolderLock::set_note(std::string_view text) const {
  // Emptied first, so a shorter note keeps no tail of the old one.
  if (::ftruncate(fd_, 0) != 0) return;
  [[maybe_unused]] ssize_t n = ::pwrite(fd_, text.data(), text.size(), 0);
}

SetFolderLock& SetFolderLock::operator=(SetFolderLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

// Closing the file lets go of the lock.
SetFolderLock::~SetFolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace lf
