/*
 * Prints JSON values as text, orders their keys and reads members of values whose shape is not
 * known beforehand. text_of builds on member, and type_mismatch words the message for a value of
 * the wrong type, quoting scalars but naming arrays and objects only by kind.
 */
#include "lf/base/json.h"

#include <algorithm>
#include <vector>

#include "lf/base/text.h"

namespace lf {

std::string to_compact(const Json& value) {
  // An indent of -1 puts everything on one line. The replace handler writes U+FFFD for invalid
  // UTF-8 in a string, where the default handler would throw.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string to_pretty(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

Json sorted_keys(const Json& value) {
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(sorted_keys(item));
    return out;
  }
  if (!value.is_object()) return value;
  std::vector<const std::string*> keys;
  keys.reserve(value.size());
  for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(&it.key());
  // Keys compare by bytes, so "Z" sorts before "a".
  std::sort(keys.begin(), keys.end(), [](const auto* a, const auto* b) { return *a < *b; });
  Json out = Json::object();
  for (const auto* key : keys) out[*key] = sorted_keys(value.at(*key));
  return out;
}

// The pointer leads into `object` and is good only while that stays in place unchanged. A key
// whose value is JSON null still gives a pointer, unlike a missing key.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A missing member, one of another type and an empty string all give "".
std::string text_of(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

std::string type_mismatch(const Json& value, std::string_view expected) {
  std::string found;
  switch (value.type()) {
    case Json::value_t::null: found = "null"; break;
    case Json::value_t::boolean: found = fill("boolean `{}`", value.get<bool>() ? "true" : "false"); break;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: found = fill("integer `{}`", value.dump()); break;
    case Json::value_t::number_float: found = fill("floating point `{}`", value.dump()); break;
    case Json::value_t::string: found = fill("string {}", to_compact(value)); break;
    case Json::value_t::array: found = "sequence"; break;
    case Json::value_t::object: found = "map"; break;
    default: found = "value"; break;
  }
  return fill("invalid type: {}, expected {}", found, expected);
}

}  // namespace lf
