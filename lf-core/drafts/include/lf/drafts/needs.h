// What the included products of a draft still need before an import set
// can be built, and the editor's view of a freshly read draft. They look
// only at the records: whether a file path is set, not whether it exists.
#pragma once

#include <string_view>
#include <vector>

#include "lf/drafts/answers.h"
#include "lf/drafts/draft.h"

namespace lf {

// Appends the need `what` with its sentence for `product`.
void push_need(std::vector<Need>& needs, const ProductDraft& product, std::string_view what, std::string_view message);

// For each included product in order: a title ("title"), the file sold
// ("file"), a cover ("cover") and a subject that is exactly one of
// SUBJECT_NAMES ("subject"), each need in this order. Excluded products need
// nothing.
std::vector<Need> draft_needs(const std::vector<ProductDraft>& products);

// The view of `draft` with its needs, no currency and no notes.
FolderView folder_view(FolderDraft draft);

}  // namespace lf
