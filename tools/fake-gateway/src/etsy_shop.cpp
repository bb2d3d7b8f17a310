/*
 * Answers one forwarded Etsy read from the scripted shop, which it leaves unchanged. The checks
 * run in a fixed order: a shop must be set up (else 404), the access token must be accepted (else
 * 401), and then the path segments and the shop id pick the answer. Listings and reviews go
 * through one paging step, while a listing's files come back whole. A path under another shop's id
 * ends in a 403, and what is left in a 404.
 */
#include "etsy_shop.h"

#include <algorithm>

#include "lf/base/json.h"

namespace lf::fake {

namespace {

void reply(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(lf::to_compact(body), "application/json");
}

// A missing, empty or non-decimal value gives the fallback instead of an error, so "limit=abc"
// counts as 25 and "offset=-1" as 0. The digit check comes before stoull, which would accept a
// sign and throw on letters.
uint64_t number_param(const std::map<std::string, std::string>& query, const std::string& name, uint64_t fallback) {
  auto it = query.find(name);
  if (it == query.end() || it->second.empty()) return fallback;
  if (!std::all_of(it->second.begin(), it->second.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return fallback;
  }
  return std::stoull(it->second);
}

// One page of `all` as Etsy answers a list: {"count", "results"}.
Json page_of(const Json& all, const std::map<std::string, std::string>& query) {
  // The page size is held to 1..100. With 30 entries, limit=25 and offset=25 the page holds the
  // last 5 while the count still says 30; an offset past the end gives an empty page.
  uint64_t limit = std::clamp<uint64_t>(number_param(query, "limit", 25), 1, 100);
  uint64_t offset = number_param(query, "offset", 0);
  Json results = Json::array();
  for (uint64_t i = offset; i < all.size() && i < offset + limit; ++i) results.push_back(all[i]);
  return {{"count", all.size()}, {"results", results}};
}

// Ids may be scripted as numbers or as strings; both become the plain text a path segment holds,
// so 42 and "42" match the same path.
std::string id_text(const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

}  // namespace

void EtsyShopService::answer(const std::vector<std::string>& segments,
                             const std::map<std::string, std::string>& query, const std::string& token,
                             httplib::Response& res) const {
  if (!shop_.is_object()) return reply(res, 404, {{"error", "no Etsy shop is set up"}});
  const Json& tokens = shop_.contains("tokens") ? shop_["tokens"] : Json::array();
  bool accepted = !token.empty() && (tokens.empty() || std::find(tokens.begin(), tokens.end(), token) != tokens.end());
  if (!accepted) {
    return reply(res, 401, {{"error", "invalid_token"}, {"error_description", "access token is expired"}});
  }
  auto is = [&](std::initializer_list<const char*> pattern) {
    if (segments.size() != pattern.size()) return false;
    size_t i = 0;
    for (const char* part : pattern) {
      if (std::string(part) != "*" && segments[i] != part) return false;
      ++i;
    }
    return true;
  };
  std::string shop_id = shop_.contains("shop_id") ? id_text(shop_["shop_id"]) : "";
  if (is({"v3", "application", "users", "me"})) {
    Json me = {{"user_id", shop_.value("user_id", Json(734019288))}};
    if (shop_.contains("shop_id")) me["shop_id"] = shop_["shop_id"];
    return reply(res, 200, me);
  }
  bool own = segments.size() >= 4 && segments[3] == shop_id;
  if (is({"v3", "application", "shops", "*"}) && own) return reply(res, 200, shop_.value("shop", Json::object()));
  if (is({"v3", "application", "shops", "*", "listings"}) && own) {
    std::string state = query.count("state") ? query.at("state") : "active";
    Json matching = Json::array();
    // The loop works on a copy of each listing, so the fields erased below stay in the scripted
    // shop, where the files call still finds them.
    for (Json listing : shop_.value("listings", Json::array())) {
      if (listing.value("state", "") != state) continue;
      listing.erase("files");
      if (query.count("includes") == 0 || query.at("includes").find("Images") == std::string::npos) {
        listing.erase("images");
      }
      matching.push_back(std::move(listing));
    }
    return reply(res, 200, page_of(matching, query));
  }
  if (is({"v3", "application", "shops", "*", "listings", "*", "files"}) && own) {
    for (const Json& listing : shop_.value("listings", Json::array())) {
      if (listing.contains("listing_id") && id_text(listing["listing_id"]) == segments[5]) {
        Json files = listing.value("files", Json::array());
        return reply(res, 200, {{"count", files.size()}, {"results", files}});
      }
    }
    return reply(res, 404, {{"error", "Listing not found"}});
  }
  if (is({"v3", "application", "shops", "*", "reviews"}) && own) {
    return reply(res, 200, page_of(shop_.value("reviews", Json::array()), query));
  }
  if (segments.size() >= 4 && segments[2] == "shops" && !own) {
    return reply(res, 403, {{"error", "User does not own Shop " + segments[3]}});
  }
  reply(res, 404, {{"error", "no such Etsy call"}});
}

}  // namespace lf::fake
