// One upload of a folder at a time, from any window or process: an upload
// holds an exclusive advisory lock (flock) on UPLOAD_LOCK_FILE in every
// folder that keeps a progress record of its job, for its whole run. The
// system lets go of the locks when the process ends, however it ends, so a
// killed upload never leaves its folder locked.
#pragma once

#include <string_view>
#include <vector>

#include "lf/base/result.h"
#include "lf/jobs/upload_job.h"

namespace lf {

inline constexpr std::string_view UPLOAD_LOCK_FILE = ".lfbulk-upload.lock";
inline constexpr std::string_view FOLDER_BUSY_TEXT =
    "This folder is being uploaded in another window. Wait for that upload to finish.";

// The held locks; dropping the value releases them. Move only.
class UploadLock {
 public:
  UploadLock() = default;
  UploadLock(UploadLock&& other) noexcept;
  UploadLock& operator=(UploadLock&& other) noexcept;
  UploadLock(const UploadLock&) = delete;
  UploadLock& operator=(const UploadLock&) = delete;
  ~UploadLock();

 private:
  friend Result<UploadLock> lock_upload(const UploadJob& job);
  void release();

  std::vector<int> fds_;
};

// Takes the job's locks at once, never waiting: fails with FOLDER_BUSY_TEXT
// while another upload holds one of them, or with a sentence naming the
// folder where the lock file cannot be made. The lock files stay behind
// (empty); removing one while an upload runs would let a second one in.
Result<UploadLock> lock_upload(const UploadJob& job);

}  // namespace lf
