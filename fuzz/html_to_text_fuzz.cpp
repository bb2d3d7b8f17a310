// Shop HTML is outside input: turning it into text must not crash, never
// grows it, and stays one pass however the brackets fall.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lf/shops/shop_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view html(reinterpret_cast<const char*>(data), size);
  if (lf::html_to_text(html).size() > html.size()) std::abort();
  return 0;
}
