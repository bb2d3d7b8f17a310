// The two commands that connect a shop through the browser sign-in:
// `etsy_connect` and `shopify_connect`. Each clears the shared cancel flag,
// opens a listener on 127.0.0.1, sends the user's browser to the gateway's
// connect page, waits for it to come back (until `shopify_cancel` sets the
// flag, or 15 minutes), redeems the grant and saves the shop's tokens. They
// block for as long as the browser takes: run them as tasks.
#pragma once

#include <string>

#include "app_handle.h"
#include "lf/base/json.h"
#include "lf/base/result.h"
#include "lf/shops/browser_sign_in.h"

namespace lf::app {

// Answers null; the saved record has no shop name yet (a read adds it).
Result<Json> etsy_connect(AppHandle& app, const WaitClock& clock = WaitClock::system());

// `typed` is the store name as the user typed it. A name normalize_shop
// refuses fails at once, leaving the cancel flag as it was. Answers the
// store host the gateway's answer names.
Result<Json> shopify_connect(AppHandle& app, const std::string& typed, const WaitClock& clock = WaitClock::system());

}  // namespace lf::app
