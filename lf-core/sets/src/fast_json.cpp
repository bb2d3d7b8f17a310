#include "lf/sets/fast_json.h"

#include <simdjson.h>

#include <cmath>
#include <cstdint>
#include <exception>
#include <string>
#include <unordered_map>

#include "lf/sets/strict_json.h"

namespace lf {

namespace {

namespace dom = simdjson::dom;

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// As in the strict parser: objects up to this size are searched for a
// repeated key directly, larger ones through a hash index.
constexpr size_t INDEX_FROM = 16;

// Where the two readings of a text could differ, found by a look at the
// text itself.
struct TextTraits {
  // "-0" as a number: the strict parser makes it a signed integer 0, which
  // simdjson's value cannot tell from "0".
  bool has_minus_zero = false;
  // A \u escape: simdjson lets a lone low surrogate through, as bytes that
  // are not UTF-8; the strict parser refuses it.
  bool has_unicode_escape = false;
};

bool is_number_char(char c) { return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E'; }

TextTraits traits_of(std::string_view text) {
  TextTraits traits;
  traits.has_unicode_escape = text.find("\\u") != std::string_view::npos;
  for (size_t at = text.find("-0"); at != std::string_view::npos; at = text.find("-0", at + 1)) {
    if (at + 2 == text.size() || !is_number_char(text[at + 2])) {
      traits.has_minus_zero = true;
      break;
    }
  }
  return traits;
}

// Builds the Json of simdjson's document; answers false where the strict
// parser must decide instead.
class Builder {
 public:
  explicit Builder(TextTraits traits) : traits_(traits) {}

  bool build(dom::element element, Json& out, size_t depth) const {
    switch (element.type()) {
      case dom::element_type::ARRAY:
        return build_array(element.get_array().value_unsafe(), out, depth);
      case dom::element_type::OBJECT:
        return build_object(element.get_object().value_unsafe(), out, depth);
      case dom::element_type::STRING:
        return build_text(element.get_string().value_unsafe(), out);
      case dom::element_type::INT64:
        return build_signed(element.get_int64().value_unsafe(), out);
      case dom::element_type::UINT64:
        out = element.get_uint64().value_unsafe();  // above the signed range: unsigned, as the strict parser has it
        return true;
      case dom::element_type::DOUBLE:
        return build_float(element.get_double().value_unsafe(), out);
      case dom::element_type::BOOL:
        out = element.get_bool().value_unsafe();
        return true;
      case dom::element_type::NULL_VALUE:
        out = nullptr;
        return true;
    }
    return false;
  }

 private:
  bool build_array(dom::array array, Json& out, size_t depth) const {
    if (depth >= MAX_JSON_DEPTH) return false;
    out = Json::array();
    auto& items = out.get_ref<Json::array_t&>();
    items.reserve(array.size());
    for (dom::element item : array) {
      items.emplace_back();
      if (!build(item, items.back(), depth + 1)) return false;
    }
    return true;
  }

  // A repeated key keeps its first place and takes the last value.
  bool build_object(dom::object object, Json& out, size_t depth) const {
    if (depth >= MAX_JSON_DEPTH) return false;
    out = Json::object();
    Json::object_t::Container& members = out.get_ref<Json::object_t&>();
    // Never more members than fields, so the keys stay where they are and
    // the index may view them.
    members.reserve(object.size());
    std::unordered_map<std::string_view, size_t> index;
    for (dom::key_value_pair field : object) {
      Json* slot = find_member(members, index, field.key);
      if (slot == nullptr) {
        members.emplace_back(std::string(field.key), nullptr);
        if (!index.empty()) index.emplace(members.back().first, members.size() - 1);
        slot = &members.back().second;
      }
      if (!build(field.value, *slot, depth + 1)) return false;
    }
    return true;
  }

  static Json* find_member(Json::object_t::Container& members, std::unordered_map<std::string_view, size_t>& index,
                           std::string_view key) {
    if (index.empty() && members.size() >= INDEX_FROM) {
      for (size_t i = 0; i < members.size(); ++i) index.emplace(members[i].first, i);
    }
    if (index.empty()) {
      for (auto& member : members) {
        if (member.first == key) return &member.second;
      }
      return nullptr;
    }
    auto found = index.find(key);
    return found == index.end() ? nullptr : &members[found->second].second;
  }

  bool build_text(std::string_view text, Json& out) const {
    if (traits_.has_unicode_escape && !simdjson::validate_utf8(text.data(), text.size())) return false;
    out = std::string(text);
    return true;
  }

  // The strict parser reads every integer without a sign as unsigned.
  bool build_signed(int64_t number, Json& out) const {
    if (number == 0 && traits_.has_minus_zero) return false;
    if (number >= 0) {
      out = static_cast<uint64_t>(number);
    } else {
      out = number;
    }
    return true;
  }

  bool build_float(double number, Json& out) const {
    if (!std::isfinite(number) || (number == 0 && traits_.has_minus_zero)) return false;
    out = number;
    return true;
  }

  TextTraits traits_;
};

}  // namespace

std::optional<Json> parse_json_fast(std::string_view bytes) {
  if (bytes.size() > MAX_FAST_JSON_BYTES) return std::nullopt;
  if (bytes.starts_with(BYTE_ORDER_MARK)) bytes.remove_prefix(BYTE_ORDER_MARK.size());
  if (bytes.starts_with(BYTE_ORDER_MARK)) return std::nullopt;  // one is skipped, a second is an error
  dom::parser parser;
  dom::element root;
  if (parser.parse(bytes.data(), bytes.size()).get(root) != simdjson::SUCCESS) return std::nullopt;
  Json out;
  try {
    if (!Builder(traits_of(bytes)).build(root, out, 0)) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;  // the strict parser meets the same trouble and names it
  }
  return out;
}

}  // namespace lf
