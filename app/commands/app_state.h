// The one record of state shared by the commands, the window and the upload
// thread. Created once by `run` and kept until the process ends; the flags
// are only stored, swapped or loaded atomically.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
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
  // Counts the jobs put in the slot, so that an answer of the reviews gate
  // holds only for the job it was given for.
  uint64_t generation = 0;

  // The folder of `job` (empty for none), put in with it and readable
  // while an upload holds `mutex`: a build of the set being uploaded is
  // refused rather than rewriting the files the upload reads.
  std::mutex folder_mutex;
  std::filesystem::path folder;
};

struct AppState {
  std::shared_ptr<PreparedJob> prepared_job = std::make_shared<PreparedJob>();
  std::shared_ptr<std::atomic<bool>> stop_requested = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> upload_running = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> sign_in_cancel = std::make_shared<std::atomic<bool>>(false);

  // Never shared: `start_upload` reads both under the mutex and passes them
  // on. The value holds only while `reviews_job` is the slot's generation:
  // a job put in later has no answer of the gate yet.
  std::mutex reviews_allowed_mutex;
  bool reviews_allowed = true;
  uint64_t reviews_job = 0;
};

}  // namespace lf::app
