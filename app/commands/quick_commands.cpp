/*
 * Answers small requests from the credential store, the shared flags and fixed lists. Removing a
 * key or a shop sign-in goes through `forget_entry`, which makes repeating the command harmless.
 * The status commands answer JSON null for what is not stored rather than failing.
 */
#include "quick_commands.h"

#include "credentials.h"
#include "lf/base/text.h"
#include "lf/drafts/paths.h"
#include "lf/sets/vocabulary.h"

namespace lf::app {
namespace {

// Deletes one entry; a missing entry counts as done. `wording` turns any
// other failure of the delete into the command's text.
template <class Wording>
Result<Json> forget_entry(std::string_view name, Wording wording, CredentialStore& store = secret_service()) {
  auto entry = credential_entry(name, store);
  if (!entry) return store_unavailable(entry.error());
  auto removed = entry->delete_credential();
  // Only NotFound is forgiven, so signing out twice succeeds both times. A store that cannot be
  // reached has already failed above with its own text.
  if (!removed && removed.error().kind() != ErrorKind::NotFound) return Error(wording(removed.error().message()));
  return Json(nullptr);
}

}  // namespace

Result<Json> sign_out() {
  return forget_entry(API_KEY_ENTRY, [](const std::string& why) { return fill("Could not remove your key: {}", why); });
}

Result<Json> shopify_disconnect(CredentialStore& store) {
  return forget_entry(SHOPIFY_ENTRY, [](const std::string& why) { return why; }, store);
}

Result<Json> etsy_disconnect(CredentialStore& store) {
  return forget_entry(ETSY_ENTRY, [](const std::string& why) { return why; }, store);
}

Result<Json> subject_list() {
  Json names = Json::array();
  for (const auto& name : SUBJECT_NAMES) names.push_back(std::string(name));
  return names;
}

Result<Json> shopify_status(CredentialStore& store) {
  Json status = Json::object();
  auto tokens = load_shopify_tokens(store);
  // A failed load looks the same as no sign-in: the shop is null.
  status["shop"] = tokens ? Json(tokens->shop) : Json(nullptr);
  return status;
}

Result<Json> etsy_status(CredentialStore& store) {
  Json status = Json::object();
  auto tokens = load_etsy_tokens(store);
  status["connected"] = tokens.has_value();
  // Etsy tokens may lack a shop name, so `connected` can be true while `shop` is null.
  status["shop"] = tokens && tokens->shop ? Json(*tokens->shop) : Json(nullptr);
  return status;
}

Result<Json> shopify_cancel(AppState& state) {
  // Only raises the flag and returns at once; the sign-in stops when it next looks at it.
  state.sign_in_cancel->exchange(true);
  return Json(nullptr);
}

Result<Json> pause_upload(AppState& state) {
  // The answer does not mean the upload has stopped; `is_uploading` tells that.
  state.stop_requested->exchange(true);
  return Json(nullptr);
}

Result<Json> is_uploading(AppState& state) { return Json(state.upload_running->load()); }

Result<Json> relative_path(const std::string& root, const std::string& path) {
  return Json(relative_display_path(root, path));
}

}  // namespace lf::app
