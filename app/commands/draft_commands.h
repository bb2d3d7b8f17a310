// The product editor's draft commands: `save_folder` keeps the draft as the
// page holds it in its set folder and answers what the included products
// still need; `build_folder` saves it too, then builds the import set there
// and goes on as the folder check does, so a draft reaches the check, the
// reviews gate and the upload through the same prepared job as an export.
// Both block on the disk: run them as tasks.
#pragma once

#include <string_view>

#include "app_handle.h"
#include "lf/base/json.h"
#include "lf/base/result.h"
#include "lf/drafts/draft.h"

namespace lf::app {

inline constexpr std::string_view BEING_UPLOADED =
    "This set is being uploaded. Pause the upload or let it finish, then build it again.";

// The needs of the draft's products, after saving it.
Result<Json> save_folder(AppHandle& app, const FolderDraft& draft);

// The check report of the set built from the draft. Refused, with the
// draft saved and the prepared job as it was, while an included product
// needs something ("{title}: {message}" of the first need) or while an
// upload runs on this very set (BEING_UPLOADED). The report's notes are the
// plan's, then the count of smaller copies when there are any, then the
// build's.
Result<Json> build_folder(AppHandle& app, const FolderDraft& draft);

}  // namespace lf::app
