// slug on any bytes: only "a"-"z", "0"-"9" and single inner "-", at most
// 100 characters, and a slug is its own slug.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lf/drafts/text_helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string made = lf::slug(text);
  if (made.size() > lf::MAX_SLUG_CHARS) std::abort();
  if (!made.empty() && (made.front() == '-' || made.back() == '-')) std::abort();
  if (made.find("--") != std::string::npos) std::abort();
  for (char c : made) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) std::abort();
  }
  if (lf::slug(made) != made) std::abort();
  return 0;
}
