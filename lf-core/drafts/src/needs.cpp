/*
 * Lists what is still to be filled in before each included product is complete, and pairs that
 * list with the draft for display.
 */
#include "lf/drafts/needs.h"

#include <algorithm>

#include "lf/base/unicode.h"
#include "lf/sets/vocabulary.h"

namespace lf {

void push_need(std::vector<Need>& needs, const ProductDraft& product, std::string_view what, std::string_view message) {
  needs.push_back({product.folder, product.title, std::string(what), std::string(message)});
}

std::vector<Need> draft_needs(const std::vector<ProductDraft>& products) {
  std::vector<Need> needs;
  for (const ProductDraft& product : products) {
    // A product left out by choice asks for nothing.
    if (!product.include) continue;
    if (trim_space(product.title).empty()) push_need(needs, product, "title", "Type a name for this product.");
    if (!product.sold_file) push_need(needs, product, "file", "Choose the file you sell for this product.");
    if (!product.cover) push_need(needs, product, "cover", "Choose a cover picture.");
    // The match is exact, so a subject in another spelling or letter case counts as not chosen.
    if (std::find(SUBJECT_NAMES.begin(), SUBJECT_NAMES.end(), product.subject) == SUBJECT_NAMES.end()) {
      push_need(needs, product, "subject", "Choose a subject.");
    }
  }
  return needs;
}

FolderView folder_view(FolderDraft draft) {
  FolderView view;
  // Worked out before the draft is moved into the view, which would leave no products to look at.
  view.needs = draft_needs(draft.products);
  view.draft = std::move(draft);
  return view;
}

}  // namespace lf
