/*
 * Compiles field patterns on first use, ranks and sorts grade codes by their place in a fixed
 * list, and pulls strings out of loosely shaped JSON. The JSON helpers answer a missing key or a
 * wrong type with an empty result, not an error, so callers can't tell absent from malformed.
 * item_key builds on name_values_source to give a row its key.
 */
#include "lf/sets/vocabulary.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "lf/base/unicode.h"

namespace lf {

const Pattern& FieldPattern::get() const {
  // Concurrent first callers wait here for a single compile, so pattern_ is set before any of them
  // dereferences it.
  std::call_once(once_, [this] {
    auto compiled = Pattern::compile(source_);
    if (!compiled) {
      std::fprintf(stderr, "field pattern %.*s: %s\n", static_cast<int>(source_.size()), source_.data(),
                   compiled.error().message().c_str());
      std::abort();
    }
    pattern_.emplace(std::move(compiled).value());
  });
  return *pattern_;
}

int grade_rank(std::string_view code) {
  auto it = std::find(GRADE_CODES.begin(), GRADE_CODES.end(), code);
  if (it == GRADE_CODES.end()) return UNKNOWN_GRADE_RANK;
  return static_cast<int>(it - GRADE_CODES.begin());
}

void sort_grades(std::vector<std::string>& codes) {
  // Codes not in GRADE_CODES all share one rank, so only a stable sort keeps them in their input
  // order.
  std::stable_sort(codes.begin(), codes.end(),
                   [](const std::string& a, const std::string& b) { return grade_rank(a) < grade_rank(b); });
}

std::string section_label(const std::map<std::string, std::string>& labels, std::string_view section) {
  auto it = labels.find(std::string(section));
  if (it == labels.end()) return std::string(section);
  return it->second;
}

std::vector<std::string> strings_in(const Json* list) {
  std::vector<std::string> texts;
  if (list == nullptr || !list->is_array()) return texts;
  for (const Json& item : *list) {
    // Other items are dropped, so positions in the result may not match the list's.
    if (item.is_string()) texts.push_back(item.get<std::string>());
  }
  return texts;
}

std::vector<std::string> strings_in(const Json& list) { return strings_in(&list); }

std::vector<std::string> string_list(const Json& object, std::string_view key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  if (it == object.end()) return {};
  return strings_in(&*it);
}

std::string name_values_source(const Json& row) {
  if (!row.is_object()) return {};
  auto pairs = row.find("name_values");
  if (pairs == row.end() || !pairs->is_array()) return {};
  for (const Json& pair : *pairs) {
    if (!pair.is_object()) continue;
    auto name = pair.find("name");
    auto value = pair.find("value");
    if (name == pair.end() || !name->is_string() || name->get_ref<const std::string&>() != "source") continue;
    if (value == pair.end() || !value->is_string()) continue;
    const auto& text = value->get_ref<const std::string&>();
    // A blank source doesn't end the search: a later pair may still supply one. The text is
    // returned untrimmed.
    if (trim_space(text).empty()) continue;
    return text;
  }
  return {};
}

std::string item_key(const Json& row) {
  std::string key = name_values_source(row);
  // Added even when either side is empty: source "a" with id "7" gives "a\n7", and with a null or
  // absent id "a\n".
  key += '\n';
  if (!row.is_object()) return key;
  auto id = row.find("source_id");
  if (id == row.end() || id->is_null()) return key;
  if (id->is_string()) {
    key += id->get_ref<const std::string&>();
  } else {
    key += to_compact(*id);
  }
  return key;
}

}  // namespace lf
