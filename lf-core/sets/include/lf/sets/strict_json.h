// Parsing JSON that comes from outside: strict JSON (no comments, nothing
// after the document, strings valid UTF-8), one leading byte order mark
// skipped, objects in file order where a repeated key keeps its first place
// and takes the last value. Linear in the input however many keys an object
// has, and refuses nesting deeper than MAX_JSON_DEPTH so that no later walk of
// the value can exhaust the stack.
#pragma once

#include <cstddef>
#include <string_view>

#include "lf/base/json.h"
#include "lf/base/result.h"

namespace lf {

inline constexpr size_t MAX_JSON_DEPTH = 512;

// The document in `bytes`, or an InvalidData error whose message says what
// is wrong and where (line and column).
Result<Json> parse_strict_json(std::string_view bytes);

// As parse_strict_json, but a key given twice in one object, at any
// depth, refuses the document (for files that only this program writes,
// where a repeated key means the file is not what it wrote).
Result<Json> parse_strict_json_unique_keys(std::string_view bytes);

}  // namespace lf
