#include "lf/jobs/upload_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <utility>

#include "lf/base/text.h"

namespace lf {

namespace fs = std::filesystem;

namespace {

// The job's folder and every folder a part's progress record lies in (an
// extracted part keeps its own): a plain set of one part folder and the
// whole export must not run at once either.
std::vector<fs::path> record_folders(const UploadJob& job) {
  std::vector<fs::path> folders = {job.folder};
  for (const JobPart& part : job.parts) {
    if (!part.progress_path.empty()) folders.push_back(part.progress_path.parent_path());
  }
  return folders;
}

Error cannot_lock(const fs::path& folder, const std::string& reason) {
  return Error(fill("This upload cannot keep its progress in {} ({}).", folder.string(), reason));
}

std::string system_text(int err) { return Error::from_errno(err).message(); }

}  // namespace

UploadLock::UploadLock(UploadLock&& other) noexcept : fds_(std::exchange(other.fds_, {})) {}

UploadLock& UploadLock::operator=(UploadLock&& other) noexcept {
  if (this != &other) {
    release();
    fds_ = std::exchange(other.fds_, {});
  }
  return *this;
}

UploadLock::~UploadLock() { release(); }

void UploadLock::release() {
  // Closing the file lets go of its lock.
  for (int fd : fds_) ::close(fd);
  fds_.clear();
}

Result<UploadLock> lock_upload(const UploadJob& job) {
  UploadLock held;
  // One lock per file, however its folder was spelled: the first lock of a
  // file would refuse a second one taken through another opening of it.
  std::set<std::pair<dev_t, ino_t>> files;
  for (const fs::path& folder : record_folders(job)) {
    const fs::path path = folder / UPLOAD_LOCK_FILE;
    // Never through a link: the lock file is made here, not where a link
    // in a downloaded folder points.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0) return cannot_lock(folder, system_text(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
      int err = errno;
      ::close(fd);
      return cannot_lock(folder, system_text(err));
    }
    if (!S_ISREG(info.st_mode)) {
      ::close(fd);
      return cannot_lock(folder, fill("{} is not a plain file", UPLOAD_LOCK_FILE));
    }
    if (!files.emplace(info.st_dev, info.st_ino).second) {
      ::close(fd);
      continue;
    }
    held.fds_.push_back(fd);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int err = errno;
      if (err == EWOULDBLOCK) return Error(std::string(FOLDER_BUSY_TEXT));
      return cannot_lock(folder, system_text(err));
    }
  }
  return held;
}

}  // namespace lf
