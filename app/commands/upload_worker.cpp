#include "upload_worker.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "credentials.h"
#include "gate_commands.h"
#include "lf/base/text.h"
#include "lf/jobs/upload_lock.h"
#include "lf/sets/vocabulary.h"
#include "lf/upload/plan.h"
#include "lf/upload/state.h"

namespace lf::app {
namespace {

constexpr const char* DRY_RUN_ADDRESS = "http://127.0.0.1:9";
constexpr const char* RESUME_TEXT = "Paused. Press Resume to carry on.";

// How a run ends: its phase, closing sentence and, after the upload of
// parts, the outcome.
struct RunEnd {
  std::string phase;
  std::string message;
  std::optional<UploadOutcome> outcome;
};

RunEnd ended_with_error(std::string message) { return {"error", std::move(message), std::nullopt}; }

// One attempt of the upload stage ends with an outcome or the error that
// stopped it.
using AttemptEnd = std::variant<UploadOutcome, UploadError>;

// A member of a marketplace problem as the problem line shows it.
std::string problem_part(const Json& problem, const char* key) {
  if (!problem.is_object()) return "None";
  auto it = problem.find(key);
  if (it == problem.end()) return "None";
  return it->is_string() ? it->get<std::string>() : to_compact(*it);
}

bool done_in(const std::optional<PartsState>& parts, const JobPart& part) {
  return parts && part_done(*parts, part.name);
}

// The marketplace's check of every request of every part still to upload;
// none when the run goes on to the upload.
std::optional<RunEnd> check_job(const UploadJob& job, const std::optional<PartsState>& parts,
                                const ApiClient& client, EventReporter& reporter, bool reviews_allowed) {
  std::vector<std::string> lines;
  for (const JobPart& part : job.parts) {
    if (!part.set || done_in(parts, part)) continue;
    reporter.log_line(fill("Checking {} with Lessonfair", part.name));
    auto progress = ProgressFile::open(part.progress_path, client.base());
    if (!progress) return ended_with_error(progress.error().message());
    UploadRun run(*part.set, client, std::move(*progress), reporter);
    // Reviews that stay behind are neither sent nor checked.
    run.reviews_allowed = reviews_allowed;
    for (const PlanStep& step : plan_upload(run.set, run.reviews_allowed)) {
      for (const PlanItem& item : step.items) {
        if (reporter.should_stop()) return RunEnd{"paused", "Paused.", std::nullopt};
        auto answer = client.request("POST", "/bulk-import/validate", item.body, {200});
        if (!answer) return ended_with_error(answer.error().message());
        auto object = expect_object(answer->body);
        if (!object) return ended_with_error(object.error().message());
        auto problems = object->find("problems");
        if (problems == object->end() || !problems->is_array()) continue;
        for (const Json& problem : *problems) {
          lines.push_back(fill("{} row {} [{}]: {}", step.label, item.row.row, problem_part(problem, "field"),
                               problem_part(problem, "message")));
        }
      }
    }
  }
  if (lines.empty()) return std::nullopt;
  std::string message = fill("Lessonfair found {} thing(s) to fix before uploading:", lines.size());
  for (const std::string& line : lines) message += "\n" + line;
  return RunEnd{"failed", std::move(message), std::nullopt};
}

// Whether a key was uploaded with an earlier part of this attempt: by the
// keys of the parts finished so far, or by their progress records.
std::function<bool(const std::string&)> earlier_parts_check(
    std::set<std::string> done_keys, std::vector<std::shared_ptr<const ProgressFile>> earlier) {
  return [done_keys = std::move(done_keys), earlier = std::move(earlier)](const std::string& key) {
    if (done_keys.count(key) != 0) return true;
    return std::any_of(earlier.begin(), earlier.end(),
                       [&key](const auto& record) { return record->is_done("resources", key); });
  };
}

void gather_run_notes(const UploadRun& run, UploadOutcome& outcome) {
  for (const auto& [reason, count] : run.ignored_reviews) {
    outcome.notes.push_back(fill("{} review(s) were not uploaded: {}", count, review_skip_text(reason)));
  }
  std::vector<std::string> fresh;
  for (const std::string& note : run.notes) {
    if (std::find(outcome.notes.begin(), outcome.notes.end(), note) == outcome.notes.end()) fresh.push_back(note);
  }
  outcome.notes.insert(outcome.notes.end(), fresh.begin(), fresh.end());
  outcome.failures.insert(outcome.failures.end(), run.failures.begin(), run.failures.end());
}

// What one attempt keeps across its parts: the outcome so far, and what the
// parts finished so far hold, for the bundles of later parts.
struct Attempt {
  UploadOutcome outcome;
  std::set<std::string> done_keys;
  std::vector<std::shared_ptr<const ProgressFile>> earlier;
};

// Uploads one part not recorded done and adds it to the outcome; a part
// that goes through without failures is recorded done in the parts record.
UploadStatus upload_part(size_t index, const JobPart& part, std::optional<PartsState>& parts, Attempt& attempt,
                         UploadStart& start, EventReporter& reporter, bool reviews_allowed) {
  reporter.log_line(fill("Uploading {}", part.name));
  auto progress = ProgressFile::open(part.progress_path, start.client.base());
  if (!progress) return UploadError::other(progress.error().message());
  UploadRun run(*part.set, start.client, std::move(*progress), reporter);
  run.already_done = earlier_parts_check(attempt.done_keys, attempt.earlier);
  run.reviews_allowed = reviews_allowed;
  run.wait = start.clock.sleep;
  reporter.begin_part(index);
  LF_RETURN_IF_ERROR(upload_set(run));

  gather_run_notes(run, attempt.outcome);
  bool failed = !run.failures.empty();
  attempt.outcome.parts.push_back({part.name, failed ? "failed" : "done", run.tallies});
  if (failed) {
    attempt.outcome.stopped_at = part.name;
    return {};
  }
  if (!parts) return {};
  Json entry = Json::object();
  entry["number"] = part.number;
  entry["status"] = "done";
  parts->data["parts"][part.name] = std::move(entry);
  if (Status saved = save_progress(parts->path, parts->data); !saved) {
    return UploadError::other(saved.error().message());
  }
  return {};
}

// One attempt: every part in part order, each from its progress record,
// until a part leaves failures.
AttemptEnd upload_attempt(const UploadJob& job, UploadStart& start, EventReporter& reporter, bool reviews_allowed) {
  const std::string& address = start.client.base();
  auto parts = load_parts_state(job, address);
  if (!parts) return std::move(parts).error();
  Attempt attempt;
  attempt.outcome.notes = job.notes;
  for (size_t index = 0; index < job.parts.size(); ++index) {
    const JobPart& part = job.parts[index];
    if (!part.set) continue;
    if (done_in(*parts, part)) {
      attempt.outcome.parts.push_back({part.name, "skipped", {}});
    } else {
      if (auto uploaded = upload_part(index, part, *parts, attempt, start, reporter, reviews_allowed); !uploaded) {
        return std::move(uploaded).error();
      }
      if (attempt.outcome.stopped_at) return std::move(attempt.outcome);
    }
    for (const SetRow& row : part.set->rows("resources")) attempt.done_keys.insert(item_key(row.values));
    auto record = ProgressFile::open(part.progress_path, address);
    if (!record) return UploadError::other(record.error().message());
    attempt.earlier.push_back(std::make_shared<const ProgressFile>(std::move(*record)));
  }
  return std::move(attempt.outcome);
}

// Waits `delay` for the network to come back; false when a stop request
// ended the wait.
bool wait_for_network(UploadStart& start, std::chrono::seconds delay) {
  UploadClock::TimePoint deadline = start.clock.now() + delay;
  while (start.clock.now() < deadline && !start.stop_requested->load()) start.clock.sleep(WAIT_SLICE);
  return !start.stop_requested->load();
}

// The upload stage: attempts until one ends the run.
RunEnd upload_parts(const UploadJob& job, UploadStart& start, EventReporter& reporter, bool reviews_allowed) {
  std::chrono::seconds delay = FIRST_NETWORK_WAIT;
  for (;;) {
    AttemptEnd ended = upload_attempt(job, start, reporter, reviews_allowed);
    if (auto* outcome = std::get_if<UploadOutcome>(&ended)) {
      if (!outcome->stopped_at) return {"done", "Everything is uploaded.", std::move(*outcome)};
      std::string message = fill("{} item(s) didn't upload.", outcome->failures.size());
      return {"failed", std::move(message), std::move(*outcome)};
    }
    const UploadError& error = std::get<UploadError>(ended);
    if (error.kind() == UploadErrorKind::Paused) return {"paused", RESUME_TEXT, std::nullopt};
    const auto& api = error.api_error();
    if (!api || api->kind() != ApiErrorKind::Unreachable) return ended_with_error(error.message());

    reporter.emit_upload_progress(
        "waiting", "", 0, fill("Waiting for the internet. We'll carry on by ourselves. ({})", api->text()));
    if (!wait_for_network(start, delay)) return {"paused", RESUME_TEXT, std::nullopt};
    delay = std::min(delay * 2, LONGEST_NETWORK_WAIT);
  }
}

// Everything of a run after the count: the parts record, the check, the
// upload.
RunEnd upload_job(const UploadJob& job, UploadStart& start, EventReporter& reporter, bool reviews_allowed) {
  reporter.emit_upload_progress("checking", "", 0, "Checking your products with Lessonfair");
  auto parts = load_parts_state(job, start.client.base());
  if (!parts) return ended_with_error(parts.error().message());
  if (auto ended = check_job(job, *parts, start.client, reporter, reviews_allowed)) return std::move(*ended);
  return upload_parts(job, start, reporter, reviews_allowed);
}

}  // namespace

JobCount count_job(const UploadJob& job, const std::string& address) {
  std::optional<PartsState> parts;
  if (job.multi_part) {
    // Unreadable, it counts as absent; the run reports it right after.
    if (auto read = read_parts_state(job.folder / ".lfbulk-parts-state.json", address)) parts = std::move(*read);
  }
  ApiClient dry_run(DRY_RUN_ADDRESS, "");
  JobCount count;
  for (size_t index = 0; index < job.parts.size(); ++index) {
    const JobPart& part = job.parts[index];
    if (!part.set) continue;
    bool part_is_done = done_in(parts, part);
    auto record = ProgressFile::open(part.progress_path, address);
    SilentReporter silent;
    UploadRun run(*part.set, dry_run, ProgressFile::in_memory(address), silent);
    for (const PlanStep& step : plan_upload(run.set, run.reviews_allowed)) {
      bool recorded = step.target == "resources" || step.target == "bundles";
      for (const PlanItem& item : step.items) {
        bool done = part_is_done ||
                    (recorded && record && record->is_done(step.target, item_key(item.row.values)));
        for (std::string& path : referenced_files(item.body)) {
          uint64_t size = part.set->source.file_size(path).value_or(0);
          PartFile file{index, std::move(path)};
          if (!count.sizes.emplace(file, size).second) continue;
          count.total_files += 1;
          count.total_bytes += size;
          if (done) {
            count.done.insert(file);
            count.done_files += 1;
            count.done_bytes += size;
          }
        }
      }
    }
  }
  return count;
}

void run_upload(UploadStart& start) {
  // Released last, after the job's lock.
  KeepAwake awake = start.app->keep_awake("Uploading your products to Lessonfair");
  std::unique_lock lock(start.prepared_job->mutex);
  const UploadJob* job = start.prepared_job->job.get();
  if (job == nullptr) {
    // The page waits for an end: say why there is nothing to upload.
    EventReporter reporter(*start.app, start.stop_requested, JobCount{}, start.clock);
    reporter.emit_upload_finished("error", "Choose your folder again.", std::nullopt);
    start.upload_running->store(false);
    return;
  }
  // Another window or process uploading the same folder would find or make
  // the same stores a second time: this run sends nothing then.
  auto held = lock_upload(*job);
  if (!held) {
    EventReporter reporter(*start.app, start.stop_requested, JobCount{}, start.clock);
    reporter.emit_upload_finished("error", held.error().message(), std::nullopt);
    start.upload_running->store(false);
    return;
  }
  // An answer of the gate counts only for the job it was given for.
  bool reviews_allowed = start.reviews_allowed && start.reviews_job == start.prepared_job->generation;
  EventReporter reporter(*start.app, start.stop_requested, count_job(*job, start.client.base()), start.clock);
  RunEnd end = upload_job(*job, start, reporter, reviews_allowed);
  reporter.emit_upload_finished(end.phase, end.message, end.outcome);
  start.upload_running->store(false);
}

void upload_thread_main(UploadStart start) {
  // A fault must not take the application down nor leave the page waiting.
  std::string fault;
  try {
    run_upload(start);
    return;
  } catch (const std::exception& e) {
    fault = e.what();
  } catch (...) {
    fault = "unknown fault";
  }
  EventReporter reporter(*start.app, start.stop_requested, JobCount{}, start.clock);
  reporter.emit_upload_finished("error", fill("The upload stopped unexpectedly ({}).", fault), std::nullopt);
  start.upload_running->store(false);
}

Result<Json> start_upload(AppHandle& app, UploadOptions options) {
  AppState& state = app.state();
  if (state.upload_running->exchange(true)) return Json(nullptr);
  state.stop_requested->store(false);
  auto client = signed_in_client();
  App handle = app.weak_from_this().lock();
  if (!client || !handle) {
    state.upload_running->store(false);
    if (!client) return std::move(client).error();
    return Error("The upload could not be started.");
  }
  auto start = std::make_shared<UploadStart>(UploadStart{handle, std::move(*client), state.prepared_job,
                                                         state.upload_running, state.stop_requested, false, 0,
                                                         std::move(options.clock)});
  {
    std::lock_guard lock(state.reviews_allowed_mutex);
    start->reviews_allowed = state.reviews_allowed;
    start->reviews_job = state.reviews_job;
  }
  std::function<void(std::function<void()>)> launch = std::move(options.start_thread);
  if (!launch) launch = [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
  try {
    launch([start] { upload_thread_main(std::move(*start)); });
  } catch (const std::exception& e) {
    state.upload_running->store(false);
    return Error(fill("The upload could not be started ({}).", e.what()));
  }
  return Json(nullptr);
}

}  // namespace lf::app
