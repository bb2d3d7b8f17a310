/*
 * Hands the draft to the shop library's import, with a callback that finds its set folder under
 * the application's data folder.
 */
#include "review_commands.h"

#include "lf/shops/shopify_reviews.h"
#include "set_folder.h"

namespace lf::app {

Result<Json> shopify_reviews(AppHandle& app, FolderDraft draft, const std::string& path) {
  auto answer = lf::shopify_reviews(std::move(draft), path,
                                    [&app](const FolderDraft& d) { return app_set_folder(app, d); });
  if (!answer) return std::move(answer).error();
  return review_import_json(*answer);
}

}  // namespace lf::app
