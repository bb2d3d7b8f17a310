// The upload worker: `start_upload` starts one thread that uploads the
// prepared job and answers at once; the thread keeps the computer awake,
// holds the job's lock for its whole run (leaving the job in the slot),
// has the marketplace check every request first, uploads the parts in
// order, waits by itself while the network is away, and reports everything
// as events, ending with exactly one "upload-finished". Everything sent is
// in the progress records, so a later start resumes where a run stopped.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app_handle.h"
#include "event_reporter.h"
#include "lf/base/result.h"
#include "lf/gateway/client.h"
#include "lf/jobs/job.h"
#include "upload_clock.h"

namespace lf::app {

// What the upload thread owns for its run.
struct UploadStart {
  App app;
  ApiClient client;  // its base address is the one the progress records belong to
  std::shared_ptr<PreparedJob> prepared_job;
  std::shared_ptr<std::atomic<bool>> upload_running;
  std::shared_ptr<std::atomic<bool>> stop_requested;
  bool reviews_allowed = false;
  uint64_t reviews_job = 0;  // the job generation `reviews_allowed` was decided for
  UploadClock clock;
};

// The first wait for the network, doubled after every further loss in the
// run up to the longest; the wait looks at the stop flag every slice.
inline constexpr std::chrono::seconds FIRST_NETWORK_WAIT{15};
inline constexpr std::chrono::seconds LONGEST_NETWORK_WAIT{300};
inline constexpr std::chrono::milliseconds WAIT_SLICE{500};

struct UploadOptions {
  UploadClock clock = UploadClock::system();
  // Starts the upload thread; the default detaches it. Throws
  // std::system_error when no thread can be made.
  std::function<void(std::function<void()>)> start_thread;
};

// Null at once, also while a run is on (nothing else then happens); fails
// without a stored key or when the thread cannot be started.
Result<Json> start_upload(AppHandle& app, UploadOptions options = {});

void upload_thread_main(UploadStart start);
void run_upload(UploadStart& start);

// The job's files and bytes, and those already uploaded: by the parts
// record (read for `address`), and for resources and bundles by their
// part's progress record. Reads no file contents.
JobCount count_job(const UploadJob& job, const std::string& address);

}  // namespace lf::app
