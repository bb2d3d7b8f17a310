/*
 * Turns what happens during an upload into "upload-log", "upload-progress" and "upload-finished"
 * events for the page. Finished files raise the running totals, while bytes of a file still in
 * flight are only added to the figure shown. The stop flag is shared with whoever requests the
 * stop and is merely read here.
 */
#include "event_reporter.h"

namespace lf::app {

Json outcome_json(const UploadOutcome& outcome) {
  Json parts = Json::array();
  for (const PartOutcome& part : outcome.parts) {
    Json summary = Json::object();
    for (const auto& [target, tally] : part.summary) {
      Json counts = Json::object();
      counts["created"] = tally.created;
      counts["skipped"] = tally.skipped;
      counts["failed"] = tally.failed;
      summary[target] = std::move(counts);
    }
    Json entry = Json::object();
    entry["name"] = part.name;
    entry["status"] = part.status;
    entry["summary"] = std::move(summary);
    parts.push_back(std::move(entry));
  }
  Json out = Json::object();
  out["parts"] = std::move(parts);
  out["failures"] = outcome.failures;
  out["notes"] = outcome.notes;
  // Written as null, not left out, when the outcome has no stopping point.
  out["stopped_at"] = outcome.stopped_at ? Json(*outcome.stopped_at) : Json();
  return out;
}

// The totals start from what the count already holds as done, so a resumed job does not begin at
// zero. The first byte event waits a full interval from construction.
EventReporter::EventReporter(AppHandle& app, std::shared_ptr<std::atomic<bool>> stop_requested, JobCount count,
                             UploadClock clock)
    : app_(app),
      stop_requested_(std::move(stop_requested)),
      count_(std::move(count)),
      done_bytes_(count_.done_bytes),
      done_files_(count_.done_files),
      clock_(std::move(clock)),
      last_progress_(clock_.now()) {}

void EventReporter::log_line(const std::string& line) { app_.emit("upload-log", Json(line)); }

void EventReporter::file_done(const std::string& path, FileOutcome outcome, const std::optional<std::string>& note) {
  if (outcome == FileOutcome::Sent || outcome == FileOutcome::AlreadyReceived) {
    PartFile file{part_, path};
    auto size = count_.sizes.find(file);
    // The insert succeeds once per part and path, so a file reported twice is not added twice. A
    // file without a known size changes no totals.
    if (size != count_.sizes.end() && count_.done.insert(file).second) {
      done_bytes_ += size->second;
      done_files_ += 1;
    }
  }
  emit_upload_progress("uploading", path, 0, note.value_or(""));
}

void EventReporter::bytes_sent(const std::string& path, uint64_t sent, uint64_t) {
  {
    // Test and update share one lock, so two threads cannot both pass within an interval. It is
    // released before the event is emitted.
    std::lock_guard lock(last_progress_mutex_);
    UploadClock::TimePoint now = clock_.now();
    if (now < last_progress_ || now - last_progress_ < BYTE_PROGRESS_INTERVAL) return;
    last_progress_ = now;
  }
  emit_upload_progress("uploading", path, sent, "");
}

bool EventReporter::should_stop() { return stop_requested_->load(); }

void EventReporter::emit_upload_progress(std::string_view phase, std::string_view file, uint64_t delta,
                                         std::string_view message) {
  uint64_t total = count_.total_bytes;
  uint64_t done = done_bytes_.load();
  // Caps the figure at the total without overflowing. With total 100 and done 90, a delta of 5
  // shows 95 and a delta of 20 shows 100. Testing done >= total first keeps total - done from
  // wrapping.
  uint64_t shown = done >= total || delta >= total - done ? total : done + delta;
  Json progress = Json::object();
  progress["phase"] = std::string(phase);
  progress["file"] = std::string(file);
  progress["done_bytes"] = shown;
  progress["total_bytes"] = total;
  progress["done_files"] = done_files_.load();
  progress["total_files"] = count_.total_files;
  progress["message"] = std::string(message);
  app_.emit("upload-progress", progress);
}

void EventReporter::emit_upload_finished(std::string_view phase, std::string_view message,
                                         const std::optional<UploadOutcome>& outcome) {
  // The page gets the closing totals before the finished event.
  emit_upload_progress(phase, "", 0, message);
  Json finished = Json::object();
  finished["phase"] = std::string(phase);
  finished["message"] = std::string(message);
  finished["outcome"] = outcome ? outcome_json(*outcome) : Json();
  app_.emit("upload-finished", finished);
}

}  // namespace lf::app
