// A fake marketplace gateway for tests: a real HTTP server on 127.0.0.1
// (never another address) that answers the gateway calls of the client, the
// uploader and the agreement record from state it keeps in memory (also the
// shop sign-in service: connect pages, redeem and refresh calls, see
// sign_in.h; and the forwarded Etsy calls of one scripted shop), records
// every request, and can be told to misbehave. It keeps connections open
// between requests (HTTP/1.1 keep-alive). Clients talk to it through a small
// relay that counts their connections, can drop requests, close idle
// connections and play a slow link. Thread-safe; stops when destroyed.
//
// Under "/_fake/" it also serves its inspection and control calls, so that
// another process can drive it (see the fake-gateway program):
//   GET  /_fake/state     the whole state as JSON (see state())
//   GET  /_fake/requests  the recorded requests (see requests_json())
//   POST /_fake/reset     forget state, requests, scripts and settings
//   POST /_fake/script    {"method","path","body_has","times","status","body",
//                          "headers","delay_ms","body_size"}: see Script
//   POST /_fake/drop      {"count": N, "match": "PUT "}: drop the next N
//                         requests whose request line begins with match
//   POST /_fake/config    {"unknown_standards": [...], "ignore_reviews_reason": "",
//                          "validate_problems": [...], "shopify_broker": bool,
//                          "etsy_broker": bool}
//   POST /_fake/stores    {"store_name", "active"}: a store the account has
//   POST /_fake/sign_in   {"connect_error", "shopify_store"}: see SignInSettings
//   POST /_fake/etsy_shop the Etsy shop behind "/etsy/api": see set_etsy_shop
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_gateway/sign_in.h"

namespace lf::fake {

using Json = nlohmann::ordered_json;

struct Options {
  // The key of a paid account: everything allowed.
  std::string api_key = "test-key";
  // The key of a free account: reads allowed, uploads answered 403.
  std::string free_key = "free-key";
  // The relay's port; 0 picks a free one.
  uint16_t port = 0;
  // The relay's slow link: every chunk arrives this many milliseconds after
  // it was sent, and a new connection first costs a round trip.
  uint32_t one_way_delay_ms = 0;
};

// One request as it arrived (calls under "/_fake/" are not recorded).
struct RecordedRequest {
  std::string method;
  std::string target;  // raw path and query, as sent
  // Names in lower case. A header sent with an empty value is not seen:
  // the HTTP library underneath drops it.
  std::multimap<std::string, std::string> headers;
  std::string body;    // raw bytes

  // The first value of a header (name in any case), or none.
  std::optional<std::string> header(std::string_view name) const;
};

// A scripted answer: the next `times` requests whose method and target
// match get this answer instead of the gateway's own. An empty method or
// path matches any; `path` matches a prefix of the target, and a request
// matches only when its body holds `body_has` (when not empty).
struct Script {
  std::string method;
  std::string path;
  std::string body_has;
  int times = 1;
  int status = 500;
  std::string body;
  std::string content_type = "application/json";
  std::map<std::string, std::string> headers;  // e.g. Location of a redirect
  int delay_ms = 0;          // wait before answering
  uint64_t body_size = 0;    // when > 0: a JSON string of exactly this many bytes instead of `body`
};

// The next request of `method` whose target begins with `path` gets this
// status and body.
inline Script scripted_answer(std::string method, std::string path, int status, std::string body) {
  Script script;
  script.method = std::move(method);
  script.path = std::move(path);
  script.status = status;
  script.body = std::move(body);
  return script;
}

// Gateway behaviour the tests can tune.
struct Settings {
  // Standards ("framework;code") the catalog does not know.
  std::vector<std::string> unknown_standards;
  // When not empty, reviews are set aside with this reason.
  std::string ignore_reviews_reason;
  // Problems every validate call reports ({"field", "message"} objects).
  Json validate_problems = Json::array();
  bool shopify_broker = true;
  bool etsy_broker = true;
};

class FakeGateway {
 public:
  explicit FakeGateway(Options options = {});
  ~FakeGateway();
  FakeGateway(const FakeGateway&) = delete;
  FakeGateway& operator=(const FakeGateway&) = delete;

  // The port clients use (the relay's) and "http://127.0.0.1:PORT".
  uint16_t port() const;
  std::string url() const;
  const Options& options() const;

  // Stores: each {"store_id","store_name","active",...,"page"}; items: each
  // {"source","source_id","kind","resource_id","store_id","times_imported",
  // "refused","values","files":[{"path","role","size","sha256"}],"reviews",
  // "questions"}; "agreements"; "validations" (the number of validate calls);
  // "dropped_reviews" (reviews sent again, with a review_source_id or else a
  // rating, title and body an item's review has already: the marketplace
  // adds nothing for them);
  // "imports": each {"import_id","store_id","files":[{"item","path","role",
  // "received"}]}, the files it asked for and whether each arrived;
  // "connections" (the number of connections accepted).
  Json state() const;

  std::vector<RecordedRequest> requests() const;
  Json requests_json() const;
  void clear_requests();

  void script(Script script);
  // Drops the next `count` requests whose request line begins with `match`
  // ("PUT /stores/"; empty: any): each is read, then its connection is
  // reset unanswered.
  void drop_next_connections(int count, std::string match = {});
  // Closes, as a server does after a while, every connection that waits
  // between requests; see open_connections for when they are gone.
  void close_idle_connections();
  // The connections accepted since the gateway started, and those open now.
  uint64_t connections() const;
  int open_connections() const;
  void configure(Settings settings);
  // A store the account already has; answers its id.
  std::string add_store(const std::string& name, bool active = true);

  void configure_sign_in(SignInSettings settings);
  // {"grants": [{"grant","shop","store","redeemed"}], "refresh_tokens": [...]}
  Json sign_in_state() const;
  // A token answer as a redeem of `shop` ("etsy" or "shopify") for `store`
  // would give it, for tests that begin signed in.
  Json sign_in_tokens(const std::string& shop, const std::string& store = {});
  // The shop that "/etsy/api/v3/application/..." reads: {"user_id",
  // "shop_id" (absent: an account without a shop), "shop" (the getShop
  // answer), "listings" (Etsy listing objects, each with its "state" and
  // its "files" list), "reviews", "tokens" (the access tokens Etsy accepts;
  // empty or absent: any non-empty one)}. Scripts still come first, so
  // failures are scripted on the same paths.
  void set_etsy_shop(Json shop);
  void reset();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace lf::fake
