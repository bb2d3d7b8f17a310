// The one record of state shared by the commands, the window and the upload
// thread. Created once by `run` and kept until the process ends; the flags
// are only stored, swapped or loaded atomically.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

namespace lf {
struct UploadJob;
}

namespace lf::app {

// The prepared job and the mutex that guards it. The upload thread holds the
// mutex for its whole run and leaves the job in place for a later resume.
struct PreparedJob {
  std::mutex mutex;
  std::shared_ptr<UploadJob> job;  // empty: no job prepared
};

struct AppState {
  std::shared_ptr<PreparedJob> prepared_job = std::make_shared<PreparedJob>();
  std::shared_ptr<std::atomic<bool>> stop_requested = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> upload_running = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> sign_in_cancel = std::make_shared<std::atomic<bool>>(false);

  // Never shared: `start_upload` reads it under the mutex and passes the value on.
  std::mutex reviews_allowed_mutex;
  bool reviews_allowed = true;
};

}  // namespace lf::app
