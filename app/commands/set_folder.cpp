/*
 * Finds where a draft's set lives: `app_set_folder` builds on `app_data` and passes its failure on
 * unchanged. The error's kind is kept and only its message is reworded.
 */
#include "set_folder.h"

#include "lf/base/text.h"
#include "lf/drafts/set_folders.h"

namespace lf::app {

Result<std::filesystem::path> app_data(AppHandle& app) {
  auto data = app.app_data_folder();
  if (!data) return Error(data.error().kind(), fill("This computer has no folder for app data: {}", data.error().message()));
  return data;
}

Result<std::filesystem::path> app_set_folder(AppHandle& app, const FolderDraft& draft) {
  auto data = app_data(app);
  if (!data) return std::move(data).error();
  return set_folder_for(*data, draft);
}

}  // namespace lf::app
