/*
 * Plays a store's product listing over HTTP, strict about what it is asked. Each request passes
 * through the same steps under one lock: it is copied into a record, checked against the expected
 * query, checked for its token, matched with the scripts, and only then answered with a page of
 * the products. The record is kept whatever the outcome, with the reason when it was refused.
 * Tests change the shop, products, tokens and scripts through setters that take the same lock, so
 * a change holds from the next request on.
 */
#include "fake_shops/shopify_admin.h"

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

namespace lf::fake {
namespace {

constexpr const char* QUERY_PATH = "/admin/api/2026-10/graphql.json";
// Has to agree with "first: 25" in the expected query, or pages would differ from what the client
// asked for.
constexpr size_t PAGE_SIZE = 25;

// The fake's own copy of the query, so that a change on the client side
// shows as a refused request.
const std::string& expected_query() {
  // Compared byte for byte, so the indentation and line breaks count as much as the fields.
  static const std::string query =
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
  return query;
}

// Header names are case-insensitive in HTTP; one spelling lets tests look them up in the record.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// Opaque to the client, as Shopify's are.
std::string page_cursor(size_t products) { return "eyJsYXN0X2lkIjo" + std::to_string(products) + "fQ=="; }

Json product_node(const std::string& id_number, const std::string& title, const std::string& handle,
                  const std::vector<std::string>& pictures, const std::string& price) {
  Json media = Json::array();
  // The braces make an object with "image" as its one key, pushed as one array element; without
  // pictures the array stays empty.
  for (const std::string& url : pictures) media.push_back({{"image", {{"url", url}}}});
  return {{"id", "gid://shopify/Product/" + id_number},
          {"handle", handle},
          {"title", title},
          {"descriptionHtml", "<p>" + title + "</p>"},
          {"productType", ""},
          {"tags", Json::array()},
          {"status", "ACTIVE"},
          {"onlineStoreUrl", nullptr},
          {"isGiftCard", false},
          {"media", {{"nodes", media}}},
          {"variants", {{"nodes", {{{"price", price}, {"inventoryItem", {{"requiresShipping", false}}}}}}}}};
}

struct FakeShopifyAdmin::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;

  mutable std::mutex mutex;
  Json shop = {{"name", "Ms. Rivera Teaches"}, {"currencyCode", "USD"}};
  std::vector<Json> products;
  std::vector<std::string> tokens;
  std::deque<AdminScript> scripts;
  std::vector<AdminRequest> requests;

  // Why the request is not the products query; empty when it is.
  static std::string refusal(const httplib::Request& req, AdminRequest& recorded) {
    // The checks run from the outside in and the first failure names the reason. Header values
    // must match exactly, so "application/json; charset=utf-8" is refused.
    if (req.method != "POST" || req.path != QUERY_PATH) return "not the query address";
    if (req.get_header_value("Content-Type") != "application/json") return "Content-Type is not application/json";
    if (req.get_header_value("Accept") != "application/json") return "Accept is not application/json";
    // With exceptions off, broken JSON gives a discarded value, which is not an object and is
    // refused just below. Two entries and both names present leave no room for an extra key.
    Json body = Json::parse(req.body, nullptr, false);
    if (!body.is_object() || body.size() != 2 || !body.contains("query") || !body.contains("variables")) {
      return "the body is not {query, variables}";
    }
    if (body["query"] != expected_query()) return "the query text differs";
    const Json& variables = body["variables"];
    if (!variables.is_object() || variables.size() != 1 || !variables.contains("after")) {
      return "the variables are not {after}";
    }
    // Writes the cursor into the record as a side effect, for the script match and the paging
    // later. It stays unset for null, which asks for the first page, and for a request refused
    // earlier.
    if (variables["after"].is_string()) recorded.after = variables["after"].get<std::string>();
    else if (!variables["after"].is_null()) return "after is neither a text nor null";
    return {};
  }

  // An empty list of tokens accepts any token but the empty one, which is also what a missing
  // header gives.
  bool token_accepted(const std::string& token) const {
    if (token.empty()) return false;
    return tokens.empty() || std::find(tokens.begin(), tokens.end(), token) != tokens.end();
  }

  // The page after `after`, or none for a cursor this store never gave.
  std::optional<Json> page(const std::optional<std::string>& after) const {
    // start is the number of products already listed. With 60 products and no cursor the page
    // holds items 0 to 24 and ends with page_cursor(25); the next two start at 25 and 50, and the
    // last has 10 items and hasNextPage false.
    size_t start = 0;
    if (after) {
      bool known = false;
      // Cursors are not stored but made again for each position and compared, so any position from
      // 1 to the product count is known, not just page ends. A cursor beyond a list that has since
      // been shortened is unknown.
      for (size_t position = 1; position <= products.size() && !known; ++position) {
        if (page_cursor(position) == *after) {
          start = position;
          known = true;
        }
      }
      if (!known) return std::nullopt;
    }
    size_t end = std::min(products.size(), start + PAGE_SIZE);
    Json nodes = Json::array();
    for (size_t i = start; i < end; ++i) nodes.push_back(products[i]);
    // An empty page has no last product and so a null cursor. This happens for an empty store and
    // for the cursor of the very last product.
    Json end_cursor = end > start ? Json(page_cursor(end)) : Json(nullptr);
    Json page_info = {{"hasNextPage", end < products.size()}, {"endCursor", end_cursor}};
    Json data = Json::object();
    data["shop"] = shop;
    data["products"] = {{"pageInfo", page_info}, {"nodes", nodes}};
    return Json{{"data", data}};
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    // Held until the answer is made and recorded, so requests are handled one at a time and two
    // cannot use up the same turn of a script.
    std::lock_guard<std::mutex> lock(mutex);
    AdminRequest recorded{req.method, req.target, {}, req.body, std::nullopt, {}};
    for (const auto& [name, value] : req.headers) {
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
      recorded.headers.emplace(lower(name), value);
    }
    // refusal fills in recorded.after while it runs, so it must come before answer, which reads
    // both fields. The move into the list comes last for the same reason.
    recorded.refused = refusal(req, recorded);
    answer(req, recorded, res);
    requests.push_back(std::move(recorded));
  }

  // The order decides who uses up a script: a refused request or a rejected token returns before
  // the scripts are looked at.
  void answer(const httplib::Request& req, AdminRequest& recorded, httplib::Response& res) {
    if (!recorded.refused.empty()) {
      res.status = 400;
      res.set_content(Json{{"errors", {{{"message", "fake: " + recorded.refused}}}}}.dump(), "application/json");
      return;
    }
    if (!token_accepted(req.get_header_value("X-Shopify-Access-Token"))) {
      res.status = 401;
      res.set_content(INVALID_TOKEN_ANSWER, "application/json");
      return;
    }
    // Takes the first script that fits, not simply the first in the queue. If one for
    // page_cursor(25) stands before one without a cursor, the query for the first page gets the
    // second and the other keeps waiting. A script with a cursor never fits the first page.
    auto script = std::find_if(scripts.begin(), scripts.end(), [&](const AdminScript& s) {
      return !s.for_cursor || s.for_cursor == recorded.after;
    });
    if (script != scripts.end()) {
      res.status = script->status;
      for (const auto& [name, value] : script->headers) res.set_header(name, value);
      res.set_content(script->body, "application/json");
      // times is lowered after use: 2 serves two queries, and 0 or less still serves one. The
      // erase comes last because it invalidates script.
      if (--script->times <= 0) scripts.erase(script);
      return;
    }
    std::optional<Json> body = page(recorded.after);
    if (!body) {
      // An unknown cursor is reported the GraphQL way, as status 200 with "errors" and no "data".
      res.status = 200;
      res.set_content(R"({"errors":[{"message":"Invalid cursor for current pagination sort."}]})", "application/json");
      return;
    }
    res.status = 200;
    res.set_content(body->dump(), "application/json");
  }
};

FakeShopifyAdmin::FakeShopifyAdmin() : impl_(std::make_unique<Impl>()) {
  httplib::Server& server = impl_->server;
  auto handler = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) { impl->handle(req, res); };
  // GET is registered too, so that a query sent with the wrong method is recorded and refused with
  // a reason.
  server.Get("[\\s\\S]*", handler);
  server.Post("[\\s\\S]*", handler);
  impl_->port = server.bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) {
    std::fprintf(stderr, "fake Shopify Admin API: cannot listen on 127.0.0.1\n");
    std::abort();
  }
  // The port is already bound here. Waiting for the server to run means that a test can connect at
  // once and that the destructor's stop() finds a running server.
  impl_->thread = std::thread([&server] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::microseconds(50));
}

FakeShopifyAdmin::~FakeShopifyAdmin() {
  // Joining after the stop makes sure that no handler still uses impl_ when it is freed.
  impl_->server.stop();
  impl_->thread.join();
}

uint16_t FakeShopifyAdmin::port() const { return static_cast<uint16_t>(impl_->port); }

std::string FakeShopifyAdmin::url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

void FakeShopifyAdmin::set_shop(Json shop) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->shop = std::move(shop);
}

void FakeShopifyAdmin::set_products(std::vector<Json> nodes) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // Replaces the whole list. A client halfway through the pages goes on in the new list, as a
  // cursor stands for a position and not for a product.
  impl_->products = std::move(nodes);
}

void FakeShopifyAdmin::accept_tokens(std::vector<std::string> tokens) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->tokens = std::move(tokens);
}

void FakeShopifyAdmin::script(AdminScript script) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // Added behind the scripts still waiting, which keep their remaining turns.
  impl_->scripts.push_back(std::move(script));
}

std::vector<AdminRequest> FakeShopifyAdmin::requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // Returns a copy, so a test can go through it while further requests arrive.
  return impl_->requests;
}

void FakeShopifyAdmin::clear_requests() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // Forgets the records alone; products, tokens and unused scripts stay.
  impl_->requests.clear();
}

}  // namespace lf::fake
