// guess_grades on any bytes: grade codes from "PREK", "K" and "1" to "12"
// only, each once, in grade order.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lf/drafts/guessing.h"

namespace {

constexpr std::array<std::string_view, 14> GUESSED = {"PREK", "K", "1", "2",  "3",  "4",  "5",
                                                      "6",    "7", "8", "9", "10", "11", "12"};

long rank(std::string_view code) {
  auto at = std::find(GUESSED.begin(), GUESSED.end(), code);
  if (at == GUESSED.end()) std::abort();
  return at - GUESSED.begin();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  long previous = -1;
  for (const auto& code : lf::guess_grades(text)) {
    const long now = rank(code);
    if (now <= previous) std::abort();  // in grade order, each once
    previous = now;
  }
  return 0;
}
