/*
 * Turns a folder on disk into a draft of products, joined with what was saved for that folder
 * before. The scan decides which folders are products: the root itself, its subfolders, or the
 * folders inside a grouping subfolder. Each product then gets a source id, the saved choices are
 * laid over the fresh draft, and products new since the last save get their ids again so that they
 * avoid the saved ones. The result is saved and returned together with its list of needs. One
 * FolderListings serves the whole scan, so the later file tests reuse what the walk read.
 */
#include "lf/drafts/folder_scan.h"

#include <set>
#include <unordered_map>
#include <unordered_set>

#include "lf/base/text.h"
#include "lf/base/unicode.h"
#include "lf/drafts/draft_file.h"
#include "lf/drafts/merge.h"
#include "lf/drafts/needs.h"
#include "lf/drafts/paths.h"
#include "lf/drafts/product_folder.h"
#include "lf/drafts/set_folders.h"
#include "lf/drafts/sold_files.h"
#include "lf/drafts/text_helpers.h"
#include "name_case.h"

namespace lf {

namespace {

namespace fs = std::filesystem;

std::string slug_or_product(std::string_view text) {
  std::string made = slug(text);
  // Text that leaves nothing in the slug still needs a usable id.
  return made.empty() ? std::string("product") : made;
}

// The banner: the first picture directly in the root whose stem holds
// "banner" or "header".
std::optional<std::string> find_banner(std::string_view root, const FolderEntries& top) {
  for (const DiskEntry& file : top.files) {
    const std::string stem = lower_name(name_stem(file.name()));
    const bool named = stem.find("banner") != std::string::npos || stem.find("header") != std::string::npos;
    if (named && is_picture_name(file.name())) return relative_display_path(root, file.path);
  }
  return std::nullopt;
}

// Marks the products whose folder the saved draft does not hold: their ids
// come from this scan.
std::vector<bool> not_saved_before(const std::vector<ProductDraft>& fresh, const FolderDraft& saved) {
  // The set views strings inside `saved`, which must stay unchanged until the marks are made.
  std::set<std::string_view> saved_folders;
  for (const ProductDraft& product : saved.products) saved_folders.insert(product.folder);
  std::vector<bool> marks;
  marks.reserve(fresh.size());
  for (const ProductDraft& product : fresh) marks.push_back(saved_folders.count(product.folder) == 0);
  return marks;
}

}  // namespace

bool has_sold_file(const FolderEntries& entries) {
  for (const DiskEntry& file : entries.files) {
    if (is_sold_file_name(file.name())) return true;
  }
  return false;
}

bool has_product_subfolder(FolderListings& listings, const FolderEntries& entries, const FolderWalk& walk) {
  for (const DiskEntry& sub : entries.folders) {
    // Folders already entered do not count, so a link back to the root cannot make its parent look
    // like a grouping folder.
    if (is_picture_folder(sub.name()) || walk.entered(sub.id)) continue;
    if (has_sold_file(listings.entries(sub.path))) return true;
  }
  return false;
}

std::string product_key(const ProductDraft& product) {
  std::string_view folder = product.folder;
  // The last piece of the relative folder: "Math/Unit 1" gives "Unit 1". A product that is the
  // root itself has the folder ".", which names nothing, so its title is used.
  const std::string_view piece = folder.substr(folder.rfind('/') + 1);
  return slug_or_product(piece == "." ? std::string_view(product.title) : piece);
}

std::string product_long_key(const ProductDraft& product) { return slug_or_product(product.folder); }

// Gives ids to the marked products and leaves the others as they are; `give` needs one mark for
// each product. Products sharing a short key, such as "A/Unit" and "B/Unit", all use the key made
// from their whole folder, so neither depends on which came first.
void give_source_ids(std::vector<ProductDraft>& products, const std::vector<bool>& give) {
  std::vector<std::string> keys;
  keys.reserve(products.size());
  // The map's keys view the strings in `keys`, so that vector must be complete before counting and
  // unchanged afterwards.
  std::unordered_map<std::string_view, int> key_count;
  for (const ProductDraft& product : products) keys.push_back(product_key(product));
  for (const std::string& key : keys) ++key_count[key];
  std::unordered_set<std::string> taken;
  for (size_t i = 0; i < products.size(); ++i) {
    // Ids that stay are collected before any is given out, so a new product makes way even for a
    // kept one later in the list.
    if (!give[i]) taken.insert(products[i].source_id);
  }
  for (size_t i = 0; i < products.size(); ++i) {
    if (!give[i]) continue;
    const std::string& key = keys[i];
    const std::string base = key_count[key] > 1 ? product_long_key(products[i]) : key;
    std::string candidate = base;
    // With "unit" and "unit-2" taken, the counter goes from 2 to 3 and the id becomes "unit-3".
    for (int counter = 2; taken.count(candidate) != 0; ++counter) candidate = fill("{}-{}", base, counter);
    products[i].source_id = candidate;
    taken.insert(std::move(candidate));
  }
}

FolderDraft read_folder_draft(FolderListings& listings, std::string_view root, const FolderId& root_id) {
  FolderDraft draft;
  draft.root = std::string(root);
  const std::string root_path(root);
  const FolderEntries& top = listings.entries(root_path);

  auto read = [&](const DiskEntry& folder, const std::optional<std::string>& subject_folder, const FolderWalk& above) {
    auto product = read_product_folder(listings, root, folder, subject_folder, above);
    if (product) {
      draft.products.push_back(std::move(*product));
    } else {
      draft.skipped.push_back(relative_display_path(root, folder.path));
    }
  };

  // The walk enters each folder once: a second link to a folder, or one
  // back up to the root, is passed over.
  FolderWalk walk{root_id};
  // Files for sale in the root make it the one product only when no subfolder holds any. Otherwise
  // the subfolders are the candidates.
  if (has_sold_file(top) && !has_product_subfolder(listings, top, walk)) {
    read(DiskEntry{std::pmr::string(root_path), 0, 0, root_id}, std::nullopt, walk);
  } else {
    for (const DiskEntry& sub : top.folders) {
      if (!walk.enter(sub.id)) continue;
      const FolderEntries& inner = listings.entries(sub.path);
      // Only a folder with no sold file of its own but with a subfolder that has one is taken as a
      // grouping. A folder with neither is still read, and is listed as skipped if no product
      // comes of it.
      if (has_sold_file(inner) || !has_product_subfolder(listings, inner, walk)) {
        // Starts a separate walk holding the root and this folder, so that reading the product
        // leaves the scan's own walk as it is.
        read(sub, std::nullopt, FolderWalk{root_id, sub.id});
        continue;
      }
      // A grouping folder: its name suggests its products' subject.
      const std::string group = lossy_utf8(sub.name());
      for (const DiskEntry& product_folder : inner.folders) {
        if (walk.enter(product_folder.id)) read(product_folder, group, FolderWalk{root_id, sub.id, product_folder.id});
      }
    }
  }
  give_source_ids(draft.products, std::vector<bool>(draft.products.size(), true));
  draft.banner = find_banner(root, top);
  return draft;
}

Result<FolderView> scan_folder_draft(std::string_view path, const std::optional<std::string>& store,
                                     const Result<fs::path>& app_data) {
  const auto root_id = folder_id(fs::path(std::string(path)));
  if (!root_id) return Error(ErrorKind::NotFound, "That folder could not be opened.");
  if (!app_data) {
    return Error(app_data.error().kind(),
                 fill("This computer has no folder for app data: {}", app_data.error().message()));
  }
  const fs::path set_folder = folder_set_dir(*app_data, path);

  FolderListings listings;
  FolderDraft fresh = read_folder_draft(listings, path, *root_id);
  std::optional<FolderDraft> saved = load_folder_draft(set_folder);
  // This must come before the merge, which moves both drafts away. Without a saved draft the marks
  // stay empty and the ids from the scan stand.
  const std::vector<bool> new_ids = saved ? not_saved_before(fresh.products, *saved) : std::vector<bool>();
  FolderDraft draft = merge_saved_draft(std::move(fresh), std::move(saved),
                                        [&listings](const std::string& file) { return listings.names_file(file); });
  // A saved id may be one this scan gave a new product: those are given again.
  if (!new_ids.empty()) give_source_ids(draft.products, new_ids);

  if (trim_space(draft.store_name).empty()) draft.store_name = store.value_or("");
  // Returning before the save keeps an empty scan from replacing the draft saved earlier.
  if (draft.products.empty()) return Error(std::string(NO_PRODUCTS_FOUND));
  LF_RETURN_IF_ERROR(save_folder_draft(set_folder, draft));
  return folder_view(std::move(draft));
}

}  // namespace lf
