// What the user types as a store name becomes the host the access token is
// sent to: whatever is accepted is a host on Shopify's store domain of at
// most 255 bytes, and normalising it again changes nothing.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lf/shops/shop_names.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

bool host_character(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view typed(reinterpret_cast<const char*>(data), size);
  std::optional<std::string> host = lf::normalize_shop(typed);
  if (!host) return 0;
  check(host->size() <= 255 && host->ends_with(lf::SHOPIFY_STORE_SUFFIX));
  std::string_view name = std::string_view(*host).substr(0, host->size() - lf::SHOPIFY_STORE_SUFFIX.size());
  check(!name.empty() && name.front() != '-');
  for (char c : name) check(host_character(c));
  check(lf::normalize_shop(*host) == host);
  return 0;
}
