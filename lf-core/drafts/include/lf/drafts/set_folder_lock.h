// One writer at a time in a set folder. Every write into a set folder (the
// draft file, the built set, the reviews file) holds its lock: an advisory
// flock on a lock file inside the folder, taken afresh for each call, so
// two saves that overlap never interleave and each lands whole before the
// next begins. Threads of one process wait for each other as other
// processes do (each holder opens the file itself), and the system lets go
// of a lock whose process ended. Readers take no lock: writers replace
// files whole, by rename.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "lf/base/result.h"

namespace lf {

inline constexpr std::string_view SET_FOLDER_LOCK_FILE = ".lessonfair-uploader-lock";

class SetFolderLock {
 public:
  // Waits until this caller is the set folder's only writer. The folder
  // must exist; the lock file is made when missing. The error is the
  // system's. Not re-entrant: a holder that asks again for the same folder
  // (save_folder_draft takes the lock itself) waits for ever.
  static Result<SetFolderLock> acquire(const std::filesystem::path& set_folder);

  // A short note the writers keep in the lock file (the draft file keeps
  // there when the last save that landed began); empty when there is none
  // or it cannot be read. Setting it is best effort.
  std::string note() const;
  void set_note(std::string_view text) const;

  SetFolderLock(SetFolderLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  SetFolderLock& operator=(SetFolderLock&& other) noexcept;
  SetFolderLock(const SetFolderLock&) = delete;
  SetFolderLock& operator=(const SetFolderLock&) = delete;
  ~SetFolderLock();

 private:
  explicit SetFolderLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace lf
