/*
 * Imitates a shop sign-in: connect hands out a grant bound to a challenge, redeem trades it once
 * for tokens if the verifier hashes to that challenge, and refresh trades a refresh token for new
 * tokens. Grants and sessions live in two maps, filled by connect and by tokens_for, which redeem,
 * refresh and issue share. The settings change the answers, for example to make connect send back
 * an error or refresh keep its token.
 */
#include "sign_in.h"

#include <cstdlib>

#include "lf/base/digest.h"
#include "lf/base/json.h"
#include "lf/base/text.h"
#include "lf/gateway/client.h"

namespace lf::fake {
namespace {

std::string text_in(const Json& object, const char* name) {
  if (!object.is_object()) return {};
  auto found = object.find(name);
  // A body that is no object, a missing field and a field of another type all read as empty, so
  // bad input ends in the callers' ordinary refusal.
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::string query_value(const std::map<std::string, std::string>& query, const char* name) {
  auto found = query.find(name);
  return found == query.end() ? std::string() : found->second;
}

// The S256 challenge of a verifier, as RFC 7636 defines it.
std::string challenge_of(const std::string& verifier) {
  Digest digest(Digest::Algorithm::Sha256);
  digest.update(verifier);
  return base64url_encode(digest.finish_bytes());
}

void refuse(httplib::Response& res, int status, const std::string& code) {
  res.status = status;
  res.set_content(to_compact(Json{{"error", code}}), "application/json");
}

std::string reconnect_code(const std::string& shop) { return shop == "etsy" ? "reconnect_etsy" : "reconnect_shopify"; }

}  // namespace

void SignInService::connect(const std::string& shop, const std::map<std::string, std::string>& query,
                            httplib::Response& res) {
  std::string challenge = query_value(query, "challenge");
  std::string store = query_value(query, "shop");
  // Text that is no number becomes 0 and is refused by the range check below.
  int port = std::atoi(query_value(query, "port").c_str());
  if (challenge.empty() || port <= 0 || port > 65535 || (shop == "shopify" && store.empty())) {
    refuse(res, 400, "missing sign-in parameters");
    return;
  }
  // The fake stands for the shop's consent pages too: it answers at once.
  std::string back = fill("http://127.0.0.1:{}/{}/done?", port, shop);
  if (!settings_.connect_error.empty()) {
    back += "error=" + percent_encode(settings_.connect_error);
  } else {
    std::string grant = next("grant-");
    grants_[grant] = Grant{shop, store, challenge, false};
    back += "grant=" + grant;
  }
  res.status = 302;
  res.set_header("Location", back);
}

void SignInService::redeem(const std::string& shop, const Json& body, httplib::Response& res) {
  auto grant = grants_.find(text_in(body, "grant"));
  // The test for end() must come first, as the others read the grant. A wrong verifier leaves the
  // grant unredeemed, so the right one can still follow.
  if (grant == grants_.end() || grant->second.shop != shop || grant->second.redeemed ||
      challenge_of(text_in(body, "verifier")) != grant->second.challenge) {
    refuse(res, 400, "grant_refused");
    return;
  }
  // Marked, not erased, so that state() can still show it.
  grant->second.redeemed = true;
  std::string store = settings_.shopify_store.empty() ? grant->second.store : settings_.shopify_store;
  res.status = 200;
  res.set_content(to_compact(tokens_for(shop, store, true)), "application/json");
}

void SignInService::refresh(const std::string& shop, const Json& body, httplib::Response& res) {
  auto session = sessions_.find(text_in(body, "refresh_token"));
  if (session == sessions_.end() || session->second.shop != shop ||
      (shop == "shopify" && text_in(body, "shop") != session->second.store)) {
    refuse(res, 400, reconnect_code(shop));
    return;
  }
  // Copied out because erasing the session makes the iterator invalid.
  std::string store = session->second.store;
  // When the token is kept, the answer carries no refresh token and the old session stays valid.
  bool rotate = !settings_.keep_refresh_token;
  if (rotate) sessions_.erase(session);
  Json tokens = tokens_for(shop, store, rotate);
  res.status = 200;
  res.set_content(to_compact(tokens), "application/json");
}

Json SignInService::issue(const std::string& shop, const std::string& store) {
  return tokens_for(shop, store, true);
}

Json SignInService::tokens_for(const std::string& shop, const std::string& store, bool with_refresh_token) {
  bool etsy = shop == "etsy";
  Json tokens = Json::object();
  if (!etsy) tokens["shop"] = store;
  // All prefixes share one counter: in a new service the first grant gets 1, and redeeming it
  // gives access token 2 and refresh token 3.
  tokens["access_token"] = next(etsy ? "etsy-access-" : "shpat_");
  if (with_refresh_token) {
    std::string refresh = next(etsy ? "etsy-refresh-" : "shprt_");
    tokens["refresh_token"] = refresh;
    sessions_[refresh] = Session{shop, store};
  }
  if (settings_.expires_in) tokens["expires_in"] = *settings_.expires_in;
  if (!etsy && settings_.refresh_expires_in) tokens["refresh_token_expires_in"] = *settings_.refresh_expires_in;
  tokens[etsy ? "token_type" : "scope"] = etsy ? "Bearer" : "read_products";
  return tokens;
}

Json SignInService::state() const {
  Json grants = Json::array();
  for (const auto& [grant, record] : grants_) {
    grants.push_back({{"grant", grant}, {"shop", record.shop}, {"store", record.store}, {"redeemed", record.redeemed}});
  }
  Json refresh_tokens = Json::array();
  for (const auto& [token, session] : sessions_) refresh_tokens.push_back(token);
  return {{"grants", grants}, {"refresh_tokens", refresh_tokens}};
}

// counter_ is left as it is, so values handed out after a reset do not repeat earlier ones.
void SignInService::reset() {
  settings_ = SignInSettings{};
  grants_.clear();
  sessions_.clear();
}

}  // namespace lf::fake
