// Set folders: the folder under the application's data folder that belongs
// to one draft source and holds its saved draft, a shop's downloaded
// pictures and the import set built from the draft. The path follows from
// the draft's identity alone (`root` for a folder, `source` and `origin`
// for a shop), so reading the same source again finds the same folder.
// These only compute paths: they create nothing and never look at the disk.
#pragma once

#include <filesystem>
#include <string_view>

#include "lf/drafts/draft.h"

namespace lf {

inline constexpr std::string_view FOLDER_SETS = "folder-sets";

// "folder-sets/{slug}-{digest}" under `app_data`: the slug of the root's
// last component ("folder" when empty) and the first 12 hex digits of the
// SHA-256 of the root text exactly as received, so "/a/b" and "/a/b/" get
// folders of their own.
std::filesystem::path folder_set_dir(const std::filesystem::path& app_data, std::string_view root);

// For an "etsy" or "shopify" draft with an origin, "{source}-sets/{slug}"
// with the slug of the origin ("shop" when empty); for every other draft
// folder_set_dir of its root.
std::filesystem::path set_folder_for(const std::filesystem::path& app_data, const FolderDraft& draft);

}  // namespace lf
