// Every product of a Shopify store, with the store's name and currency, read
// straight from the store's Admin GraphQL interface: one fixed query asked
// page after page, with waits when Shopify throttles. The caller supplies
// the store address and a fresh access token, and renews the token and
// reads again when the read says Shopify rejected it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lf/base/json.h"
#include "lf/base/result.h"

namespace lf {

inline constexpr std::string_view SHOPIFY_API_VERSION = "2026-10";
inline constexpr size_t PRODUCTS_PER_PAGE = 25;  // written into PRODUCTS_QUERY
inline constexpr int MAX_THROTTLE_WAITS = 8;     // per page
inline constexpr size_t MAX_SHOPIFY_ANSWER_BYTES = 33'554'432;
inline constexpr size_t MAX_PRODUCT_PICTURES = 10;
inline constexpr size_t MAX_SHOPIFY_ERROR_CHARS = 200;

// The query of every page, byte for byte (439 bytes, no final line feed).
inline constexpr std::string_view PRODUCTS_QUERY =
    "query Products($after: String) {\n"
    "  shop { name currencyCode }\n"
    "  products(first: 25, after: $after, sortKey: TITLE) {\n"
    "    pageInfo { hasNextPage endCursor }\n"
    "    nodes {\n"
    "      id handle title descriptionHtml productType tags status onlineStoreUrl isGiftCard\n"
    "      media(first: 10, sortKey: POSITION) { nodes { ... on MediaImage { image { url } } } }\n"
    "      variants(first: 1) { nodes { price inventoryItem { requiresShipping } } }\n"
    "    }\n"
    "  }\n"
    "}";

struct ShopifyProduct {
  std::string id;  // the digits after the last "/" of Shopify's identifier, never empty
  std::string handle;
  std::string title;
  std::string description_html;
  std::string product_type;
  std::vector<std::string> tags;
  std::string status;                 // as Shopify gives it ("ACTIVE", "ARCHIVED", ...)
  std::vector<std::string> pictures;  // image addresses, at most MAX_PRODUCT_PICTURES
  std::optional<std::string> price;   // of the first variant
  bool requires_shipping = false;     // of the first variant
  bool is_gift_card = false;

  friend bool operator==(const ShopifyProduct&, const ShopifyProduct&) = default;
};

struct ShopifyStore {
  std::string name;      // empty when Shopify gives none
  std::string currency;  // a code such as "EUR"; empty when Shopify gives none
  std::vector<ShopifyProduct> products;  // in Shopify's order (by title)
};

struct ShopifyReadError {
  enum class Kind {
    TokenRejected,  // HTTP 401 or 403: renew the token and read again
    Message,        // a finished sentence for the user
  };
  Kind kind = Kind::Message;
  std::string message;  // empty for TokenRejected
};

// "{address without trailing "/"}/admin/api/{SHOPIFY_API_VERSION}/graphql.json".
std::string shopify_query_url(std::string_view store_address);

// {"query":PRODUCTS_QUERY,"variables":{"after":cursor or null}}, compact.
std::string products_request_body(const std::optional<std::string>& after);

// One element of products.nodes; none when its id does not end in digits.
std::optional<ShopifyProduct> shopify_product_from_json(const Json& node);

// Told the number of products kept after each page.
using ProductsProgress = std::function<void(uint64_t products)>;
// Blocks the calling thread for a throttle wait; tests pass one that
// only records.
using ThrottleWait = std::function<void(std::chrono::seconds)>;
void wait_on_this_thread(std::chrono::seconds wait);

// Reads every page through one agent. HTTPS only, except plain HTTP when
// `store_address` itself is plain HTTP to 127.0.0.1; no redirect leaves the
// address's origin, so the token stays with the store. Neither the token
// nor any of `also_hidden` (the API key) shows in a failure text, not even
// in part where Shopify's own message is cut short.
Result<ShopifyStore, ShopifyReadError> read_shopify_products(std::string_view store_address,
                                                             std::string_view access_token,
                                                             const ProductsProgress& progress,
                                                             const ThrottleWait& wait = wait_on_this_thread,
                                                             const std::vector<std::string>& also_hidden = {});

}  // namespace lf
