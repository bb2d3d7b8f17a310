// JSON on nlohmann's insertion-ordered object, and the three ways the system
// writes it: compact, indented by two spaces, and with keys sorted by bytes.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lf {

using Json = nlohmann::ordered_json;

// Compact text, no spaces ({"a":1,"b":[2]}). Invalid UTF-8 in a string is
// replaced by U+FFFD rather than failing.
std::string to_compact(const Json& value);

// Indented by two spaces, as every JSON file the system writes; no final
// line break.
std::string to_pretty(const Json& value);

// A deep copy whose object keys stand in byte order at every level.
Json sorted_keys(const Json& value);

// An object's member, or null when `object` is no object or lacks it.
const Json* member(const Json& object, std::string_view key);

// A member's text, or the empty text when it is absent or not text.
std::string text_of(const Json& object, std::string_view key);

// The JSON reader's words for a value of the wrong type, as the interface
// is told them: "invalid type: integer `5`, expected a string".
std::string type_mismatch(const Json& value, std::string_view expected);

}  // namespace lf
