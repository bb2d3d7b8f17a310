// A shop's sign-in: the `EtsyTokens` and `ShopifyTokens` records as the
// credential store keeps them (written compact, read strictly), the
// gateway's token answers read into them, when and how a sign-in is renewed,
// and the user's sentences for the shops' problem codes and for failed
// sign-in calls. Nothing here stores anything: the command layer loads and
// saves the records around these functions.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lf/base/json.h"
#include "lf/base/result.h"
#include "lf/gateway/api_error.h"
#include "lf/gateway/client.h"

namespace lf {

enum class Shop { Etsy, Shopify };

// "Etsy" or "Shopify".
std::string_view shop_name(Shop shop);

struct EtsyTokens {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<int64_t> expires_at;  // Unix seconds
  std::optional<std::string> shop;    // the shop's name, once a read has learnt it

  friend bool operator==(const EtsyTokens&, const EtsyTokens&) = default;
};

struct ShopifyTokens {
  std::string shop;  // the store host, as normalize_shop gives it
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<int64_t> expires_at;          // Unix seconds
  std::optional<int64_t> refresh_expires_at;  // Unix seconds

  friend bool operator==(const ShopifyTokens&, const ShopifyTokens&) = default;
};

// The wall clock in whole seconds since 1970 (0 for a clock set earlier).
// Renewal reads it through a WallClock so that tests can set the time.
int64_t unix_now();
using WallClock = std::function<int64_t()>;

// Before it runs out by this much, a stored access token is renewed.
inline constexpr int64_t RENEWAL_MARGIN_SECONDS = 60;

// The stored form: one compact JSON object, every field under its own name in
// declared order, an absent value as null.
std::string write_tokens(const EtsyTokens& tokens);
std::string write_tokens(const ShopifyTokens& tokens);

// The stored form read back, or none when the text is anything but one JSON
// object (white space around it allowed; a byte-order mark, trailing text or
// a key twice refused) whose fields have their types (times JSON integers in
// the signed 64-bit range; null for an absent one). Keys may come in any
// order; unknown keys are ignored. A Shopify store host must pass
// normalize_shop, whose form is kept.
std::optional<EtsyTokens> read_etsy_tokens(std::string_view text);
std::optional<ShopifyTokens> read_shopify_tokens(std::string_view text);

// A redeem or refresh answer of the gateway (`access_token`,
// `refresh_token`, `expires_in`; for Shopify also `shop` and
// `refresh_token_expires_in`) as a record dated from `now`, or the sentence
// saying what it lacks. A time that is not a JSON integer is left absent.
Result<EtsyTokens> parse_etsy_tokens(const Json& answer, int64_t now);
Result<ShopifyTokens> parse_shopify_tokens(const Json& answer, int64_t now);

// The user's sentence for a problem code ("declined", "timeout", ...),
// matched exactly; any unknown code has a sentence too.
std::string etsy_error_text(std::string_view code);
std::string shopify_error_text(std::string_view code);
std::string problem_text(Shop shop, std::string_view code);

// The user's sentence for a failed sign-in call: a message without spaces is
// the gateway's problem code, HTTP 503 means the shop's sign-in is not set
// up there, anything else keeps the error's own sentence.
std::string etsy_broker_error(const ApiError& error);
std::string shopify_broker_error(const ApiError& error);
std::string broker_error(Shop shop, const ApiError& error);

// Whether a token that runs out at `expires_at` is renewed at `now`: always
// when forced, never without an expiry, else from RENEWAL_MARGIN_SECONDS
// before it.
bool renewal_due(std::optional<int64_t> expires_at, int64_t now, bool force);

// Renews a stored sign-in at the gateway ("/etsy/refresh",
// "/shopify/refresh") and completes the answer from the stored record (its
// refresh token when the answer brings none; Etsy's shop name). Fails with
// the reconnect sentence when the record cannot be renewed, without calling
// the gateway. The result is not saved.
Result<EtsyTokens> renew_etsy_tokens(const ApiClient& client, const EtsyTokens& stored, const WallClock& now);
Result<ShopifyTokens> renew_shopify_tokens(const ApiClient& client, const ShopifyTokens& stored,
                                           const WallClock& now);

// `a + b` and `a - b`, held at the ends of the signed 64-bit range instead
// of overflowing: times come from outside.
int64_t saturating_add(int64_t a, int64_t b);
int64_t saturating_sub(int64_t a, int64_t b);

}  // namespace lf
