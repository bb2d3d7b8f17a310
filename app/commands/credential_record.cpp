/*
 * Reads stored sign-in text back into token records, refusing the whole record rather than
 * answering part of it. `parse_record` first runs the strict parser, then sends the same text
 * through `TopLevelKeys` to look for a repeated key, since a parsed object holds each key once.
 * The two parse functions then pick out their fields with `read_required_text` and
 * `read_optional`, and one field of the wrong type gives none.
 */
#include "credential_record.h"

#include <set>
#include <type_traits>

#include "lf/base/json.h"
#include "lf/sets/strict_json.h"

namespace lf::app {
namespace {

// Counts the keys of a document's top-level object, nothing else: a second
// look at a text the strict parser has taken already.
class TopLevelKeys {
 public:
  // The value handlers answer true so that the parser goes on; false would stop it at that point.
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(Json::number_integer_t) { return true; }
  bool number_unsigned(Json::number_unsigned_t) { return true; }
  bool number_float(Json::number_float_t, const std::string&) { return true; }
  bool string(std::string&) { return true; }
  bool binary(Json::binary_t&) { return true; }
  bool start_object(size_t) { return open(); }
  bool start_array(size_t) { return open(); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& name) {
    // Depth 1 is inside the outermost object: {"shop": "a", "x": {"shop": "b"}} passes, as the
    // second "shop" comes at depth 2, while {"shop": "a", "shop": "b"} sets the flag.
    if (depth_ == 1 && !seen_.insert(name).second) repeated_ = true;
    return true;
  }
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  bool repeated() const { return repeated_; }

 private:
  bool open() {
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  size_t depth_ = 0;
  std::set<std::string> seen_;
  bool repeated_ = false;
};

bool repeats_top_level_key(std::string_view text) {
  TopLevelKeys keys;
  try {
    Json::sax_parse(text.begin(), text.end(), &keys);
  } catch (const std::exception&) {
    // An exception in this pass counts as a repeat, so `parse_record` refuses the text.
    return true;
  }
  return keys.repeated();
}

// The whole text as one JSON object with no key twice at its top level.
std::optional<Json> parse_record(std::string_view text) {
  Result<Json> value = parse_strict_json(text);
  // The order matters: the key scan runs only on text the strict parser has already taken, within
  // its depth bound.
  if (!value || !value->is_object() || repeats_top_level_key(text)) return std::nullopt;
  return std::move(*value);
}

// Reads an optional field: absent or null is none, the wrong type fails.
template <class T>
bool read_optional(const Json& record, const char* key, std::optional<T>& out) {
  auto found = record.find(key);
  if (found == record.end() || found->is_null()) return true;
  if constexpr (std::is_same_v<T, std::string>) {
    if (!found->is_string()) return false;
  } else {
    // A number written with a fraction or exponent is a float to the parser, so 1700000000.0 fails
    // here.
    if (!found->is_number_integer()) return false;
  }
  out = found->get<T>();
  return true;
}

bool read_required_text(const Json& record, const char* key, std::string& out) {
  auto found = record.find(key);
  if (found == record.end() || !found->is_string()) return false;
  out = found->get<std::string>();
  return true;
}

}  // namespace

std::optional<EtsyTokens> parse_stored_etsy_tokens(std::string_view text) {
  auto record = parse_record(text);
  if (!record) return std::nullopt;
  EtsyTokens tokens;
  if (!read_required_text(*record, "access_token", tokens.access_token)) return std::nullopt;
  if (!read_optional(*record, "refresh_token", tokens.refresh_token) ||
      !read_optional(*record, "expires_at", tokens.expires_at) || !read_optional(*record, "shop", tokens.shop)) {
    return std::nullopt;
  }
  return tokens;
}

std::optional<ShopifyTokens> parse_stored_shopify_tokens(std::string_view text) {
  auto record = parse_record(text);
  if (!record) return std::nullopt;
  ShopifyTokens tokens;
  // Unlike the Etsy record, one without "shop" is refused here.
  if (!read_required_text(*record, "shop", tokens.shop) ||
      !read_required_text(*record, "access_token", tokens.access_token)) {
    return std::nullopt;
  }
  if (!read_optional(*record, "refresh_token", tokens.refresh_token) ||
      !read_optional(*record, "expires_at", tokens.expires_at) ||
      !read_optional(*record, "refresh_expires_at", tokens.refresh_expires_at)) {
    return std::nullopt;
  }
  return tokens;
}

}  // namespace lf::app
