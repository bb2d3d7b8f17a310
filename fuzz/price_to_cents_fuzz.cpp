// Prices come from shop answers and listings files: reading one must not
// crash or overflow, and a price read is never negative and reads back the
// same from its own decimal form.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lf/shops/shop_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<int64_t> cents = lf::price_to_cents(text);
  if (!cents) return 0;
  if (*cents < 0) std::abort();
  std::string fraction = std::to_string(*cents % 100);
  if (fraction.size() < 2) fraction.insert(0, "0");
  if (lf::price_to_cents(std::to_string(*cents / 100) + "." + fraction) != cents) std::abort();
  return 0;
}
