// The embedded JSON Schema of format version 1 ("import-v1.schema.json"),
// compiled once on first use and shared read-only by every thread, and the
// mapping of its errors to set problems with a row and a field.
#pragma once

#include <optional>
#include <string_view>

#include "lf/sets/import_set.h"
#include "lf/sets/json_schema.h"

namespace lf {

// The schema document's text as built into the library.
std::string_view import_schema_text();

class ImportSchema {
 public:
  // The compiled validator. The first call compiles it while other callers
  // wait; a document that does not parse or compile stops the program
  // ("schema is JSON", "schema compiles"): only a damaged build does that.
  const JsonSchema& get() const;

  SchemaErrors validate(const Json& document) const { return get().validate(document); }
  bool is_valid(const Json& document) const { return get().is_valid(document); }
};

inline constexpr ImportSchema IMPORT_SCHEMA{};

// Takes the next error off `errors` and places it: the row from the second
// segment of its path (an index, plus one), the field from the third (or
// the second when there are two, the top-level key when there is one,
// "(document)" when there is none) and its text cut to 300 characters.
// Nothing once the errors are used up.
std::optional<SetProblem> schema_error_place(SchemaErrors& errors, std::string_view file_label);

}  // namespace lf
