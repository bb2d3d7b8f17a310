// A fake Shopify Admin API for tests: a real HTTP server on 127.0.0.1
// (never another address) that answers the products query at
// "POST /admin/api/2026-10/graphql.json" as a store does, 25 products a page
// with opaque cursors. It answers 401 with Shopify's own body for a missing
// or unknown access token, and 400 for a request that is not exactly the
// products query (method, path, headers, the query text byte for byte, the
// variables). Scripted answers come first, in the order given. Records
// every request. Thread-safe; stops when dropped.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace lf::fake {

using Json = nlohmann::ordered_json;

// Shopify's answers of a throttled query and of a rejected token.
inline constexpr const char* THROTTLED_ANSWER =
    R"({"errors":[{"message":"Throttled","extensions":{"code":"THROTTLED","documentation":)"
    R"("https://shopify.dev/api/usage/rate-limits"}}],"extensions":{"cost":{"requestedQueryCost":752,)"
    R"("actualQueryCost":null,"throttleStatus":{"maximumAvailable":1000.0,"currentlyAvailable":666,)"
    R"("restoreRate":50.0}}}})";
inline constexpr const char* INVALID_TOKEN_ANSWER =
    R"json({"errors":"[API] Invalid API key or access token (unrecognized login or wrong password)"})json";

struct AdminRequest {
  std::string method;
  std::string target;
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::optional<std::string> after;  // the cursor asked for, when the body has one
  std::string refused;               // why the fake answered 400, or empty
};

// The next `times` queries (of the page after `for_cursor` only, when set)
// get this answer instead of the store's own.
struct AdminScript {
  int status = 200;
  std::string body;
  int times = 1;
  std::optional<std::string> for_cursor;
  std::map<std::string, std::string> headers;  // e.g. Location of a redirect
};

// The cursor the store gives as endCursor of a page that ends after
// `products` products.
std::string page_cursor(size_t products);

// A product node as the query returns it, pictures as MediaImage nodes.
Json product_node(const std::string& id_number, const std::string& title, const std::string& handle,
                  const std::vector<std::string>& pictures = {}, const std::string& price = "4.50");

class FakeShopifyAdmin {
 public:
  FakeShopifyAdmin();
  ~FakeShopifyAdmin();
  FakeShopifyAdmin(const FakeShopifyAdmin&) = delete;
  FakeShopifyAdmin& operator=(const FakeShopifyAdmin&) = delete;

  uint16_t port() const;
  // "http://127.0.0.1:{port}": the store address of the test seam.
  std::string url() const;

  // The answer's "shop" object: {"name","currencyCode"} ("Ms. Rivera
  // Teaches", "USD" until set), or any JSON value.
  void set_shop(Json shop);
  // The store's product nodes, in the order the pages list them.
  void set_products(std::vector<Json> nodes);
  // The access tokens the store accepts; empty: any non-empty one.
  void accept_tokens(std::vector<std::string> tokens);
  void script(AdminScript script);

  std::vector<AdminRequest> requests() const;
  void clear_requests();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace lf::fake
