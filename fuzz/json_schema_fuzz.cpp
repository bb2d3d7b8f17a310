// The schema validator on outside input. A JSON list [schema, document] is
// compiled and checked; anything else that parses is checked against the
// format's embedded schema. Collecting every error must agree with the
// yes-or-no answer, and every error must be placeable.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lf/sets/schema.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const lf::Json input = lf::Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (input.is_discarded()) return 0;
  auto check = [](const lf::JsonSchema& schema, const lf::Json& document) {
    lf::SchemaErrors errors = schema.validate(document);
    if (errors.empty() != schema.is_valid(document)) std::abort();
    while (lf::schema_error_place(errors, "import.json")) {
    }
  };
  if (input.is_array() && input.size() == 2) {
    auto schema = lf::JsonSchema::compile(input[0]);
    if (schema) check(*schema, input[1]);
    return 0;
  }
  check(lf::IMPORT_SCHEMA.get(), input);
  return 0;
}
