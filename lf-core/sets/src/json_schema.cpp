#include "lf/sets/json_schema.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "lf/base/pattern.h"
#include "lf/base/text.h"
#include "lf/sets/ecma_pattern.h"

namespace lf {

namespace {

constexpr std::string_view EDITION = "https://json-schema.org/draft/2020-12/schema";

// Deep enough for any real document; a reference loop that makes no
// progress through the instance ends here instead of exhausting the stack.
constexpr int MAX_DEPTH = 256;

// Up to this many properties, finding each in the instance beats hashing
// every member of the instance.
constexpr size_t FEW_PROPERTIES = 6;
static_assert(FEW_PROPERTIES < 32, "a found property is one bit of a uint32_t");

// nlohmann's value types, null through discarded, index the per-type
// tables of a compiled node.
constexpr size_t VALUE_TYPES = 10;
static_assert(static_cast<size_t>(Json::value_t::discarded) == VALUE_TYPES - 1);

enum TypeBit : uint8_t {
  NULL_TYPE = 1,
  BOOLEAN_TYPE = 2,
  OBJECT_TYPE = 4,
  ARRAY_TYPE = 8,
  NUMBER_TYPE = 16,
  STRING_TYPE = 32,
  INTEGER_TYPE = 64,
};

// The steps of a check, in the order they run.
enum Work : uint16_t {
  REF_WORK = 1,
  TYPE_WORK = 2,
  ENUM_WORK = 4,
  CONST_WORK = 8,
  STRING_WORK = 16,
  NUMBER_WORK = 32,
  OBJECT_WORK = 64,
  ARRAY_WORK = 128,
  APPLICATOR_WORK = 256,
  NEVER_WORK = 512,  // the false schema
};

// ---------------------------------------------------------------------------
// JSON values as the edition compares them: 1 equals 1.0, object members in
// any order.

// A number read where it is kept: get<T> converts through a call. A
// negative integer is only ever an int64_t.
double as_double(const Json& number) {
  if (const double* x = number.get_ptr<const double*>()) return *x;
  if (const uint64_t* x = number.get_ptr<const uint64_t*>()) return static_cast<double>(*x);
  return static_cast<double>(*number.get_ptr<const int64_t*>());
}

uint64_t as_unsigned(const Json& integer) {
  if (const uint64_t* x = integer.get_ptr<const uint64_t*>()) return *x;
  return static_cast<uint64_t>(*integer.get_ptr<const int64_t*>());
}

// A float is compared as a float: past the range of int64_t its conversion
// is undefined.
bool is_negative(const Json& number) {
  if (const double* x = number.get_ptr<const double*>()) return *x < 0;
  const int64_t* x = number.get_ptr<const int64_t*>();
  return x != nullptr && *x < 0;
}

template <class T>
int compare_values(T x, T y) {
  return x < y ? -1 : (x > y ? 1 : 0);
}

int compare_numbers(const Json& a, const Json& b) {
  if (a.is_number_float() || b.is_number_float()) return compare_values(as_double(a), as_double(b));
  const bool a_negative = is_negative(a);
  if (a_negative != is_negative(b)) return a_negative ? -1 : 1;
  if (a_negative) return compare_values(*a.get_ptr<const int64_t*>(), *b.get_ptr<const int64_t*>());
  return compare_values(as_unsigned(a), as_unsigned(b));
}

bool json_equal(const Json& a, const Json& b) {
  if (a.is_number() && b.is_number()) return compare_numbers(a, b) == 0;
  if (a.type() != b.type()) return false;
  if (a.is_string()) {
    const std::string& x = *a.get_ptr<const std::string*>();
    const std::string& y = *b.get_ptr<const std::string*>();
    return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size()) == 0;
  }
  if (a.is_boolean()) return *a.get_ptr<const bool*>() == *b.get_ptr<const bool*>();
  if (a.is_null()) return true;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !json_equal(it.value(), *other)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (!json_equal(a[i], b[i])) return false;
    }
    return true;
  }
  return a == b;
}

// An object's members as the plain list nlohmann keeps them in: walking it
// directly spares the generic iterator's checks on every step.
const Json::object_t& members_of(const Json& object) { return *object.get_ptr<const Json::object_t*>(); }

// A list's items, as members_of.
const Json::array_t& items_of(const Json& list) { return *list.get_ptr<const Json::array_t*>(); }

// A value known to be a text: get_ptr is inlined where get_ref's type
// check and throw are a call.
const std::string& text_of(const Json& text) { return *text.get_ptr<const std::string*>(); }

// Two texts of the same length `size`. Keys and enum texts are mostly
// shorter than 16 bytes: two overlapping word loads compare them without
// the call into memcmp.
bool same_bytes(const char* a, const char* b, size_t size) {
  const auto load8 = [](const char* p) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
  };
  const auto load4 = [](const char* p) {
    uint32_t word;
    std::memcpy(&word, p, 4);
    return word;
  };
  if (size > 16) return std::memcmp(a, b, size) == 0;
  if (size >= 8) return load8(a) == load8(b) && load8(a + size - 8) == load8(b + size - 8);
  if (size >= 4) return load4(a) == load4(b) && load4(a + size - 4) == load4(b + size - 4);
  for (size_t i = 0; i < size; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

const Json* find_member(const Json::object_t& members, const std::string& key) {
  for (const auto& member : members) {
    const std::string& name = member.first;
    if (name.size() != key.size() || (!name.empty() && name[0] != key[0])) continue;
    if (same_bytes(name.data(), key.data(), key.size())) return &member.second;
  }
  return nullptr;
}

bool is_integer_value(const Json& value) {
  if (value.is_number_integer()) return true;
  if (!value.is_number_float()) return false;
  const double x = value.get<double>();
  return std::isfinite(x) && std::trunc(x) == x;
}

// Asks the memory for what each value points at (a text, a list, an
// object) before the checks need it: the fetches then overlap instead of
// waiting one after the other when the document is not in the cache.
void prefetch_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string: __builtin_prefetch(value.get_ptr<const std::string*>()); break;
    case Json::value_t::array: __builtin_prefetch(value.get_ptr<const Json::array_t*>()); break;
    case Json::value_t::object: __builtin_prefetch(value.get_ptr<const Json::object_t*>()); break;
    default: break;
  }
}

// Code points of valid UTF-8: every byte that is not a continuation byte.
uint64_t code_points(const std::string& text) {
  uint64_t count = 0;
  for (unsigned char byte : text) count += (byte & 0xC0) != 0x80;
  return count;
}

std::string plural(uint64_t count, std::string_view word) {
  return fill("{} {}{}", count, word, count == 1 ? "" : "s");
}

std::string quoted(const std::string& text) { return to_compact(Json(text)); }

std::string escape_pointer_segment(std::string_view segment) {
  std::string out;
  for (char c : segment) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// A table of texts for the lookups of every check (property names, enum
// texts): open addressing on a hash of the length and a few bytes, so a
// lookup reads one slot and compares one text, where std::hash would read
// every byte first. Filled while compiling, read-only afterwards.

template <class T>
class TextTable {
 public:
  using Entry = std::pair<std::string, T>;

  // Adds `key` or, when it is there already, gives it the new value.
  void assign(const std::string& key, T value) {
    if (T* found = find(key)) {
      *found = std::move(value);
      return;
    }
    entries_.emplace_back(key, std::move(value));
    if (entries_.size() * 2 > slots_.size()) {
      rehash(std::max<size_t>(16, slots_.size() * 2));
    } else {
      place(entries_.size() - 1);
    }
  }

  const T* find(std::string_view key) const {
    if (slots_.empty()) return nullptr;
    for (size_t slot = hash(key) & mask_;; slot = (slot + 1) & mask_) {
      const uint32_t at = slots_[slot];
      if (at == 0) return nullptr;
      const Entry& entry = entries_[at - 1];
      if (entry.first.size() == key.size() && same_bytes(entry.first.data(), key.data(), key.size())) {
        return &entry.second;
      }
    }
  }
  T* find(std::string_view key) { return const_cast<T*>(static_cast<const TextTable&>(*this).find(key)); }

  bool empty() const { return entries_.empty(); }
  std::vector<Entry>& entries() { return entries_; }

 private:
  // The length and the first and last (up to) eight bytes, mixed by one
  // multiply (its high half, where every input bit has reached): two loads
  // where a byte-wise hash reads the whole key.
  static uint64_t hash(std::string_view key) {
    const size_t size = key.size();
    uint64_t first = 0;
    uint64_t last = 0;
    if (size >= 8) {
      std::memcpy(&first, key.data(), 8);
      std::memcpy(&last, key.data() + size - 8, 8);
    } else if (size >= 4) {
      uint32_t a;
      uint32_t b;
      std::memcpy(&a, key.data(), 4);
      std::memcpy(&b, key.data() + size - 4, 4);
      first = a;
      last = b;
    } else if (size > 0) {
      first = static_cast<unsigned char>(key[0]) | static_cast<unsigned char>(key[size / 2]) << 8 |
              static_cast<uint64_t>(static_cast<unsigned char>(key[size - 1])) << 16;
    }
    const uint64_t mixed = (first ^ (last << 29 | last >> 35) ^ size) * 0x9E3779B97F4A7C15ull;
    return mixed >> 32 ^ mixed >> 7;
  }

  void place(size_t index) {
    size_t slot = hash(entries_[index].first) & mask_;
    while (slots_[slot] != 0) slot = (slot + 1) & mask_;
    slots_[slot] = static_cast<uint32_t>(index + 1);
  }

  void rehash(size_t size) {
    slots_.assign(size, 0);
    mask_ = size - 1;
    for (size_t i = 0; i < entries_.size(); ++i) place(i);
  }

  std::vector<Entry> entries_;
  std::vector<uint32_t> slots_;  // 1 + the entry's index, 0 for a free slot
  size_t mask_ = 0;
};

// ---------------------------------------------------------------------------
// The compiled form: one Node per schema location, keywords held in fields
// so a check touches only what the schema uses.

struct Node {
  enum class Kind { Always, Never, Schema };
  Kind kind = Kind::Schema;

  const Node* ref = nullptr;

  uint8_t types = 0;
  std::vector<std::string> type_names;

  bool has_enum = false;
  TextTable<bool> enum_strings;
  std::vector<Json> enum_others;
  std::string enum_options_text;

  std::optional<Json> const_value;

  std::optional<uint64_t> min_length;
  std::optional<uint64_t> max_length;
  std::optional<Pattern> pattern;
  std::string pattern_text;  // as the schema writes it, for the message

  std::optional<Json> minimum;
  std::optional<Json> maximum;
  std::optional<Json> exclusive_minimum;
  std::optional<Json> exclusive_maximum;
  std::optional<Json> multiple_of;

  // A property's schema, and whether "required" lists its key (so a pass
  // over the members can count the required keys it meets).
  struct Property {
    const Node* schema;
    bool required;
    uint32_t index;  // in property_list
  };
  TextTable<Property> properties;
  std::vector<std::pair<std::string, Property>> property_list;  // in the schema's order
  // Walk the instance's members (many properties, patterns or additional
  // properties) rather than look up each of a few properties.
  bool scan_members = false;
  // The walk keeps where it found each property, for the applicators'
  // checks of the same object (see MemberIndex).
  bool index_members = false;
  std::vector<std::pair<Pattern, const Node*>> pattern_properties;
  const Node* additional_properties = nullptr;
  std::vector<std::string> required;
  // Per required key: its place in property_list when the properties are
  // looked up one by one (so the lookup already told whether it is there),
  // else -1.
  std::vector<int> required_listed;
  std::vector<std::pair<std::string, std::vector<std::string>>> dependent_required;
  const Node* property_names = nullptr;
  std::optional<uint64_t> min_properties;
  std::optional<uint64_t> max_properties;

  std::vector<const Node*> prefix_items;
  const Node* items = nullptr;
  const Node* contains = nullptr;
  std::optional<uint64_t> min_contains;
  std::optional<uint64_t> max_contains;
  std::optional<uint64_t> min_items;
  std::optional<uint64_t> max_items;
  bool unique_items = false;

  std::vector<const Node*> all_of;
  std::vector<const Node*> any_of;
  std::vector<const Node*> one_of;
  const Node* not_schema = nullptr;
  std::string not_text;  // the refused sub-schema, for the message
  const Node* if_schema = nullptr;
  const Node* then_schema = nullptr;
  const Node* else_schema = nullptr;

  bool string_checks = false;
  bool number_checks = false;
  bool object_checks = false;
  bool array_checks = false;
  bool applicators = false;

  // The steps a value of each type needs (Work bits, indexed by the value's
  // type), worked out once: a check reads one word instead of testing
  // every keyword, and a type the schema accepts costs no test at all.
  std::array<uint16_t, VALUE_TYPES> work{};
};

}  // namespace

struct JsonSchema::Compiled {
  Json document;
  std::deque<Node> nodes;  // stable addresses: nodes point at each other
  const Node* root = nullptr;
};

namespace {

// ---------------------------------------------------------------------------
// Compiling.

Error unsupported(std::string_view what, std::string_view name, const std::string& pointer) {
  return Error(ErrorKind::InvalidInput, fill("unsupported {} {} at '{}'", what, quoted(std::string(name)), pointer));
}

Error invalid(std::string_view keyword, const std::string& pointer) {
  return Error(ErrorKind::InvalidInput,
               fill("invalid value of {} at '{}'", quoted(std::string(keyword)), pointer));
}

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    const int high = hex(text[i + 1]);
    const int low = hex(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// The value a JSON Pointer names inside `document`, or null.
const Json* resolve_pointer(const Json& document, std::string_view pointer) {
  const Json* at = &document;
  size_t pos = 0;
  while (pos < pointer.size()) {
    if (pointer[pos] != '/') return nullptr;
    size_t end = pointer.find('/', pos + 1);
    if (end == std::string_view::npos) end = pointer.size();
    std::string segment;
    for (size_t i = pos + 1; i < end; ++i) {
      if (pointer[i] == '~' && i + 1 < end && (pointer[i + 1] == '0' || pointer[i + 1] == '1')) {
        segment += pointer[i + 1] == '0' ? '~' : '/';
        ++i;
      } else {
        segment += pointer[i];
      }
    }
    if (at->is_object()) {
      auto it = at->find(segment);
      if (it == at->end()) return nullptr;
      at = &*it;
    } else if (at->is_array()) {
      // More digits than any list can have would overflow the conversion.
      if (segment.empty() || segment.size() > 18 || segment.find_first_not_of("0123456789") != std::string::npos) {
        return nullptr;
      }
      const size_t index = static_cast<size_t>(std::stoull(segment));
      if (index >= at->size()) return nullptr;
      at = &(*at)[index];
    } else {
      return nullptr;
    }
    pos = end;
  }
  return at;
}

std::optional<uint64_t> count_value(const Json& value) {
  if (!is_integer_value(value) || is_negative(value)) return std::nullopt;
  if (value.is_number_float()) {
    const double count = value.get<double>();
    // Past 2^64 no text, list or object can reach the limit anyway.
    return count >= 18446744073709551616.0 ? UINT64_MAX : static_cast<uint64_t>(count);
  }
  return value.get<uint64_t>();
}

std::string options_text(const Json& options) {
  std::vector<std::string> texts;
  for (size_t i = 0; i < options.size() && i < 3; ++i) texts.push_back(to_compact(options[i]));
  if (options.size() > 3) return fill("{}, {} or {} other candidates", texts[0], texts[1], options.size() - 2);
  std::string out;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += i + 1 == texts.size() ? " or " : ", ";
    out += texts[i];
  }
  return out;
}

class Compiler {
 public:
  Compiler(const Json& document, std::deque<Node>& nodes) : document_(document), nodes_(nodes) {
    if (document.is_object()) {
      auto id = document.find("$id");
      if (id != document.end() && id->is_string()) root_id_ = id->get<std::string>();
    }
  }

  Result<const Node*> at(const std::string& pointer) {
    auto done = nodes_by_pointer_.find(pointer);
    if (done != nodes_by_pointer_.end()) return static_cast<const Node*>(done->second);
    const Json* schema = resolve_pointer(document_, pointer);
    if (schema == nullptr) return Error(ErrorKind::InvalidInput, fill("nothing at '{}'", pointer));
    Node& node = nodes_.emplace_back();
    nodes_by_pointer_[pointer] = &node;  // before the children: references may loop back here
    LF_RETURN_IF_ERROR(fill_node(node, *schema, pointer));
    return static_cast<const Node*>(&node);
  }

 private:
  Result<const Node*> child(const std::string& pointer, std::string_view key) {
    return at(pointer + "/" + escape_pointer_segment(key));
  }

  Result<std::vector<const Node*>> children(const std::string& pointer, const Json& list, std::string_view key) {
    if (!list.is_array() || list.empty()) return invalid(key, pointer);
    std::vector<const Node*> nodes;
    for (size_t i = 0; i < list.size(); ++i) {
      auto node = at(fill("{}/{}/{}", pointer, key, i));
      if (!node) return std::move(node).error();
      nodes.push_back(*node);
    }
    return nodes;
  }

  Result<const Node*> reference(const std::string& pointer, const Json& value) {
    if (!value.is_string()) return invalid("$ref", pointer);
    std::string_view target = value.get_ref<const std::string&>();
    if (!root_id_.empty() && target.substr(0, root_id_.size()) == root_id_) target.remove_prefix(root_id_.size());
    if (target.empty() || target[0] != '#') return unsupported("reference", target, pointer);
    auto fragment = percent_decode(target.substr(1));
    if (!fragment) return invalid("$ref", pointer);
    if (!fragment->empty() && (*fragment)[0] != '/') return unsupported("reference", target, pointer);
    return at(*fragment);
  }

  Status fill_node(Node& node, const Json& schema, const std::string& pointer) {
    if (schema.is_boolean()) {
      node.kind = schema.get<bool>() ? Node::Kind::Always : Node::Kind::Never;
      if (node.kind == Node::Kind::Never) node.work.fill(NEVER_WORK);
      return {};
    }
    if (!schema.is_object()) return Error(ErrorKind::InvalidInput, fill("not a schema at '{}'", pointer));
    for (auto it = schema.begin(); it != schema.end(); ++it) {
      LF_RETURN_IF_ERROR(keyword(node, it.key(), it.value(), pointer));
    }
    if (node.contains == nullptr && (node.min_contains || node.max_contains)) {
      node.min_contains.reset();
      node.max_contains.reset();
    }
    if (node.contains != nullptr && !node.min_contains) node.min_contains = 1;
    for (const std::string& key : node.required) {
      if (Node::Property* property = node.properties.find(key)) property->required = true;
    }
    for (auto& [key, property] : node.property_list) property.required = node.properties.find(key)->required;
    node.scan_members = node.property_list.size() > FEW_PROPERTIES || !node.pattern_properties.empty() ||
                        node.additional_properties != nullptr;
    for (const std::string& key : node.required) {
      auto listed = std::find_if(node.property_list.begin(), node.property_list.end(),
                                 [&](const auto& property) { return property.first == key; });
      node.required_listed.push_back(node.scan_members || listed == node.property_list.end()
                                         ? -1
                                         : static_cast<int>(listed - node.property_list.begin()));
    }
    node.string_checks = node.min_length || node.max_length || node.pattern;
    node.number_checks =
        node.minimum || node.maximum || node.exclusive_minimum || node.exclusive_maximum || node.multiple_of;
    node.object_checks = !node.properties.empty() || !node.pattern_properties.empty() ||
                         node.additional_properties || !node.required.empty() || !node.dependent_required.empty() ||
                         node.property_names || node.min_properties || node.max_properties;
    node.applicators = !node.all_of.empty() || !node.any_of.empty() || !node.one_of.empty() || node.not_schema ||
                       node.if_schema;
    node.index_members = node.scan_members && !node.property_list.empty() && node.applicators;
    node.array_checks = !node.prefix_items.empty() || node.items || node.contains || node.min_items ||
                        node.max_items || node.unique_items;
    for (size_t type = 0; type < VALUE_TYPES; ++type) {
      node.work[type] = work_for(node, static_cast<Json::value_t>(type));
    }
    return {};
  }

  // The steps a value of `type` needs from `node`.
  static uint16_t work_for(const Node& node, Json::value_t type) {
    using T = Json::value_t;
    const bool is_number = type == T::number_integer || type == T::number_unsigned || type == T::number_float;
    // The type bits a value of this type has whatever its value (a float
    // is an integer or not by its value, so only "number" is certain).
    uint8_t certain = NUMBER_TYPE;
    switch (type) {
      case T::null: certain = NULL_TYPE; break;
      case T::boolean: certain = BOOLEAN_TYPE; break;
      case T::object: certain = OBJECT_TYPE; break;
      case T::array: certain = ARRAY_TYPE; break;
      case T::string: certain = STRING_TYPE; break;
      case T::number_integer:
      case T::number_unsigned: certain = NUMBER_TYPE | INTEGER_TYPE; break;
      default: break;
    }
    uint16_t work = 0;
    if (node.ref) work |= REF_WORK;
    if (node.types && !(node.types & certain)) work |= TYPE_WORK;
    if (node.has_enum) work |= ENUM_WORK;
    if (node.const_value) work |= CONST_WORK;
    if (node.string_checks && type == T::string) work |= STRING_WORK;
    if (node.number_checks && is_number) work |= NUMBER_WORK;
    if (node.object_checks && type == T::object) work |= OBJECT_WORK;
    if (node.array_checks && type == T::array) work |= ARRAY_WORK;
    if (node.applicators) work |= APPLICATOR_WORK;
    return work;
  }

  Status keyword(Node& node, const std::string& key, const Json& value, const std::string& pointer) {
    // Annotations: they describe, they never refuse.
    static const std::unordered_set<std::string> ANNOTATIONS = {
        "title", "description", "default", "examples", "$comment", "deprecated", "readOnly", "writeOnly", "format"};
    if (ANNOTATIONS.count(key)) return {};

    if (key == "$schema") {
      if (!pointer.empty() || value != EDITION) return unsupported("keyword", key, pointer);
      return {};
    }
    if (key == "$id") {
      if (!pointer.empty() || !value.is_string()) return unsupported("keyword", key, pointer);
      return {};
    }
    if (key == "$defs") {
      if (!value.is_object()) return invalid(key, pointer);
      for (auto it = value.begin(); it != value.end(); ++it) {
        auto def = at(pointer + "/$defs/" + escape_pointer_segment(it.key()));
        if (!def) return std::move(def).error();
      }
      return {};
    }
    if (key == "$ref") return assign(node.ref, reference(pointer, value));
    if (key == "type") return types(node, value, pointer);
    if (key == "enum") return enumeration(node, value, pointer);
    if (key == "const") {
      node.const_value = value;
      return {};
    }

    if (key == "minLength") return count(node.min_length, value, key, pointer);
    if (key == "maxLength") return count(node.max_length, value, key, pointer);
    if (key == "pattern") {
      if (!value.is_string()) return invalid(key, pointer);
      auto compiled = compile_pattern(value.get<std::string>(), pointer);
      if (!compiled) return std::move(compiled).error();
      node.pattern.emplace(std::move(compiled).value());
      node.pattern_text = value.get<std::string>();
      return {};
    }

    if (key == "minimum") return number(node.minimum, value, key, pointer);
    if (key == "maximum") return number(node.maximum, value, key, pointer);
    if (key == "exclusiveMinimum") return number(node.exclusive_minimum, value, key, pointer);
    if (key == "exclusiveMaximum") return number(node.exclusive_maximum, value, key, pointer);
    if (key == "multipleOf") {
      if (!value.is_number() || compare_numbers(value, Json(0)) <= 0) return invalid(key, pointer);
      node.multiple_of = value;
      return {};
    }

    if (key == "properties") {
      if (!value.is_object()) return invalid(key, pointer);
      for (auto it = value.begin(); it != value.end(); ++it) {
        auto property = at(pointer + "/properties/" + escape_pointer_segment(it.key()));
        if (!property) return std::move(property).error();
        const auto index = static_cast<uint32_t>(node.property_list.size());
        node.properties.assign(it.key(), Node::Property{*property, false, index});
        node.property_list.emplace_back(it.key(), Node::Property{*property, false, index});
      }
      return {};
    }
    if (key == "patternProperties") {
      if (!value.is_object()) return invalid(key, pointer);
      for (auto it = value.begin(); it != value.end(); ++it) {
        auto compiled = compile_pattern(it.key(), pointer);
        if (!compiled) return std::move(compiled).error();
        auto property = at(pointer + "/patternProperties/" + escape_pointer_segment(it.key()));
        if (!property) return std::move(property).error();
        node.pattern_properties.emplace_back(std::move(compiled).value(), *property);
      }
      return {};
    }
    if (key == "additionalProperties") return assign(node.additional_properties, child(pointer, key));
    if (key == "required") return names(node.required, value, key, pointer);
    if (key == "dependentRequired") {
      if (!value.is_object()) return invalid(key, pointer);
      for (auto it = value.begin(); it != value.end(); ++it) {
        std::vector<std::string> needed;
        LF_RETURN_IF_ERROR(names(needed, it.value(), key, pointer));
        node.dependent_required.emplace_back(it.key(), std::move(needed));
      }
      return {};
    }
    if (key == "propertyNames") return assign(node.property_names, child(pointer, key));
    if (key == "minProperties") return count(node.min_properties, value, key, pointer);
    if (key == "maxProperties") return count(node.max_properties, value, key, pointer);

    if (key == "prefixItems") return assign(node.prefix_items, children(pointer, value, key));
    if (key == "items") {
      if (!value.is_object() && !value.is_boolean()) return invalid(key, pointer);
      return assign(node.items, child(pointer, key));
    }
    if (key == "contains") return assign(node.contains, child(pointer, key));
    if (key == "minContains") return count(node.min_contains, value, key, pointer);
    if (key == "maxContains") return count(node.max_contains, value, key, pointer);
    if (key == "minItems") return count(node.min_items, value, key, pointer);
    if (key == "maxItems") return count(node.max_items, value, key, pointer);
    if (key == "uniqueItems") {
      if (!value.is_boolean()) return invalid(key, pointer);
      node.unique_items = value.get<bool>();
      return {};
    }

    if (key == "allOf") return assign(node.all_of, children(pointer, value, key));
    if (key == "anyOf") return assign(node.any_of, children(pointer, value, key));
    if (key == "oneOf") return assign(node.one_of, children(pointer, value, key));
    if (key == "not") {
      node.not_text = to_compact(value);
      return assign(node.not_schema, child(pointer, key));
    }
    if (key == "if") return assign(node.if_schema, child(pointer, key));
    if (key == "then") return assign(node.then_schema, child(pointer, key));
    if (key == "else") return assign(node.else_schema, child(pointer, key));

    return unsupported("keyword", key, pointer);
  }

  template <class T>
  static Status assign(T& field, Result<T> result) {
    if (!result) return std::move(result).error();
    field = std::move(result).value();
    return {};
  }

  static Status count(std::optional<uint64_t>& field, const Json& value, std::string_view key,
                      const std::string& pointer) {
    auto parsed = count_value(value);
    if (!parsed) return invalid(key, pointer);
    field = *parsed;
    return {};
  }

  static Status number(std::optional<Json>& field, const Json& value, std::string_view key,
                       const std::string& pointer) {
    if (!value.is_number()) return invalid(key, pointer);
    field = value;
    return {};
  }

  static Status names(std::vector<std::string>& field, const Json& value, std::string_view key,
                      const std::string& pointer) {
    if (!value.is_array()) return invalid(key, pointer);
    for (const Json& name : value) {
      if (!name.is_string()) return invalid(key, pointer);
      field.push_back(name.get<std::string>());
    }
    return {};
  }

  static Status types(Node& node, const Json& value, const std::string& pointer) {
    static const std::vector<std::pair<std::string_view, uint8_t>> TYPES = {
        {"null", NULL_TYPE},     {"boolean", BOOLEAN_TYPE}, {"object", OBJECT_TYPE},  {"array", ARRAY_TYPE},
        {"number", NUMBER_TYPE}, {"string", STRING_TYPE},   {"integer", INTEGER_TYPE}};
    const Json list = value.is_array() ? value : Json::array({value});
    if (list.empty()) return invalid("type", pointer);
    for (const Json& name : list) {
      if (!name.is_string()) return invalid("type", pointer);
      auto it = std::find_if(TYPES.begin(), TYPES.end(), [&](const auto& t) { return t.first == name; });
      if (it == TYPES.end()) return invalid("type", pointer);
      node.types |= it->second;
      node.type_names.push_back(name.get<std::string>());
    }
    return {};
  }

  static Status enumeration(Node& node, const Json& value, const std::string& pointer) {
    if (!value.is_array()) return invalid("enum", pointer);
    node.has_enum = true;
    for (const Json& option : value) {
      if (option.is_string()) {
        node.enum_strings.assign(option.get<std::string>(), true);
      } else {
        node.enum_others.push_back(option);
      }
    }
    node.enum_options_text = options_text(value);
    return {};
  }

  static Result<Pattern> compile_pattern(const std::string& source, const std::string& pointer) {
    auto compiled = compile_ecma_pattern(source);
    if (!compiled) {
      return Error(ErrorKind::InvalidInput,
                   fill("invalid pattern {} at '{}': {}", quoted(source), pointer, compiled.error().message()));
    }
    return Pattern(std::move(compiled).value());
  }

  const Json& document_;
  std::deque<Node>& nodes_;
  std::string root_id_;
  std::unordered_map<std::string, Node*> nodes_by_pointer_;
};

// ---------------------------------------------------------------------------
// Validating. With a sink every error is collected; without one the first
// failure ends the check (the sub-schemas of anyOf, oneOf, not, contains
// and if only need a yes or no).

class Validator {
 public:
  explicit Validator(SchemaErrors* errors) : errors_(errors) {}

  bool check(const Node& node, const Json& value) {
    const uint16_t work = node.work[static_cast<size_t>(value.type())];
    // Nothing to do for this value (or the true schema) is the common case;
    // past the depth limit only the true schema passes.
    if (work == 0 && (depth_ < MAX_DEPTH || node.kind == Node::Kind::Always)) return true;
    if (work & NEVER_WORK) {
      if (collecting()) fail("false", [&] { return fill("False schema does not allow {}", to_compact(value)); });
      return false;
    }
    if (depth_ >= MAX_DEPTH) {
      if (collecting()) record("$ref", "schema nesting is too deep");
      return false;
    }
    // Most values are texts with one step to take, which never descends.
    if (work == STRING_WORK) return check_string(node, value);
    if (work == ENUM_WORK) return check_enum(node, value);
    ++depth_;
    const bool ok = (work & OBJECT_WORK) && node.index_members ? check_indexed(node, value, work)
                                                               : check_keywords(node, value, work, nullptr);
    --depth_;
    return ok;
  }

 private:
  // One path segment, an object key or a list index, kept on the stack of
  // the check that entered it: entering costs two stores, and only an
  // error reads the chain.
  struct Segment {
    const Segment* parent;
    const std::string* key;
    size_t index;
  };

  bool collecting() const { return errors_ != nullptr; }

  // The members of one object by its node's properties, as the node's walk
  // over them found them: the checks of the same object under allOf, if
  // and the like look their keys up here instead of searching the members
  // again. `complete`: every member is one of the properties.
  struct MemberIndex {
    const Json* object = nullptr;
    const Node* node = nullptr;
    const Json** found = nullptr;
    bool complete = false;
  };

  // Space for the index of a node and its enclosing nodes; restores the
  // enclosing node's index when the node's check ends.
  class IndexScope {
   public:
    IndexScope(Validator& validator, size_t size)
        : validator_(validator), saved_(validator.index_), saved_used_(validator.pool_used_) {
      if (validator.pool_used_ + size > validator.pool_.size()) return;
      found_ = validator.pool_.data() + validator.pool_used_;
      validator.pool_used_ += size;
      std::fill(found_, found_ + size, nullptr);
    }
    ~IndexScope() {
      validator_.index_ = saved_;
      validator_.pool_used_ = saved_used_;
    }
    IndexScope(const IndexScope&) = delete;
    IndexScope& operator=(const IndexScope&) = delete;

    const Json** found() const { return found_; }

   private:
    Validator& validator_;
    MemberIndex saved_;
    size_t saved_used_;
    const Json** found_ = nullptr;  // none when the space ran out
  };

  // The member `key` of `object`, or null.
  const Json* member(const Json& object, const std::string& key) const {
    if (&object == index_.object) {
      if (const Node::Property* property = index_.node->properties.find(key)) return index_.found[property->index];
      if (index_.complete) return nullptr;
    }
    return find_member(members_of(object), key);
  }

  std::string path() const {
    std::vector<const Segment*> segments;
    for (const Segment* at = path_; at != nullptr; at = at->parent) segments.push_back(at);
    std::string out;
    for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
      out += '/';
      out += (*it)->key ? escape_pointer_segment(*(*it)->key) : std::to_string((*it)->index);
    }
    return out;
  }

  void record(std::string_view keyword, std::string message) {
    errors_->push_back(SchemaError{std::string(keyword), path(), std::move(message)});
  }

  // Records one error with the message `make_message` makes, out of line:
  // formatting it in place would swell every check and keep the compiler
  // from inlining the checks into each other.
  template <class MakeMessage>
  [[gnu::cold, gnu::noinline]] void fail(std::string_view keyword, MakeMessage make_message) {
    record(keyword, make_message());
  }

  bool check_child(const Node& node, const Json& value, const std::string& key) {
    const Segment segment{path_, &key, 0};
    path_ = &segment;
    const bool ok = check(node, value);
    path_ = segment.parent;
    return ok;
  }

  bool check_child(const Node& node, const Json& value, size_t index) {
    const Segment segment{path_, nullptr, index};
    path_ = &segment;
    const bool ok = check(node, value);
    path_ = segment.parent;
    return ok;
  }

  // A yes or no, whatever this validator collects.
  bool passes(const Node& node, const Json& value) {
    SchemaErrors* saved = errors_;
    errors_ = nullptr;
    const bool ok = check(node, value);
    errors_ = saved;
    return ok;
  }

  // An object whose node keeps a member index, in a frame of its own so
  // that the index's space costs nothing to every other check.
  [[gnu::noinline]] bool check_indexed(const Node& node, const Json& value, uint16_t work) {
    IndexScope scope(*this, node.property_list.size());
    return check_keywords(node, value, work, scope.found());
  }

  // Inlined into check, its only caller: as a call of its own it costs a
  // frame per value.
  [[gnu::always_inline]] bool check_keywords(const Node& node, const Json& value, uint16_t work,
                                             const Json** found) {
    bool ok = true;
    // Each step either passes or, when nothing is collected, ends the check.
    auto step = [&](bool passed) {
      ok = ok && passed;
      return passed || collecting();
    };
    if ((work & REF_WORK) && !step(check(*node.ref, value))) return false;
    if ((work & TYPE_WORK) && !step(check_type(node, value))) return false;
    if ((work & ENUM_WORK) && !step(check_enum(node, value))) return false;
    if ((work & CONST_WORK) && !step(check_const(node, value))) return false;
    if ((work & STRING_WORK) && !step(check_string(node, value))) return false;
    if ((work & NUMBER_WORK) && !step(check_number(node, value))) return false;
    if ((work & OBJECT_WORK) && !step(check_object(node, value, found))) return false;
    if ((work & ARRAY_WORK) && !step(check_array(node, value))) return false;
    if ((work & APPLICATOR_WORK) && !step(check_applicators(node, value))) return false;
    return ok;
  }

  bool check_type(const Node& node, const Json& value) {
    uint8_t bit = 0;
    switch (value.type()) {
      case Json::value_t::null: bit = NULL_TYPE; break;
      case Json::value_t::boolean: bit = BOOLEAN_TYPE; break;
      case Json::value_t::object: bit = OBJECT_TYPE; break;
      case Json::value_t::array: bit = ARRAY_TYPE; break;
      case Json::value_t::string: bit = STRING_TYPE; break;
      default: bit = is_integer_value(value) ? (NUMBER_TYPE | INTEGER_TYPE) : NUMBER_TYPE; break;
    }
    if (node.types & bit) return true;
    if (collecting()) {
      fail("type", [&] {
        std::string names;
        for (const auto& name : node.type_names) names += (names.empty() ? "" : ", ") + quoted(name);
        return fill(node.type_names.size() == 1 ? "{} is not of type {}" : "{} is not of types {}", to_compact(value),
                    names);
      });
    }
    return false;
  }

  bool check_enum(const Node& node, const Json& value) {
    if (value.is_string()) {
      if (node.enum_strings.find(text_of(value))) return true;
    } else {
      for (const Json& option : node.enum_others) {
        if (json_equal(option, value)) return true;
      }
    }
    if (collecting()) {
      fail("enum", [&] { return fill("{} is not one of {}", to_compact(value), node.enum_options_text); });
    }
    return false;
  }

  bool check_const(const Node& node, const Json& value) {
    if (json_equal(*node.const_value, value)) return true;
    if (collecting()) fail("const", [&] { return fill("{} was expected", to_compact(*node.const_value)); });
    return false;
  }

  [[gnu::always_inline]] bool check_string(const Node& node, const Json& value) {
    const std::string& text = text_of(value);
    bool ok = true;
    // A text has between a quarter of its bytes and all of them as code
    // points; only a text near a limit needs counting.
    const bool near_min = node.min_length && (text.size() + 3) / 4 < *node.min_length;
    const bool near_max = node.max_length && text.size() > *node.max_length;
    if (near_min || near_max) {
      const uint64_t length = code_points(text);
      if (node.min_length && length < *node.min_length) {
        ok = false;
        if (!collecting()) return false;
        fail("minLength",
             [&] { return fill("{} is shorter than {}", to_compact(value), plural(*node.min_length, "character")); });
      }
      if (node.max_length && length > *node.max_length) {
        ok = false;
        if (!collecting()) return false;
        fail("maxLength",
             [&] { return fill("{} is longer than {}", to_compact(value), plural(*node.max_length, "character")); });
      }
    }
    if (node.pattern && !node.pattern->matches(text)) {
      ok = false;
      if (!collecting()) return false;
      fail("pattern", [&] { return fill("{} does not match \"{}\"", to_compact(value), node.pattern_text); });
    }
    return ok;
  }

  bool check_number(const Node& node, const Json& value) {
    bool ok = true;
    const auto failed = [&](std::string_view keyword, std::string_view text, const Json& limit) {
      ok = false;
      if (!collecting()) return true;
      fail(keyword, [&] { return fill(text, to_compact(value), to_compact(limit)); });
      return false;
    };
    if (node.minimum && compare_numbers(value, *node.minimum) < 0 &&
        failed("minimum", "{} is less than the minimum of {}", *node.minimum))
      return false;
    if (node.maximum && compare_numbers(value, *node.maximum) > 0 &&
        failed("maximum", "{} is greater than the maximum of {}", *node.maximum))
      return false;
    if (node.exclusive_minimum && compare_numbers(value, *node.exclusive_minimum) <= 0 &&
        failed("exclusiveMinimum", "{} is less than or equal to the minimum of {}", *node.exclusive_minimum))
      return false;
    if (node.exclusive_maximum && compare_numbers(value, *node.exclusive_maximum) >= 0 &&
        failed("exclusiveMaximum", "{} is greater than or equal to the maximum of {}", *node.exclusive_maximum))
      return false;
    if (node.multiple_of && !is_multiple(value, *node.multiple_of) &&
        failed("multipleOf", "{} is not a multiple of {}", *node.multiple_of))
      return false;
    return ok;
  }

  static bool is_multiple(const Json& value, const Json& divisor) {
    if (value.is_number_integer() && divisor.is_number_integer()) {
      const uint64_t d = divisor.get<uint64_t>();  // positive: checked when compiled
      const uint64_t v = is_negative(value) ? 0 - static_cast<uint64_t>(value.get<int64_t>()) : value.get<uint64_t>();
      return v % d == 0;
    }
    const double quotient = value.get<double>() / divisor.get<double>();
    if (!std::isfinite(quotient)) return false;
    // Decimal divisors such as 0.01 have no exact binary form.
    return std::fabs(quotient - std::round(quotient)) <= 1e-9 * std::max(1.0, std::fabs(quotient));
  }

  // Every member of the object against properties, patternProperties and
  // additionalProperties, in the object's order.
  bool check_members(const Node& node, const Json& value, size_t& required_seen, const Json** found) {
    bool ok = true;
    auto failed = [&] {
      ok = false;
      return !collecting();
    };
    std::vector<const std::string*> unexpected;
    bool complete = true;
    for (const auto& [key, member] : members_of(value)) prefetch_value(member);
    for (const auto& [key, member] : members_of(value)) {
      bool known = false;
      if (!node.properties.empty()) {
        if (const Node::Property* property = node.properties.find(key)) {
          known = true;
          // The first of equal keys, as find_member finds it.
          if (found != nullptr && found[property->index] == nullptr) found[property->index] = &member;
          required_seen += property->required;
          if (!check_child(*property->schema, member, key) && failed()) return false;
        }
      }
      for (const auto& [pattern, schema] : node.pattern_properties) {
        if (!pattern.matches(key)) continue;
        known = true;
        if (!check_child(*schema, member, key) && failed()) return false;
      }
      complete = complete && known;
      if (known || node.additional_properties == nullptr) continue;
      if (node.additional_properties->kind == Node::Kind::Never) {
        if (failed()) return false;
        unexpected.push_back(&key);
      } else if (!check_child(*node.additional_properties, member, key) && failed()) {
        return false;
      }
    }
    if (found != nullptr) index_ = MemberIndex{&value, &node, found, complete};
    if (!unexpected.empty()) {
      std::string keys;
      for (const std::string* key : unexpected) keys += (keys.empty() ? "'" : ", '") + *key + "'";
      fail("additionalProperties", [&] {
        return fill("Additional properties are not allowed ({} {} unexpected)", keys,
                    unexpected.size() == 1 ? "was" : "were");
      });
    }
    return ok;
  }

  bool check_object(const Node& node, const Json& value, const Json** found) {
    bool ok = true;
    auto failed = [&] {
      ok = false;
      return !collecting();
    };
    const size_t errors_before = collecting() ? errors_->size() : 0;
    size_t required_seen = 0;
    uint32_t listed_found = 0;  // bit i: property_list[i] is a member
    if (node.scan_members) {
      if (!check_members(node, value, required_seen, found) && failed()) return false;
    } else {
      for (size_t i = 0; i < node.property_list.size(); ++i) {
        const auto& [key, property] = node.property_list[i];
        const Json* found_member = member(value, key);
        if (found_member == nullptr) continue;
        listed_found |= 1u << i;
        required_seen += property.required;
        if (!check_child(*property.schema, *found_member, key) && failed()) return false;
      }
    }
    // Every required key that is also a property was counted on the way;
    // only a shortfall needs the search (its errors go first).
    if (required_seen < node.required.size()) {
      std::vector<SchemaError> missing;
      for (size_t i = 0; i < node.required.size(); ++i) {
        const std::string& key = node.required[i];
        const int listed = node.required_listed[i];
        if (listed >= 0 ? (listed_found >> listed) & 1 : member(value, key) != nullptr) continue;
        if (failed()) return false;
        missing.push_back(SchemaError{"required", path(), fill("{} is a required property", quoted(key))});
      }
      if (!missing.empty()) errors_->insert(errors_->begin() + errors_before, missing.begin(), missing.end());
    }
    // Named references, not structured bindings: clang 14 cannot capture
    // those in the messages' lambdas.
    for (const auto& dependency : node.dependent_required) {
      const std::string& key = dependency.first;
      if (!member(value, key)) continue;
      for (const std::string& other : dependency.second) {
        if (member(value, other)) continue;
        if (failed()) return false;
        fail("dependentRequired", [&] { return fill("{} is a dependency of {}", quoted(other), quoted(key)); });
      }
    }
    if (node.property_names) {
      for (const auto& name_and_value : members_of(value)) {
        const std::string& key = name_and_value.first;
        if (passes(*node.property_names, Json(key))) continue;
        if (failed()) return false;
        fail("propertyNames", [&] { return fill("{} is not a valid property name", quoted(key)); });
      }
    }
    if (node.min_properties && members_of(value).size() < *node.min_properties) {
      if (failed()) return false;
      fail("minProperties",
           [&] { return fill("{} has less than {}", to_compact(value), plural(*node.min_properties, "property")); });
    }
    if (node.max_properties && members_of(value).size() > *node.max_properties) {
      if (failed()) return false;
      fail("maxProperties",
           [&] { return fill("{} has more than {}", to_compact(value), plural(*node.max_properties, "property")); });
    }
    return ok;
  }

  bool check_array(const Node& node, const Json& value) {
    bool ok = true;
    auto failed = [&] {
      ok = false;
      return !collecting();
    };
    const auto& items = items_of(value);
    if (node.min_items && items.size() < *node.min_items) {
      if (failed()) return false;
      fail("minItems", [&] { return fill("{} has less than {}", to_compact(value), plural(*node.min_items, "item")); });
    }
    if (node.max_items && items.size() > *node.max_items) {
      if (failed()) return false;
      fail("maxItems", [&] { return fill("{} has more than {}", to_compact(value), plural(*node.max_items, "item")); });
    }
    if (node.unique_items && !all_unique(value)) {
      if (failed()) return false;
      fail("uniqueItems", [&] { return fill("{} has non-unique elements", to_compact(value)); });
    }
    for (const Json& item : items) prefetch_value(item);
    for (size_t i = 0; i < items.size(); ++i) {
      const Node* schema = i < node.prefix_items.size() ? node.prefix_items[i] : node.items;
      if (schema != nullptr && !check_child(*schema, items[i], i) && failed()) return false;
    }
    if (node.contains) {
      uint64_t matching = 0;
      for (const Json& item : items) matching += passes(*node.contains, item);
      if (matching < *node.min_contains) {
        if (failed()) return false;
        if (matching == 0) {
          fail("contains", [&] { return fill("None of {} are valid under the given schema", to_compact(value)); });
        } else {
          fail("minContains", [&] {
            return fill("{} has too few items matching the given schema (expected at least {})", to_compact(value),
                        *node.min_contains);
          });
        }
      }
      if (node.max_contains && matching > *node.max_contains) {
        if (failed()) return false;
        fail("maxContains", [&] {
          return fill("{} has too many items matching the given schema (expected at most {})", to_compact(value),
                      *node.max_contains);
        });
      }
    }
    return ok;
  }

  static bool all_unique(const Json& value) {
    const auto& list = items_of(value);
    bool all_texts = true;
    for (const Json& item : list) all_texts = all_texts && item.is_string();
    if (all_texts) return all_unique_texts(list);
    for (size_t i = 0; i < list.size(); ++i) {
      for (size_t j = i + 1; j < list.size(); ++j) {
        if (json_equal(list[i], list[j])) return false;
      }
    }
    return true;
  }

  static bool all_unique_texts(const Json::array_t& list) {
    const auto text = [&](size_t i) -> const std::string& { return text_of(list[i]); };
    if (list.size() > 16) {  // shorter lists compare faster than they hash
      std::unordered_set<std::string_view> seen;
      for (size_t i = 0; i < list.size(); ++i) {
        if (!seen.insert(text(i)).second) return false;
      }
      return true;
    }
    for (size_t i = 0; i < list.size(); ++i) {
      for (size_t j = i + 1; j < list.size(); ++j) {
        if (text(i) == text(j)) return false;
      }
    }
    return true;
  }

  bool check_applicators(const Node& node, const Json& value) {
    bool ok = true;
    auto failed = [&] {
      ok = false;
      return !collecting();
    };
    for (const Node* schema : node.all_of) {
      if (!check(*schema, value) && failed()) return false;
    }
    if (!node.any_of.empty()) {
      bool any = false;
      for (const Node* schema : node.any_of) {
        if (passes(*schema, value)) {
          any = true;
          break;
        }
      }
      if (!any) {
        if (failed()) return false;
        fail("anyOf", [&] {
          return fill("{} is not valid under any of the schemas listed in the 'anyOf' keyword", to_compact(value));
        });
      }
    }
    if (!node.one_of.empty()) {
      size_t valid = 0;
      for (const Node* schema : node.one_of) {
        valid += passes(*schema, value);
        if (valid > 1) break;
      }
      if (valid != 1) {
        if (failed()) return false;
        fail("oneOf", [&] {
          return fill(valid == 0 ? "{} is not valid under any of the schemas listed in the 'oneOf' keyword"
                                 : "{} is valid under more than one of the schemas listed in the 'oneOf' keyword",
                      to_compact(value));
        });
      }
    }
    if (node.not_schema && passes(*node.not_schema, value)) {
      if (failed()) return false;
      fail("not", [&] { return fill("{} is not allowed for {}", node.not_text, to_compact(value)); });
    }
    if (node.if_schema) {
      const Node* branch = passes(*node.if_schema, value) ? node.then_schema : node.else_schema;
      if (branch != nullptr && !check(*branch, value) && failed()) return false;
    }
    return ok;
  }

  SchemaErrors* errors_;
  const Segment* path_ = nullptr;
  MemberIndex index_;
  std::array<const Json*, 256> pool_;  // the indexes' space, as a stack
  size_t pool_used_ = 0;
  int depth_ = 0;
};

// A node that only refers elsewhere ({"$ref": ...} with annotations) adds a
// call per value and nothing else: point past it. A loop of such nodes is
// kept, so the depth limit still ends it.
bool is_pure_reference(const Node& node) {
  return node.kind == Node::Kind::Schema && node.ref != nullptr && node.types == 0 && !node.has_enum &&
         !node.const_value && !node.string_checks && !node.number_checks && !node.object_checks &&
         !node.array_checks && !node.applicators;
}

const Node* past_references(const Node* node) {
  const Node* at = node;
  for (int steps = 0; at != nullptr && is_pure_reference(*at); ++steps) {
    if (steps > MAX_DEPTH) return node;
    at = at->ref;
  }
  return at;
}

void skip_pure_references(std::deque<Node>& nodes) {
  auto skip = [](const Node*& pointer) { pointer = past_references(pointer); };
  auto skip_all = [&](std::vector<const Node*>& pointers) {
    for (const Node*& pointer : pointers) skip(pointer);
  };
  for (Node& node : nodes) {
    skip(node.ref);
    for (auto& [key, property] : node.properties.entries()) skip(property.schema);
    for (auto& [key, property] : node.property_list) skip(property.schema);
    for (auto& [pattern, schema] : node.pattern_properties) skip(schema);
    skip(node.additional_properties);
    skip(node.property_names);
    skip_all(node.prefix_items);
    skip(node.items);
    skip(node.contains);
    skip_all(node.all_of);
    skip_all(node.any_of);
    skip_all(node.one_of);
    skip(node.not_schema);
    skip(node.if_schema);
    skip(node.then_schema);
    skip(node.else_schema);
  }
}

}  // namespace

// ---------------------------------------------------------------------------

Result<JsonSchema> JsonSchema::compile(const Json& document) {
  auto compiled = std::make_shared<Compiled>();
  compiled->document = document;
  Compiler compiler(compiled->document, compiled->nodes);
  auto root = compiler.at("");
  if (!root) return std::move(root).error();
  skip_pure_references(compiled->nodes);
  compiled->root = past_references(*root);
  return JsonSchema(std::move(compiled));
}

SchemaErrors JsonSchema::validate(const Json& instance) const {
  SchemaErrors errors;
  Validator(&errors).check(*compiled_->root, instance);
  return errors;
}

bool JsonSchema::is_valid(const Json& instance) const { return Validator(nullptr).check(*compiled_->root, instance); }

}  // namespace lf
