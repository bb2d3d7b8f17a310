// The shop sign-in records read back from the credential store: whatever
// the text, a record is taken only when it is one JSON object without a
// key twice at its top, and it holds exactly the values the text gives.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "credential_record.h"
#include "lf/sets/strict_json.h"

namespace {

void same_text(const lf::Json& record, const char* key, const std::string& read) {
  const lf::Json* value = lf::member(record, key);
  if (value == nullptr || !value->is_string() || value->get<std::string>() != read) std::abort();
}

template <class T>
void same_optional(const lf::Json& record, const char* key, const std::optional<T>& read) {
  const lf::Json* value = lf::member(record, key);
  if (value == nullptr || value->is_null()) {
    if (read) std::abort();
    return;
  }
  if (!read || value->get<T>() != *read) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto etsy = lf::app::parse_stored_etsy_tokens(text);
  auto shopify = lf::app::parse_stored_shopify_tokens(text);
  if (!etsy && !shopify) return 0;
  auto parsed = lf::parse_strict_json(text);
  if (!parsed || !parsed->is_object()) std::abort();
  if (etsy) {
    same_text(*parsed, "access_token", etsy->access_token);
    same_optional(*parsed, "refresh_token", etsy->refresh_token);
    same_optional(*parsed, "expires_at", etsy->expires_at);
    same_optional(*parsed, "shop", etsy->shop);
  }
  if (shopify) {
    same_text(*parsed, "shop", shopify->shop);
    same_text(*parsed, "access_token", shopify->access_token);
    same_optional(*parsed, "refresh_token", shopify->refresh_token);
    same_optional(*parsed, "expires_at", shopify->expires_at);
    same_optional(*parsed, "refresh_expires_at", shopify->refresh_expires_at);
  }
  return 0;
}
