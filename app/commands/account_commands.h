// The account commands: whether a stored marketplace key reaches an account
// (`account`), checking a typed key and storing it (`sign_in`), and which
// shop sign-ins the gateway offers (`sources_ready`). All three address the
// gateway at gateway_url() and block on the network: run them as tasks.
#pragma once

#include <string>
#include <vector>

#include "lf/base/json.h"
#include "lf/base/result.h"

namespace lf::app {

// {"signed_in": false, "stores": []}.
Json signed_out_account();

// {"shopify": false, "etsy": false}.
Json no_sources_ready();

// One name per store object, in order: a string "store_name" (even empty);
// "Your store" for any other "store_name"; without one, a string "name";
// else "Your store".
std::vector<std::string> store_names(const std::vector<Json>& stores);

// The stored key's account and store names. Never fails: no key, an
// unreachable gateway or any refusal answers signed out, and the stored key
// is left as it is.
Result<Json> account();

// Checks the key (trimmed of white space) against the gateway's store list
// and, only once that succeeded, stores it in place of any earlier key.
Result<Json> sign_in(const std::string& api_key);

// Whether the gateway offers the Shopify and the Etsy browser sign-in.
// Never fails.
Result<Json> sources_ready();

}  // namespace lf::app
