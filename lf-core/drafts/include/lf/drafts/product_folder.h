// Reading one product folder of the teacher's files into a ProductDraft:
// the file sold and the others that could be sold instead, the cover and
// the other pictures, a preview PDF and video, a title made of the folder's
// name, a description from a description file, and a subject and grades
// guessed from the folder names. The guesses are proposals the teacher
// corrects in the editor. Files are only read, and nothing here fails: what
// cannot be listed or read counts as absent.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "lf/drafts/draft.h"
#include "lf/drafts/folder_listing.h"

namespace lf {

// Looked for in this order; the case of ASCII letters does not count.
inline constexpr std::array<std::string_view, 5> DESCRIPTION_FILE_NAMES = {
    "description.html", "description.htm", "description.txt", "description.md", "about.txt"};

// Sub-folders (by their own name, lower-cased) whose pictures belong to the
// product and which never hold files to sell.
inline constexpr std::array<std::string_view, 5> PICTURE_FOLDER_NAMES = {"thumbs", "images", "preview", "previews",
                                                                         "thumbnails"};

// By the extension, lower-cased: "png", "jpg", "jpeg", "gif", "bmp", "webp".
bool is_picture_name(std::string_view path);
// By the last component, lower-cased: one of PICTURE_FOLDER_NAMES.
bool is_picture_folder(std::string_view path);
// By the stem, lower-cased: it holds "preview" or "sample".
bool is_preview_name(std::string_view path);

// A product's title made of its folder's name: "_" as spaces (and "-" too
// when there is no space then), words joined by one space, and each word's
// first letter upper-cased when the name holds no upper-case letter.
std::string title_from_folder_name(std::string_view name);

// The product that `folder` (root itself or a folder below it) holds, with
// every path relative to `root`; none when the folder holds neither a file
// to sell nor a picture of its own. `subject_folder` is the own name of the
// grouping folder that holds `folder`, if any. `above` holds the folders
// from root down to `folder`: the walks into its sub-folders never enter
// those again. The source_id is left empty for the scan to give.
std::optional<ProductDraft> read_product_folder(FolderListings& listings, std::string_view root,
                                                const DiskEntry& folder,
                                                const std::optional<std::string>& subject_folder,
                                                const FolderWalk& above);

}  // namespace lf
