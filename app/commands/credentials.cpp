#include "credentials.h"

#include <string>

#include <libsecret/secret.h>

#include "app_identity.h"

namespace lf::app {
namespace {

const SecretSchema* credential_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "com.lessonfair.uploader.Credential";
    // Found by its attributes alone, as other tools of the desktop store them.
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

const std::string& service_name() {
  static const std::string service(APP_ID);
  return service;
}

Error store_error(GError* error) {
  Error result(ErrorKind::Other, error != nullptr ? error->message : "unknown credential store failure");
  if (error != nullptr) g_error_free(error);
  return result;
}

Error no_entry() { return Error(ErrorKind::NotFound, "No matching entry found in secure storage"); }

std::optional<std::string> load_secret(std::string_view name) {
  auto entry = credential_entry(name);
  if (!entry) return std::nullopt;
  auto secret = entry->get_password();
  if (!secret) return std::nullopt;
  return std::move(secret).value();
}

}  // namespace

Result<CredentialEntry> credential_entry(std::string_view name) {
  // Opening a session with the service tells "no store" (no bus, or no
  // Secret Service on it) apart from "no entry" before any entry is
  // touched; libsecret keeps the connection for later calls.
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (service == nullptr) return store_error(error);
  g_object_unref(service);
  return CredentialEntry(std::string(name));
}

Result<std::string> CredentialEntry::get_password() const {
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(credential_schema(), nullptr, &error, "service",
                                              service_name().c_str(), "user", name_.c_str(), nullptr);
  if (error != nullptr) return store_error(error);
  if (secret == nullptr) return no_entry();
  std::string text(secret);
  secret_password_free(secret);
  return text;
}

Status CredentialEntry::set_password(std::string_view secret) const {
  std::string label = std::string(PRODUCT_NAME) + ": " + name_;
  std::string value(secret);
  GError* error = nullptr;
  gboolean stored = secret_password_store_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                               value.c_str(), nullptr, &error, "service",
                                               service_name().c_str(), "user", name_.c_str(), nullptr);
  if (!stored) return store_error(error);
  return {};
}

Status CredentialEntry::delete_credential() const {
  GError* error = nullptr;
  gboolean removed = secret_password_clear_sync(credential_schema(), nullptr, &error, "service",
                                                service_name().c_str(), "user", name_.c_str(), nullptr);
  if (error != nullptr) return store_error(error);
  if (!removed) return no_entry();
  return {};
}

std::optional<std::string> load_api_key() { return load_secret(API_KEY_ENTRY); }

Result<ApiClient> signed_in_client() {
  auto key = load_api_key();
  if (!key) return Error("Sign in again: your API key is not saved on this computer.");
  return ApiClient(gateway_url(), std::move(*key));
}

std::optional<EtsyTokens> load_etsy_tokens() {
  auto text = load_secret(ETSY_ENTRY);
  if (!text) return std::nullopt;
  return parse_stored_etsy_tokens(*text);
}

std::optional<ShopifyTokens> load_shopify_tokens() {
  auto text = load_secret(SHOPIFY_ENTRY);
  if (!text) return std::nullopt;
  return parse_stored_shopify_tokens(*text);
}

}  // namespace lf::app
