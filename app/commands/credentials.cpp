/*
 * Keeps the API key and the shop sign-ins in the desktop's Secret Service through libsecret.
 * `SecretServiceStore` makes the raw calls, with each entry found by two attributes: the
 * application's identifier as "service" and the entry name as "user". The load and save functions
 * go through `credential_entry`, which first checks that the store can be reached. Loading turns a
 * store failure into none, while saving reports whether the store or the write failed. The
 * libsecret calls are synchronous and block the calling thread.
 */
#include "credentials.h"

#include <string>

#include <libsecret/secret.h>

#include "app_identity.h"
#include "lf/base/text.h"

namespace lf::app {
namespace {

const SecretSchema* credential_schema() {
  static const SecretSchema schema = [] {
    // Zeroed first, so the attribute after the last one set has a null name, which ends the list
    // for libsecret.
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
  // libsecret wants a C string; the static copy supplies the terminator a string_view does not
  // promise, and its pointer stays valid between calls.
  static const std::string service(APP_ID);
  return service;
}

Error store_error(GError* error) {
  // The message is copied before the error is freed: this function takes ownership of `error`, so
  // a caller must not use it afterwards. Null gets the fallback text.
  Error result(ErrorKind::Other, error != nullptr ? error->message : "unknown credential store failure");
  if (error != nullptr) g_error_free(error);
  return result;
}

Error no_entry() { return Error(ErrorKind::NotFound, "No matching entry found in secure storage"); }

class SecretServiceStore final : public CredentialStore {
 public:
  Status reach() override {
    // Opening a session with the service tells "no store" (no bus, or no
    // Secret Service on it) apart from "no entry" before any entry is
    // touched; libsecret keeps the connection for later calls.
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (service == nullptr) return store_error(error);
    g_object_unref(service);
    return {};
  }

  Result<std::string> get(std::string_view name) override {
    std::string user(name);
    GError* error = nullptr;
    // The attribute names and values are variadic arguments; the final nullptr ends them.
    gchar* secret = secret_password_lookup_sync(credential_schema(), nullptr, &error, "service",
                                                service_name().c_str(), "user", user.c_str(), nullptr);
    // The error is tested first: a null secret alone means no entry matched, not that the lookup
    // failed.
    if (error != nullptr) return store_error(error);
    if (secret == nullptr) return no_entry();
    std::string text(secret);
    // The secret is libsecret's allocation and must go back through its own free function, which
    // also clears the memory.
    secret_password_free(secret);
    return text;
  }

  Status set(std::string_view name, std::string_view secret) override {
    std::string user(name);
    std::string label = std::string(PRODUCT_NAME) + ": " + user;
    std::string value(secret);
    GError* error = nullptr;
    // An item in the collection with the same attributes is updated, so saving again under a name
    // replaces the earlier secret.
    gboolean stored = secret_password_store_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                 value.c_str(), nullptr, &error, "service",
                                                 service_name().c_str(), "user", user.c_str(), nullptr);
    if (!stored) return store_error(error);
    return {};
  }

  Status remove(std::string_view name) override {
    std::string user(name);
    GError* error = nullptr;
    gboolean removed = secret_password_clear_sync(credential_schema(), nullptr, &error, "service",
                                                  service_name().c_str(), "user", user.c_str(), nullptr);
    if (error != nullptr) return store_error(error);
    if (!removed) return no_entry();
    return {};
  }
};

// No store, no entry and a failed read all answer none here; callers cannot tell them apart.
std::optional<std::string> load_secret(std::string_view name, CredentialStore& store) {
  auto entry = credential_entry(name, store);
  if (!entry) return std::nullopt;
  auto secret = entry->get_password();
  if (!secret) return std::nullopt;
  return std::move(secret).value();
}

Status save_record(std::string_view name, std::string_view shop, const std::string& record, CredentialStore& store) {
  auto entry = credential_entry(name, store);
  if (!entry) return store_unavailable(entry.error());
  if (Status saved = entry->set_password(record); !saved) {
    return Error(fill("Your {} sign-in could not be saved on this computer: {}", shop, saved.error().message()));
  }
  return {};
}

}  // namespace

CredentialStore& secret_service() {
  static SecretServiceStore store;
  return store;
}

Error store_unavailable(const Error& why) {
  return Error(fill("This computer's password store is not available: {}", why.message()));
}

Result<CredentialEntry> credential_entry(std::string_view name, CredentialStore& store) {
  LF_RETURN_IF_ERROR(store.reach());
  return CredentialEntry(store, std::string(name));
}

std::optional<std::string> load_api_key(CredentialStore& store) { return load_secret(API_KEY_ENTRY, store); }

Result<ApiClient> signed_in_client(CredentialStore& store) {
  // Only the presence of a key is checked; whether the gateway accepts it shows at the first
  // request.
  auto key = load_api_key(store);
  if (!key) return Error("Sign in again: your API key is not saved on this computer.");
  return ApiClient(gateway_url(), std::move(*key));
}

std::optional<EtsyTokens> load_etsy_tokens(CredentialStore& store) {
  auto text = load_secret(ETSY_ENTRY, store);
  if (!text) return std::nullopt;
  return read_etsy_tokens(*text);
}

std::optional<ShopifyTokens> load_shopify_tokens(CredentialStore& store) {
  auto text = load_secret(SHOPIFY_ENTRY, store);
  if (!text) return std::nullopt;
  return read_shopify_tokens(*text);
}

Status save_etsy_tokens(const EtsyTokens& tokens, CredentialStore& store) {
  return save_record(ETSY_ENTRY, "Etsy", write_tokens(tokens), store);
}

Status save_shopify_tokens(const ShopifyTokens& tokens, CredentialStore& store) {
  return save_record(SHOPIFY_ENTRY, "Shopify", write_tokens(tokens), store);
}

}  // namespace lf::app
