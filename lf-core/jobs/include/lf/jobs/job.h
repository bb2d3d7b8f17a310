// Opening and planning an upload job: open_job reads the chosen folder into
// an UploadJob, plan_job turns it into the check report, and the upload
// worker uploads it part by part.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lf/base/json.h"
#include "lf/base/result.h"
#include "lf/gateway/api_error.h"
#include "lf/jobs/subjects.h"
#include "lf/jobs/upload_job.h"
#include "lf/sets/import_set.h"
#include "lf/upload/plan.h"
#include "lf/upload/state.h"
#include "lf/upload/uploader.h"

namespace lf {

// Opens the folder as a job. The error is a finished sentence for the user;
// problems found while reading are not errors, they travel in the parts.
// `data_folder` is where the application builds its own sets: only a set
// folder inside it may name files elsewhere through a links file (an
// export's parts never do).
Result<UploadJob> open_job(const std::filesystem::path& path, const std::filesystem::path& data_folder = {});

// ---- The check report ----

struct CheckTotals {
  uint64_t stores = 0;
  uint64_t products = 0;
  uint64_t bundles = 0;
  uint64_t reviews = 0;
  uint64_t questions = 0;
  uint64_t files = 0;
  uint64_t bytes = 0;
};

struct CheckIssue {
  std::string place;    // where, in the user's words ("Part 2, product 14")
  std::string message;
  std::string detail;   // the whole problem as one line
};

struct CheckReport {
  std::string kind;  // "set", "parts", or "plain" (built by the folder check itself)
  uint64_t parts = 0;
  CheckTotals totals;
  std::vector<CheckIssue> issues;
  std::vector<std::string> notes;
  std::vector<SubjectQuestion> subjects;
};

// The report of a folder that holds neither an export nor a set: kind
// "plain", no parts, every total 0, empty lists.
CheckReport plain_report();

// The report as the interface reads it: members in field order, no white space.
Json report_json(const CheckReport& report);
std::string report_text(const CheckReport& report);

// The issue a problem becomes on the check screen.
CheckIssue issue_of(const SetProblem& problem);

// The reporter of a dry run: hears nothing and never asks to stop.
class SilentReporter final : public UploadReporter {
 public:
  void log_line(const std::string& line) override;
  void file_done(const std::string& path, FileOutcome outcome, const std::optional<std::string>& note) override;
  void bytes_sent(const std::string& path, uint64_t sent, uint64_t size) override;
  bool should_stop() override;
};

// Plans the job into its report. Updates the job: saved subject choices go
// into the rows, schema findings of the dry run into the parts' problems
// (so a second plan reports them as issues and does not check again).
CheckReport plan_job(UploadJob& job);

// ---- Job progress and fingerprint ----

// Which parts of an export are uploaded already; none for a plain set,
// without touching the disk.
Result<std::optional<PartsState>, UploadError> load_parts_state(const UploadJob& job, const std::string& address);

// "sha256:" and 64 hex digits naming the job's files; never fails.
std::string package_fingerprint(const UploadJob& job);

}  // namespace lf
