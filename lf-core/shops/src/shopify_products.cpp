/*
 * Reads a store's products page by page from Shopify's Admin GraphQL API. One call and one origin
 * rule are set up, then each round builds the body for the current cursor, asks until the page is
 * not throttled, adds its products to the store, reports progress and moves to the next cursor. A
 * page that fails ends the read with an error, and the products gathered so far are not returned.
 * Within a product, absent or mistyped members become empty values, but an id that does not end in
 * digits drops the product.
 */
#include "lf/shops/shopify_products.h"

#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "lf/base/text.h"
#include "lf/base/unicode.h"
#include "lf/sets/strict_json.h"
#include "lf/shops/redaction.h"
#include "lf/shops/shop_http.h"

namespace lf {

namespace {

using ReadResult = Result<ShopifyStore, ShopifyReadError>;

ShopifyReadError message(std::string text) { return {ShopifyReadError::Kind::Message, std::move(text)}; }

// A member's text, or empty when it is absent or of another type.
std::string text_at(const Json* object, std::string_view key) {
  const Json* value = object ? member(*object, key) : nullptr;
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

// False for an absent member and for any other type, so the string "true" does not count as true.
bool bool_at(const Json* object, std::string_view key) {
  const Json* value = object ? member(*object, key) : nullptr;
  return value && value->is_boolean() && value->get<bool>();
}

// Follows the keys one level at a time. A missing step leaves null, which the next round returns
// instead of looking inside it, so callers test only the final pointer.
const Json* path(const Json* object, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    if (object == nullptr) return nullptr;
    object = member(*object, key);
  }
  return object;
}

// A price as Shopify's Money text unchanged, or a JSON number in its
// shortest decimal form: 12 gives "12", 12.5 "12.5".
std::optional<std::string> price_text(const Json* price) {
  if (price == nullptr) return std::nullopt;
  if (price->is_string()) return price->get<std::string>();
  if (price->is_number_integer()) return price->dump();
  if (price->is_number_float()) {
    double value = price->get<double>();
    // Formatting such a value would give "inf" or "nan", which is no price.
    if (!std::isfinite(value)) return std::nullopt;
    return fmt::format("{}", value);
  }
  return std::nullopt;
}

// Empty text fails too, so a product without an id, or with one ending in a slash, is refused.
bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// GraphQL can report throttling in its errors list under HTTP 200, so the status alone does not
// show it. One error with this code is enough.
bool is_throttled(const Json& answer) {
  const Json* errors = member(answer, "errors");
  if (errors == nullptr || !errors->is_array()) return false;
  for (const Json& error : *errors) {
    const Json* code = path(&error, {"extensions", "code"});
    if (code && code->is_string() && code->get<std::string>() == "THROTTLED") return true;
  }
  return false;
}

// Shopify's own message, with the token hidden even there (before it is
// cut, so that no part of it shows).
std::string first_error_message(const Json& errors, const std::vector<std::string>& secrets) {
  if (!errors.is_array() || errors.empty()) return {};
  std::vector<std::string_view> hidden(secrets.begin(), secrets.end());
  std::string text = redact_secrets(text_at(&errors.front(), "message"), hidden);
  return std::string(cut_chars(text, MAX_SHOPIFY_ERROR_CHARS));
}

// The answer's body as JSON: null for a body that is not UTF-8 or not JSON.
Json parse_answer(const std::string& body) {
  if (!is_valid_utf8(body)) return nullptr;
  Result<Json> parsed = parse_strict_json(body);
  return parsed ? std::move(*parsed) : Json(nullptr);
}

// Adds one page's products (and, until a name is found, the store's name
// and currency) to `store`; answers the cursor of the next page, if any.
std::optional<std::string> take_page(const Json& data, ShopifyStore& store) {
  if (store.name.empty()) {
    const Json* shop = member(data, "shop");
    store.name = text_at(shop, "name");
    store.currency = text_at(shop, "currencyCode");
  }
  const Json* nodes = path(&data, {"products", "nodes"});
  if (nodes && nodes->is_array()) {
    for (const Json& node : *nodes) {
      if (std::optional<ShopifyProduct> product = shopify_product_from_json(node)) {
        store.products.push_back(std::move(*product));
      }
    }
  }
  const Json* info = path(&data, {"products", "pageInfo"});
  const Json* more = info ? member(*info, "hasNextPage") : nullptr;
  const Json* cursor = info ? member(*info, "endCursor") : nullptr;
  // Another page needs both a true hasNextPage and a text cursor; if either is missing, the read
  // ends here with what it has.
  if (more && more->is_boolean() && more->get<bool>() && cursor && cursor->is_string()) {
    return cursor->get<std::string>();
  }
  return std::nullopt;
}

// One page asked until it is not throttled (MAX_THROTTLE_WAITS at most):
// the answer's "data", or why the read ends.
Result<Json, ShopifyReadError> ask_page(ShopAgent& agent, const ShopCall& call, const HopRule& rule,
                                        const ThrottleWait& wait) {
  // The waits grow by two seconds each time: 2, 4, 6 and so on. The count starts again at zero for
  // every page.
  for (int attempt = 0;; ++attempt) {
    Result<ShopReply, ShopCallError> reply = agent.send(call, rule);
    if (!reply) return message(fill("Could not reach Shopify: {}", reply.error().text));
    uint16_t status = reply->status;
    // Decided before the body is parsed, and without a retry, since asking again with the same
    // token would not help.
    if (status == 401 || status == 403) return ShopifyReadError{ShopifyReadError::Kind::TokenRejected, {}};
    Json answer = parse_answer(reply->body);
    // Once the waits are used up, the answer falls through to the checks below: a 429 ends as an
    // HTTP status message, and a throttled 200 as a refusal with Shopify's own message.
    if ((status == 429 || is_throttled(answer)) && attempt < MAX_THROTTLE_WAITS) {
      wait(std::chrono::seconds(2 * (attempt + 1)));
      continue;
    }
    if (status != 200) return message(fill("Shopify answered HTTP {}.", status));
    // Any "errors" member ends the read, even when "data" is there as well, so a partial page is
    // not taken as complete.
    if (const Json* errors = member(answer, "errors")) {
      return message(fill("Shopify refused the product list: {}", first_error_message(*errors, call.secrets)));
    }
    const Json* data = member(answer, "data");
    if (data == nullptr) return message("Shopify sent an answer this app cannot read.");
    return *data;
  }
}

}  // namespace

// Trailing slashes are taken off first, so that the joined path does not begin with two.
std::string shopify_query_url(std::string_view store_address) {
  while (store_address.ends_with('/')) store_address.remove_suffix(1);
  return fill("{}/admin/api/{}/graphql.json", store_address, SHOPIFY_API_VERSION);
}

std::string products_request_body(const std::optional<std::string>& after) {
  Json body = Json::object();
  body["query"] = std::string(PRODUCTS_QUERY);
  body["variables"] = Json::object();
  // The first page sends an explicit null. The cursor travels as a variable, so it needs no
  // quoting inside the query text.
  body["variables"]["after"] = after ? Json(*after) : Json(nullptr);
  return to_compact(body);
}

std::optional<ShopifyProduct> shopify_product_from_json(const Json& node) {
  std::string id = text_at(&node, "id");
  size_t slash = id.rfind('/');
  // Keeps what follows the last slash: an id ending in "/Product/123" gives "123", and an id
  // without a slash is taken whole.
  std::string number = slash == std::string::npos ? id : id.substr(slash + 1);
  if (!all_digits(number)) return std::nullopt;

  ShopifyProduct product;
  product.id = std::move(number);
  product.handle = text_at(&node, "handle");
  product.title = text_at(&node, "title");
  product.description_html = text_at(&node, "descriptionHtml");
  product.product_type = text_at(&node, "productType");
  product.status = text_at(&node, "status");
  product.is_gift_card = bool_at(&node, "isGiftCard");
  if (const Json* tags = member(node, "tags"); tags && tags->is_array()) {
    for (const Json& tag : *tags) {
      if (tag.is_string()) product.tags.push_back(tag.get<std::string>());
    }
  }
  if (const Json* media = path(&node, {"media", "nodes"}); media && media->is_array()) {
    for (const Json& element : *media) {
      // Counts the pictures kept, not the media seen, so an element without an image address uses
      // up no place.
      if (product.pictures.size() == MAX_PRODUCT_PICTURES) break;
      const Json* url = path(&element, {"image", "url"});
      if (url && url->is_string()) product.pictures.push_back(url->get<std::string>());
    }
  }
  const Json* variants = path(&node, {"variants", "nodes"});
  if (variants && variants->is_array() && !variants->empty()) {
    // The first variant stands for the whole product. With no variants, the price stays empty.
    const Json& variant = variants->front();
    product.price = price_text(member(variant, "price"));
    product.requires_shipping = bool_at(member(variant, "inventoryItem"), "requiresShipping");
  }
  return product;
}

void wait_on_this_thread(std::chrono::seconds wait) { std::this_thread::sleep_for(wait); }

ReadResult read_shopify_products(std::string_view store_address, std::string_view access_token,
                                 const ProductsProgress& progress, const ThrottleWait& wait,
                                 const std::vector<std::string>& also_hidden) {
  ShopCall call;
  call.method = "POST";
  call.url = shopify_query_url(store_address);
  call.headers = {{"X-Shopify-Access-Token", std::string(access_token)},
                  {"Content-Type", "application/json"},
                  {"Accept", "application/json"}};
  call.body_limit = MAX_SHOPIFY_ANSWER_BYTES;
  call.unreadable_body_empty = true;  // judged by its status, then as unreadable
  // The same list serves the request and first_error_message, which hides these texts in anything
  // Shopify sends back.
  call.secrets = {std::string(access_token)};
  call.secrets.insert(call.secrets.end(), also_hidden.begin(), also_hidden.end());

  std::optional<UrlParts> parts = parse_url(call.url);
  if (!parts) return message("Could not reach Shopify: the store address is not a web address");
  ShopAgent agent(parts->scheme == "http" && parts->host == "127.0.0.1" && !parts->has_user);
  HopRule rule = same_origin_as(*parts);

  ShopifyStore store;
  std::optional<std::string> cursor;
  for (;;) {
    call.body = products_request_body(cursor);
    Result<Json, ShopifyReadError> data = ask_page(agent, call, rule, wait);
    if (!data) return std::move(data).error();
    // Runs before the progress call, so the number reported includes the page just read.
    std::optional<std::string> next = take_page(*data, store);
    if (progress) progress(store.products.size());
    // A server that repeats the cursor it was sent would hand out the same page without end, so an
    // unchanged cursor also stops the loop.
    if (!next || next == cursor) break;
    cursor = std::move(next);
  }
  return store;
}

}  // namespace lf
