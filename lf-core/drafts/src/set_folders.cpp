/*
 * Picks the folder a draft's set is built in. The result depends only on the arguments, so the
 * same draft finds the same folder again.
 */
#include "lf/drafts/set_folders.h"

#include <string>

#include "lf/base/digest.h"
#include "lf/base/text.h"
#include "lf/base/unicode.h"
#include "lf/drafts/paths.h"
#include "lf/drafts/text_helpers.h"

namespace lf {

namespace {

constexpr size_t DIGEST_DIGITS = 12;

std::string slug_or(std::string_view text, std::string_view fallback) {
  std::string made = slug(text);
  return made.empty() ? std::string(fallback) : made;
}

}  // namespace

std::filesystem::path folder_set_dir(const std::filesystem::path& app_data, std::string_view root) {
  // The digest covers the whole root path, so two folders both named "Math" under different
  // parents get different sets.
  const std::string digest = sha256_hex(lossy_utf8(root)).substr(0, DIGEST_DIGITS);
  const std::string name = slug_or(last_component(root).value_or(""), "folder");
  return app_data / std::string(FOLDER_SETS) / fill("{}-{}", name, digest);
}

std::filesystem::path set_folder_for(const std::filesystem::path& app_data, const FolderDraft& draft) {
  const bool shop = draft.source == "etsy" || draft.source == "shopify";
  // A shop draft without an origin falls through to the name made from its root.
  if (draft.origin && shop) return app_data / fill("{}-sets", draft.source) / slug_or(*draft.origin, "shop");
  return folder_set_dir(app_data, draft.root);
}

}  // namespace lf
