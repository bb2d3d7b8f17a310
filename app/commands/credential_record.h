// The shop sign-in records kept in the credential store, read back from
// their JSON text: one object, keys in any order, unknown keys ignored, no
// key twice at the top. Read with the strict parser's depth bound, as any
// text from outside the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lf::app {

// A shop sign-in as stored in "etsy-sign-in".
struct EtsyTokens {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::int64_t> expires_at;
  std::optional<std::string> shop;
};

// A shop sign-in as stored in "shopify-sign-in".
struct ShopifyTokens {
  std::string shop;
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::int64_t> expires_at;
  std::optional<std::int64_t> refresh_expires_at;
};

// The record, or none when the text does not fit. Neither checks expiry.
std::optional<EtsyTokens> parse_stored_etsy_tokens(std::string_view text);
std::optional<ShopifyTokens> parse_stored_shopify_tokens(std::string_view text);

}  // namespace lf::app
