// The folder check, the subject answers and the folder scan: `check_folder`
// turns the folder the user chose into the prepared job and its check
// report, `choose_subjects` keeps the user's subject answers beside the job
// and plans it again, and `scan_folder` reads a folder of the user's own
// files into the draft saved for it. All block on the disk: run them as
// tasks.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_handle.h"
#include "command_args.h"
#include "lf/base/json.h"
#include "lf/base/result.h"

namespace lf {
struct UploadJob;
}

namespace lf::app {

// Puts `job` (or nothing) in the slot in place of what it held. The new job
// has no answer of the reviews gate yet, so reviews stay behind until the
// gate decides for it.
void replace_prepared_job(PreparedJob& slot, std::shared_ptr<UploadJob> job);

// The folder of the job in the slot (empty for none), without waiting for
// the slot's lock, which an upload holds for its whole run.
std::filesystem::path prepared_folder(PreparedJob& slot);

// Opens the folder as a job, plans it outside the slot's lock and only then
// puts it in the slot; answers the job's report, `more_notes` after the
// plan's own. A folder that cannot be opened as a job leaves the slot as it
// was. Shared by the folder check and the build of a draft.
Result<Json> prepare_job(AppHandle& app, const std::filesystem::path& folder,
                         const std::vector<std::string>& more_notes = {});

Result<Json> check_folder(AppHandle& app, const std::string& path);
Result<Json> choose_subjects(AppHandle& app, const SubjectChoices& chosen);

// The scan's draft view as JSON; `app_data` is the application's data
// folder or the shell's reason there is none. It touches no application
// state, so `lf-dev scan` runs it as it is.
Result<Json> scan_folder(const Result<std::filesystem::path>& app_data, const std::string& path,
                         const std::optional<std::string>& store);

}  // namespace lf::app
