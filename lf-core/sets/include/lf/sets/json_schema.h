// A compact JSON Schema validator for the 2020-12 edition over lf::Json.
// A schema is compiled once and is read-only afterwards: any number of
// threads may validate with it at the same time. Patterns are ECMA-262 and
// lengths count code points; "format" is an annotation only. A schema that
// uses a keyword this validator does not implement fails to compile with a
// message beginning "unsupported", so nothing is silently ignored.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "lf/base/json.h"
#include "lf/base/result.h"

namespace lf {

// One failed keyword: where in the tested document it failed (a JSON
// Pointer, "" for the document itself) and the validator's text.
struct SchemaError {
  std::string keyword;
  std::string instance_path;
  std::string message;

  friend bool operator==(const SchemaError&, const SchemaError&) = default;
};

// Every error of one document, in the validator's order.
using SchemaErrors = std::deque<SchemaError>;

class JsonSchema {
 public:
  // Compiles a schema document (an object or a boolean). Every "$ref" must
  // point into the document itself.
  static Result<JsonSchema> compile(const Json& document);

  // Every error of `instance`, not only the first.
  SchemaErrors validate(const Json& instance) const;

  // Stops at the first failure.
  bool is_valid(const Json& instance) const;

 private:
  struct Compiled;
  explicit JsonSchema(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}

  std::shared_ptr<const Compiled> compiled_;
};

}  // namespace lf
