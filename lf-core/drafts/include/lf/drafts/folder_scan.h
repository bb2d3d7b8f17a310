// Reading a folder of the teacher's own files into a saved draft. The
// chosen folder is sorted into products: the folder itself when it holds a
// file to sell and no product sub-folder, else each of its sub-folders, or,
// for a grouping folder (one with product sub-folders but no file to sell
// of its own), each of that folder's sub-folders, whose subject the
// grouping folder's name suggests. Every product gets a key of its own, the
// store's banner is looked for, the choices saved by an earlier scan of the
// same folder path are kept, and the draft is saved in the folder's set
// folder. The teacher's files are only read; the draft file is the one
// thing written.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lf/base/result.h"
#include "lf/drafts/answers.h"
#include "lf/drafts/draft.h"
#include "lf/drafts/folder_listing.h"

namespace lf {

inline constexpr std::string_view NO_PRODUCTS_FOUND =
    "We didn't find any products in this folder. Each product needs its own folder with the file you sell (a PDF "
    "or zip) and a cover picture.";

// True when one of the listed files has a sold-file extension of either group.
bool has_sold_file(const FolderEntries& entries);

// True when one of the listed sub-folders is no picture folder, was not
// entered by `walk` yet and holds a file to sell directly.
bool has_product_subfolder(FolderListings& listings, const FolderEntries& entries, const FolderWalk& walk);

// The slug of the last "/"-separated piece of the product's folder (of its
// title for the folder "."), or "product" when that slug is empty.
std::string product_key(const ProductDraft& product);

// The slug of the product's whole folder path, or "product" when empty:
// the key of a product whose short key another product shares.
std::string product_long_key(const ProductDraft& product);

// Gives each product marked in `give` a source_id: its key, or its long
// key when another product of the list has the same key, followed by "-2",
// "-3" ... while an unmarked product or one given before holds that id.
void give_source_ids(std::vector<ProductDraft>& products, const std::vector<bool>& give);

// The draft that the files under `root` make, before any saved draft is
// merged into it: products and skipped folders in the order of the names,
// each product with its source_id, and the banner. `root_id` is the folder
// `root` names.
FolderDraft read_folder_draft(FolderListings& listings, std::string_view root, const FolderId& root_id);

// The whole scan of the folder at `path` (the text as the teacher chose it):
// the fresh draft merged with the one saved in the folder's set folder under
// `app_data`, given the store name `store` when it has none, saved, and
// answered as the editor's view. `app_data` is the application's data folder
// or the shell's reason there is none. Fails with a sentence for the
// teacher: the folder cannot be opened, there is no data folder, no product
// was found (nothing is saved then), or the save failed.
Result<FolderView> scan_folder_draft(std::string_view path, const std::optional<std::string>& store,
                                     const Result<std::filesystem::path>& app_data);

}  // namespace lf
