// How the fake gateway's shop sign-in service behaves. The service hands
// out a grant on its connect pages ("/etsy/connect", "/shopify/connect"),
// tied to the PKCE challenge of the request, and sends the browser back to
// the listener on 127.0.0.1 with it; a redeem needs that grant once with the
// matching verifier; every refresh rotates the refresh token, so a stale one
// is refused ("reconnect_etsy", "reconnect_shopify"). Failures of the calls
// themselves (401, 503, odd answers) are scripted like any other answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lf::fake {

struct SignInSettings {
  // When not empty, the connect pages send the browser back with this
  // problem code instead of a grant.
  std::string connect_error;
  // When not empty, the Shopify redeem names this store, whatever was asked.
  std::string shopify_store;
  // The lifetimes the token answers give; none leaves the key out.
  std::optional<int64_t> expires_in = 3600;
  std::optional<int64_t> refresh_expires_in = 7776000;
  // When set, the refresh answers bring no refresh token (the old one stays
  // valid), as some token services do.
  bool keep_refresh_token = false;
};

}  // namespace lf::fake
