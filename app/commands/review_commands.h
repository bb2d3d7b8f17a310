// The reviews-file command: a reviews-app export read into the draft the
// interface is editing and saved in the draft's set folder. Blocks on the
// disk: run it as a task.
#pragma once

#include <string>

#include "app_handle.h"
#include "lf/base/json.h"
#include "lf/base/result.h"
#include "lf/drafts/draft.h"

namespace lf::app {

// The ReviewImport answer, or the failure's text; nothing is saved on a
// failure.
Result<Json> shopify_reviews(AppHandle& app, FolderDraft draft, const std::string& path);

}  // namespace lf::app
