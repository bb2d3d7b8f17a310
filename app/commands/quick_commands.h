// The small commands answered at once on the main thread: forgetting a
// stored key or shop sign-in, the shop status, the subject list, the
// cancel and pause flags, and a path relative to a draft's folder. None does
// file or network work or waits for another command.
#pragma once

#include <string>

#include "app_state.h"
#include "credentials.h"
#include "lf/base/json.h"
#include "lf/base/result.h"

namespace lf::app {

Result<Json> sign_out();
Result<Json> subject_list();
Result<Json> shopify_status(CredentialStore& store = secret_service());
Result<Json> shopify_cancel(AppState& state);
Result<Json> shopify_disconnect(CredentialStore& store = secret_service());
Result<Json> etsy_status(CredentialStore& store = secret_service());
Result<Json> etsy_disconnect(CredentialStore& store = secret_service());
Result<Json> relative_path(const std::string& root, const std::string& path);
Result<Json> pause_upload(AppState& state);
Result<Json> is_uploading(AppState& state);

}  // namespace lf::app
