// Feeds any bytes to the JSON set reader and the rules: neither may crash,
// and every problem must be printable.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lf/sets/loader.h"
#include "lf/sets/validate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto loaded = lf::read_import_json(lf::ImportSet("/nonexistent/fuzz-set", true), "import.json", bytes);
  for (const auto& problem : loaded.problems) (void)problem.to_string();
  for (const auto& [section, rows] : loaded.set.sections) {
    for (const auto& row : rows) {
      for (const auto& item : row.values.items()) (void)lf::value_text(item.value());
    }
  }
  (void)lf::validate_set(loaded.set, {}, {});
  return 0;
}
