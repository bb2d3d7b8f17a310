// The `shopify_read` command: the connected Shopify store read into the
// draft saved for it. It checks the folder of the teacher's own files,
// renews the sign-in when due, reads every product (renewing once more when
// Shopify rejects the token), downloads the pictures into the store's
// pictures folder, matches the products to the files, merges the draft
// saved before and saves the result, sending "shopify-progress" events on
// the way. Blocks on the network and the disk: run it as a task.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app_handle.h"
#include "lf/base/json.h"
#include "lf/base/result.h"
#include "lf/shops/shopify_products.h"
#include "lf/shops/tokens.h"

namespace lf::app {

inline constexpr std::string_view SHOPIFY_PROGRESS = "shopify-progress";
inline constexpr std::string_view NO_SHOPIFY_PRODUCTS = "We didn't find any products in your Shopify store.";

// A test seam, not a setting: when this variable holds a plain-HTTP address
// of 127.0.0.1 (and nothing else), the store is read there instead, so that
// tests can run a fake Admin API.
inline constexpr const char* SHOPIFY_STORE_URL_VARIABLE = "LESSONFAIR_SHOPIFY_STORE_URL";

// "https://{shop}", or the loopback address of SHOPIFY_STORE_URL_VARIABLE.
std::string shopify_store_address(std::string_view shop);

// The FolderView answer, or the first failure's sentence. `wait` blocks
// for Shopify's throttling and `now` dates the sign-in's renewal; tests
// pass their own.
Result<Json> shopify_read(AppHandle& app, const std::string& files, const std::optional<std::string>& store,
                          const ThrottleWait& wait = wait_on_this_thread, const WallClock& now = unix_now);

}  // namespace lf::app
