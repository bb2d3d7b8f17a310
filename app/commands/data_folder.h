// The application's own data folder: the user's XDG data folder joined with
// the application identifier (for example ~/.local/share/com.lessonfair.uploader).
// Drafts and built sets live there.
#pragma once

#include <filesystem>

#include "lf/base/result.h"

namespace lf::app {

// The folder's path (not created), or the reason there is none: no usable
// data folder is known for this user.
Result<std::filesystem::path> app_data_folder_path();

}  // namespace lf::app
