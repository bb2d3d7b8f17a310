// The rules of format version 1 that look at values, at other rows and
// sections, at the set's files and, for a part of an export, at the other
// parts: the second half of reading a set, after a reader has checked its
// shape. validate_set changes nothing and never fails; every finding is a
// SetProblem, in the order the rules run.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "lf/sets/import_set.h"

namespace lf {

// A bundle item's (source, source_id) pair, also a product's.
using ItemPair = std::pair<std::string, std::string>;

struct ItemPairHash {
  size_t operator()(const ItemPair& pair) const;
};

using ItemPairSet = std::unordered_set<ItemPair, ItemPairHash>;

// Where an item lies in another part of the same export.
struct PartItemPlace {
  std::string section;   // "resources" or "bundles"
  std::string relation;  // "earlier" or "later", against the part under examination
  std::string part;      // that part's name, as messages show it

  friend bool operator==(const PartItemPlace&, const PartItemPlace&) = default;
};

// The items of the other parts of an export; empty for a folder set.
using OtherParts = std::unordered_map<ItemPair, PartItemPlace, ItemPairHash>;

// Every rule over `set`. `uploaded_ids` are source_ids that count as present
// for bundle items without being rows of any part.
std::vector<SetProblem> validate_set(const ImportSet& set, const std::unordered_set<std::string>& uploaded_ids,
                                     const OtherParts& other_parts);

// Appends "required value is empty" for each of `names` absent from the
// row, unless `problems` already holds one for that row, file and field.
void require_fields(const SetRow& row, const std::string& file, std::initializer_list<std::string_view> names,
                    std::vector<SetProblem>& problems);

// Checks the row's file paths and previews: relative, under "images/" or
// "files/", and present in the set's FileSource. At most one problem a path.
void check_file_refs(const ImportSet& set, const SetRow& row, const std::string& file,
                     std::vector<SetProblem>& problems);

// A relative path without ".." or "\" ending in .png, .jpg, .jpeg or .webp
// (any case) after at least one character.
bool is_picture_path(std::string_view path);

// A review date (year-month-day, optionally a time with a zone) that names a
// real calendar day.
bool is_real_date(std::string_view text);

// The source_id texts of a section's rows.
std::unordered_set<std::string> section_ids(const ImportSet& set, std::string_view section);

// The (source, source_id) pairs of a section's rows; a row without a
// source_id text gives an empty source_id.
ItemPairSet section_keys(const ImportSet& set, std::string_view section);

}  // namespace lf
