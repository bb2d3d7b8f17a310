// The listener's request lines come from any program on this machine: the
// line parser and the query reader must not crash, and what they hand on
// is valid UTF-8.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lf/base/unicode.h"
#include "lf/shops/callback_request.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  if (auto query = lf::callback_query(line, "/etsy/done")) {
    check(line.find("/etsy/done") != std::string_view::npos);
    lf::CallbackResult result = lf::callback_result(*query);
    check(!result.grant || (!result.grant->empty() && lf::is_valid_utf8(*result.grant)));
    check(lf::is_valid_utf8(result.problem));
  }
  for (const auto& [name, value] : lf::parse_query(line)) {
    check(lf::is_valid_utf8(name) && lf::is_valid_utf8(value));
  }
  std::string encoded = lf::percent_encode(line);
  check(lf::percent_decode(encoded) == lf::lossy_utf8(line));
  return 0;
}
