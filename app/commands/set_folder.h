// The set folder of a draft the interface hands over, under the running
// application's data folder.
#pragma once

#include <filesystem>

#include "app_handle.h"
#include "lf/base/result.h"
#include "lf/drafts/draft.h"

namespace lf::app {

// The application's data folder (not created), or "This computer has no
// folder for app data: {}" with the shell's reason when it names none.
Result<std::filesystem::path> app_data(AppHandle& app);

// The draft's set folder under it (not created), or the same failure.
Result<std::filesystem::path> app_set_folder(AppHandle& app, const FolderDraft& draft);

}  // namespace lf::app
