// What the page learns of an upload, as events: "upload-progress" (the phase,
// the file at hand and the counters), "upload-finished" (the run's end and
// its outcome) and "upload-log" (one line). `EventReporter` is the upload
// worker's reporter for one run: the uploader reports files and bytes
// through it, the worker its stages. Used by the upload thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_handle.h"
#include "lf/base/json.h"
#include "lf/upload/uploader.h"
#include "upload_clock.h"

namespace lf::app {

// A set file of one part: the part's index in the job and its set-relative
// path. Two parts may hold different files under the same path.
using PartFile = std::pair<size_t, std::string>;

// The job's files as the count before a run found them.
struct JobCount {
  std::map<PartFile, uint64_t> sizes;
  std::set<PartFile> done;  // finished in an earlier run
  uint64_t total_files = 0;
  uint64_t total_bytes = 0;
  uint64_t done_files = 0;
  uint64_t done_bytes = 0;
};

struct PartOutcome {
  std::string name;
  std::string status;                   // "done", "failed" or "skipped"
  std::map<std::string, Tally> summary;  // empty for a skipped part
};

struct UploadOutcome {
  std::vector<PartOutcome> parts;
  std::vector<std::string> failures;
  std::vector<std::string> notes;
  std::optional<std::string> stopped_at;
};

Json outcome_json(const UploadOutcome& outcome);

// Byte progress goes out at most this often.
inline constexpr std::chrono::milliseconds BYTE_PROGRESS_INTERVAL{150};

class EventReporter final : public UploadReporter {
 public:
  EventReporter(AppHandle& app, std::shared_ptr<std::atomic<bool>> stop_requested, JobCount count,
                UploadClock clock);

  void log_line(const std::string& line) override;
  // A file sent or already received counts once per part and path in the
  // run, and only when the count knows it: the counters never pass the
  // totals.
  void file_done(const std::string& path, FileOutcome outcome, const std::optional<std::string>& note) override;
  void bytes_sent(const std::string& path, uint64_t sent, uint64_t size) override;
  bool should_stop() override;

  // The part whose files the next reports are about.
  void begin_part(size_t index) { part_ = index; }

  // `delta` only raises the shown done bytes, never past the total.
  void emit_upload_progress(std::string_view phase, std::string_view file, uint64_t delta,
                            std::string_view message);
  // The end phase as "upload-progress", then "upload-finished".
  void emit_upload_finished(std::string_view phase, std::string_view message,
                            const std::optional<UploadOutcome>& outcome);

 private:
  AppHandle& app_;
  std::shared_ptr<std::atomic<bool>> stop_requested_;
  JobCount count_;
  std::atomic<uint64_t> done_bytes_;
  std::atomic<uint64_t> done_files_;
  UploadClock clock_;
  std::mutex last_progress_mutex_;
  UploadClock::TimePoint last_progress_;
  size_t part_ = 0;
};

}  // namespace lf::app
