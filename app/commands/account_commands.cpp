/*
 * Treats a key as signed in when the gateway answers it with a store list, and takes the names
 * shown from that same list. `account` gets the key from the credential store, while `sign_in`
 * takes a typed one and writes it to the store as its last step. Both build their answer through
 * `store_names`, so each store object yields one name.
 */
#include "account_commands.h"

#include "credentials.h"
#include "lf/base/text.h"
#include "lf/base/unicode.h"
#include "lf/gateway/client.h"

namespace lf::app {
namespace {

Json account_of(const std::vector<Json>& stores) {
  Json names = Json::array();
  for (std::string& name : store_names(stores)) names.push_back(std::move(name));
  Json answer = Json::object();
  answer["signed_in"] = true;
  answer["stores"] = std::move(names);
  return answer;
}

}  // namespace

Json signed_out_account() {
  Json answer = Json::object();
  answer["signed_in"] = false;
  answer["stores"] = Json::array();
  return answer;
}

Json no_sources_ready() {
  Json answer = Json::object();
  answer["shopify"] = false;
  answer["etsy"] = false;
  return answer;
}

std::vector<std::string> store_names(const std::vector<Json>& stores) {
  static const std::string UNNAMED = "Your store";
  std::vector<std::string> names;
  names.reserve(stores.size());
  for (const Json& store : stores) {
    const Json* name = nullptr;
    // The first key present decides, even when its value is unusable: {"store_name": 5, "name":
    // "A"} gives "Your store", not "A".
    if (auto found = store.find("store_name"); found != store.end()) {
      name = &*found;
    } else if (auto plain = store.find("name"); plain != store.end()) {
      name = &*plain;
    }
    names.push_back(name != nullptr && name->is_string() ? name->get<std::string>() : UNNAMED);
  }
  return names;
}

Result<Json> account() {
  std::optional<std::string> key = load_api_key();
  if (!key) return signed_out_account();
  ApiClient client(gateway_url(), *key);
  ApiResult<std::vector<Json>> stores = list_stores(client);
  // A failed list, whatever the cause, reads as signed out; the error is dropped here, whereas
  // `sign_in` passes its message on.
  if (!stores) return signed_out_account();
  return account_of(*stores);
}

Result<Json> sign_in(const std::string& api_key) {
  std::string key(trim_space(api_key));
  // Tested after trimming, so a key of spaces alone stops here without a request to the gateway.
  if (key.empty()) return Error("Paste your API key first.");

  ApiClient client(gateway_url(), key);
  ApiResult<std::vector<Json>> stores = list_stores(client);
  if (!stores) return Error(stores.error().message());

  // Stored only now: a refused key leaves the earlier one in force.
  auto entry = credential_entry(API_KEY_ENTRY);
  if (!entry) return Error(fill("This computer's password store is not available: {}", entry.error().message()));
  if (Status saved = entry->set_password(key); !saved) {
    return Error(fill("Could not save your key on this computer: {}", saved.error().message()));
  }
  return account_of(*stores);
}

Result<Json> sources_ready() {
  ApiClient client(gateway_url(), "");
  Json answer = Json::object();
  answer["shopify"] = broker_configured(client, "/shopify/connect");
  answer["etsy"] = broker_configured(client, "/etsy/connect");
  return answer;
}

}  // namespace lf::app
