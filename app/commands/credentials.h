// The credential store on the desktop's Secret Service (libsecret): one
// secret per entry, found by the attributes service = application identifier
// and user = entry name. There is no plain-file fallback: without a Secret
// Service nothing is stored. Calls block briefly on D-Bus.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "credential_record.h"
#include "lf/base/result.h"
#include "lf/gateway/client.h"

namespace lf::app {

inline constexpr std::string_view API_KEY_ENTRY = "lessonfair-api-key";
inline constexpr std::string_view ETSY_ENTRY = "etsy-sign-in";
inline constexpr std::string_view SHOPIFY_ENTRY = "shopify-sign-in";

// An opened entry. Opening reads nothing; each operation goes to the store
// afresh. A missing entry fails with ErrorKind::NotFound, every other
// failure carries the store's own description.
class CredentialEntry {
 public:
  const std::string& name() const { return name_; }

  Result<std::string> get_password() const;
  Status set_password(std::string_view secret) const;
  Status delete_credential() const;

 private:
  friend Result<CredentialEntry> credential_entry(std::string_view name);
  explicit CredentialEntry(std::string name) : name_(std::move(name)) {}

  std::string name_;
};

// Opens the entry `name`; fails with the store's description when no Secret
// Service can be reached.
Result<CredentialEntry> credential_entry(std::string_view name);

// The stored API key exactly as stored, or none (no store, no entry, an
// unreadable entry). Never fails.
std::optional<std::string> load_api_key();

// A gateway client for `gateway_url` with the stored API key; fails with
// "Sign in again: your API key is not saved on this computer." without one.
Result<ApiClient> signed_in_client();

// The stored record, or none on any failure. Neither checks expiry.
std::optional<EtsyTokens> load_etsy_tokens();
std::optional<ShopifyTokens> load_shopify_tokens();

}  // namespace lf::app
