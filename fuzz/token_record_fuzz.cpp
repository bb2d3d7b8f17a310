// A stored sign-in record is text from the credential store, which other
// programs can write: reading it must not crash, and whatever reads back
// must write and read back the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lf/shops/shop_names.h"
#include "lf/shops/tokens.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto etsy = lf::read_etsy_tokens(text)) {
    check(lf::read_etsy_tokens(lf::write_tokens(*etsy)) == etsy);
  }
  if (auto shopify = lf::read_shopify_tokens(text)) {
    check(lf::normalize_shop(shopify->shop) == shopify->shop);
    check(lf::read_shopify_tokens(lf::write_tokens(*shopify)) == shopify);
  }
  return 0;
}
