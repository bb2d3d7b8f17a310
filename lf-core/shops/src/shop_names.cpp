/*
 * Turns a typed shop address into a bare lower-case host under myshopify.com, or nothing when the
 * pattern rejects the result.
 */
#include "lf/shops/shop_names.h"

#include "lf/base/pattern.h"
#include "lf/base/unicode.h"

namespace lf {
namespace {

constexpr size_t MAX_HOST_BYTES = 255;

const Pattern& store_host() {
  static const Pattern pattern = Pattern::compile(R"(^[a-z0-9][a-z0-9-]*\.myshopify\.com$)").value();
  return pattern;
}

void remove_prefix(std::string& text, std::string_view prefix) {
  if (text.starts_with(prefix)) text.erase(0, prefix.size());
}

}  // namespace

std::optional<std::string> normalize_shop(std::string_view typed) {
  std::string host = to_lower(trim_space(typed));
  // Both, in this order: "https://http://x" is taken apart the same way.
  remove_prefix(host, "https://");
  remove_prefix(host, "http://");
  // Without a slash, find gives npos and substr keeps the whole host;
  // "my-shop.myshopify.com/admin" is cut to "my-shop.myshopify.com".
  host = host.substr(0, host.find('/'));
  if (host.find('.') == std::string::npos) host += SHOPIFY_STORE_SUFFIX;
  if (host.size() > MAX_HOST_BYTES || !store_host().matches(host)) return std::nullopt;
  return host;
}

}  // namespace lf
