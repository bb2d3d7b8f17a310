// Feeds any bytes to the simdjson reading and nlohmann's strict parse: when
// the fast path answers, the strict parser must accept the text and build
// the very same value, to the kind of every number and the order of keys.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "lf/sets/fast_json.h"
#include "lf/sets/strict_json.h"

namespace {

bool same(const lf::Json& a, const lf::Json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
      if (x.key() != y.key() || !same(*x, *y)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (!same(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_number_float()) {
    double x = a.get<double>();
    double y = b.get<double>();
    return std::memcmp(&x, &y, sizeof x) == 0;
  }
  return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto quick = lf::parse_json_fast(text);
  if (!quick) return 0;
  auto strict = lf::parse_strict_json_sax(text);
  if (!strict.ok() || !same(*quick, *strict)) abort();
  return 0;
}
