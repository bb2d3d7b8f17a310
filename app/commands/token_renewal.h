// The shop sign-in a read uses: the stored record, or one renewed at the
// gateway and saved, when it runs out within a minute or when the read asks
// for it (`force`, once the shop refused the access token). Renewals of one
// shop run one at a time, each reading, renewing and saving under one lock:
// a refresh token the gateway has just replaced is never sent again, and a
// stale record never overwrites the renewed one.
#pragma once

#include "credentials.h"
#include "lf/base/result.h"
#include "lf/gateway/client.h"
#include "lf/shops/tokens.h"

namespace lf::app {

// Fails with "Connect Etsy first." without a record, with the reconnect
// sentence when the record cannot be renewed, or with the gateway's or the
// store's sentence; a failed renewal leaves the stored record as it was.
Result<EtsyTokens> fresh_etsy_tokens(const ApiClient& client, bool force, CredentialStore& store = secret_service(),
                                     const WallClock& now = unix_now);
Result<ShopifyTokens> fresh_shopify_tokens(const ApiClient& client, bool force,
                                           CredentialStore& store = secret_service(),
                                           const WallClock& now = unix_now);

}  // namespace lf::app
