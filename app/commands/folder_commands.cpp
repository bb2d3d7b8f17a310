/*
 * Moves a chosen folder into the shared job slot and answers JSON reports about it. A folder is
 * classified first, and only one that holds something is opened, planned and swapped in. Subject
 * answers then work on the job already in the slot, holding its lock throughout. The folder scan
 * stands apart and uses no slot.
 */
#include "folder_commands.h"

#include <mutex>
#include <system_error>

#include "lf/drafts/folder_scan.h"
#include "lf/jobs/folder.h"
#include "lf/jobs/job.h"
#include "lf/jobs/subjects.h"

namespace lf::app {

namespace fs = std::filesystem;

void replace_prepared_job(PreparedJob& slot, std::shared_ptr<UploadJob> job) {
  std::shared_ptr<UploadJob> old;
  {
    // Lock order is the slot's mutex first, then the folder's. `prepared_folder` takes only the
    // second, so it can answer while the first is held for long.
    std::lock_guard lock(slot.mutex);
    std::lock_guard folder_lock(slot.folder_mutex);
    // The folder is copied before the next line moves `job` away.
    slot.folder = job ? job->folder : fs::path();
    old = std::exchange(slot.job, std::move(job));
    // Counts up on clearing too, so a gate finding made for an earlier job no longer matches.
    ++slot.generation;
  }
  // `old` goes here, outside the lock: dropping a job closes its files.
}

fs::path prepared_folder(PreparedJob& slot) {
  std::lock_guard lock(slot.folder_mutex);
  return slot.folder;
}

Result<Json> prepare_job(AppHandle& app, const fs::path& folder, const std::vector<std::string>& more_notes) {
  auto data_folder = app.app_data_folder();
  auto job = open_job(folder, data_folder ? *data_folder : fs::path());
  if (!job) return std::move(job).error();
  auto prepared = std::make_shared<UploadJob>(std::move(*job));
  CheckReport report = plan_job(*prepared);
  report.notes.insert(report.notes.end(), more_notes.begin(), more_notes.end());
  Json answer = report_json(report);
  replace_prepared_job(*app.state().prepared_job, std::move(prepared));
  return answer;
}

Result<Json> check_folder(AppHandle& app, const std::string& path) {
  std::error_code error;
  if (!fs::is_directory(fs::path(path), error)) return Error("That folder could not be opened.");
  if (classify_folder(path) == FolderKind::Nothing) {
    // Clearing the slot keeps an earlier job from staying prepared behind a report about this
    // folder.
    replace_prepared_job(*app.state().prepared_job, nullptr);
    return report_json(plain_report());
  }
  return prepare_job(app, path);
}

Result<Json> choose_subjects(AppHandle& app, const SubjectChoices& chosen) {
  PreparedJob& slot = *app.state().prepared_job;
  // Held to the end, so the job planned is the one whose folder was written.
  std::lock_guard lock(slot.mutex);
  if (!slot.job) return Error("Choose your folder again.");
  auto saved = save_subject_choices(slot.job->folder, chosen);
  if (!saved) return std::move(saved).error();
  return report_json(plan_job(*slot.job));
}

Result<Json> scan_folder(const Result<fs::path>& app_data, const std::string& path,
                         const std::optional<std::string>& store) {
  auto view = scan_folder_draft(path, store, app_data);
  if (!view) return std::move(view).error();
  return serialize_folder_view(*view);
}

}  // namespace lf::app
