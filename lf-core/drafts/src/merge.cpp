/*
 * Lays a saved draft over a freshly scanned one. The scan decides which products exist, and the
 * saved draft supplies the choices made for those whose folder matches. Saved file paths are
 * tested against the disk first, so a file that has since gone leaves the scan's own pick in
 * place.
 */
#include "lf/drafts/merge.h"

#include <map>
#include <string>

#include "lf/drafts/folder_listing.h"
#include "lf/drafts/paths.h"

namespace lf {

namespace {

using StillThere = std::function<bool(const std::string&)>;

// A saved none clears the field; a saved path wins while it names a file.
void take_saved_path(std::optional<std::string>& field, const std::optional<std::string>& saved,
                     const StillThere& still_there) {
  if (!saved) {
    field.reset();
  } else if (still_there(*saved)) {
    field = saved;
  }
}

void take_saved_choices(ProductDraft& product, const ProductDraft& saved, const StillThere& still_there) {
  product.include = saved.include;
  product.title = saved.title;
  product.description = saved.description;
  product.price_cents = saved.price_cents;
  product.subject = saved.subject;
  product.grades = saved.grades;
  product.resource_type = saved.resource_type;
  product.source_id = saved.source_id;
  take_saved_path(product.cover, saved.cover, still_there);
  // The saved previews come back whole or not at all.
  bool all_there = true;
  // An empty saved list passes, so previews that were cleared stay cleared. After one missing file
  // the rest are not tested.
  for (const std::string& preview : saved.previews) all_there = all_there && still_there(preview);
  if (all_there) product.previews = saved.previews;
  take_saved_path(product.sold_file, saved.sold_file, still_there);
  take_saved_path(product.preview_pdf, saved.preview_pdf, still_there);
  take_saved_path(product.preview_video, saved.preview_video, still_there);
}

}  // namespace

FolderDraft merge_saved_draft(FolderDraft fresh, std::optional<FolderDraft> saved, const FileTest& names_file) {
  if (!saved) return fresh;
  // A copy, because the test below still needs the root after `fresh` has been moved from.
  const std::string root = fresh.root;
  const StillThere still_there = [&](const std::string& path) {
    const std::string on_disk = join_relative_text(root, path);
    // Without a test from the caller, the disk is asked directly.
    return names_file ? names_file(on_disk) : names_regular_file(on_disk);
  };

  FolderDraft merged = std::move(fresh);
  merged.store_name = saved->store_name;
  // Unlike a cover, a banner saved as none does not clear the one the scan found.
  if (saved->banner && still_there(*saved->banner)) merged.banner = saved->banner;
  merged.default_price_cents = saved->default_price_cents;

  // Byte for byte, and the later of two saved products with one folder.
  std::map<std::string, const ProductDraft*> saved_products;
  for (const ProductDraft& product : saved->products) saved_products[product.folder] = &product;
  // Goes through the scanned products only, so a saved product whose folder is gone is dropped.
  for (ProductDraft& product : merged.products) {
    auto found = saved_products.find(product.folder);
    if (found != saved_products.end()) take_saved_choices(product, *found->second, still_there);
  }
  if (merged.reviews.empty()) merged.reviews = std::move(saved->reviews);
  return merged;
}

}  // namespace lf
