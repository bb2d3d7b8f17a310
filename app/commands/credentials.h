// The credential store and its three entries: the marketplace API key and
// one sign-in record per shop. The store is an interface with the desktop's
// Secret Service behind it (libsecret: one secret per entry, found by the
// attributes service = application identifier and user = entry name; no
// plain-file fallback) and an in-memory one in tests. Every operation goes
// to the store afresh; calls block briefly on D-Bus.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lf/base/result.h"
#include "lf/gateway/client.h"
#include "lf/shops/tokens.h"

namespace lf::app {

inline constexpr std::string_view API_KEY_ENTRY = "lessonfair-api-key";
inline constexpr std::string_view ETSY_ENTRY = "etsy-sign-in";
inline constexpr std::string_view SHOPIFY_ENTRY = "shopify-sign-in";

// One secret text per entry name. A missing entry fails with
// ErrorKind::NotFound; every other failure carries the store's own
// description. Implementations may be called from any thread.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // Ok when the store can be reached at all.
  virtual Status reach() = 0;
  virtual Result<std::string> get(std::string_view name) = 0;
  virtual Status set(std::string_view name, std::string_view secret) = 0;
  virtual Status remove(std::string_view name) = 0;
};

// The desktop's Secret Service. Keeps nothing itself.
CredentialStore& secret_service();

// An opened entry. Opening reads nothing.
class CredentialEntry {
 public:
  const std::string& name() const { return name_; }

  Result<std::string> get_password() const { return store_->get(name_); }
  Status set_password(std::string_view secret) const { return store_->set(name_, secret); }
  Status delete_credential() const { return store_->remove(name_); }

 private:
  friend Result<CredentialEntry> credential_entry(std::string_view name, CredentialStore& store);
  CredentialEntry(CredentialStore& store, std::string name) : store_(&store), name_(std::move(name)) {}

  CredentialStore* store_;
  std::string name_;
};

// Opens the entry `name`; fails with the store's description when the store
// cannot be reached.
Result<CredentialEntry> credential_entry(std::string_view name, CredentialStore& store = secret_service());

// The stored API key exactly as stored, or none (no store, no entry, an
// unreadable entry). Never fails.
std::optional<std::string> load_api_key(CredentialStore& store = secret_service());

// A gateway client for `gateway_url` with the stored API key; fails with
// "Sign in again: your API key is not saved on this computer." without one.
Result<ApiClient> signed_in_client(CredentialStore& store = secret_service());

// The stored sign-in record, or none on any failure (also a record that
// does not read back). Neither checks expiry.
std::optional<EtsyTokens> load_etsy_tokens(CredentialStore& store = secret_service());
std::optional<ShopifyTokens> load_shopify_tokens(CredentialStore& store = secret_service());

// Stores the record in place of the one before; fails with "This computer's
// password store is not available: {}" or "Your Etsy (Shopify) sign-in
// could not be saved on this computer: {}".
Status save_etsy_tokens(const EtsyTokens& tokens, CredentialStore& store = secret_service());
Status save_shopify_tokens(const ShopifyTokens& tokens, CredentialStore& store = secret_service());

// "This computer's password store is not available: {why}".
Error store_unavailable(const Error& why);

}  // namespace lf::app
