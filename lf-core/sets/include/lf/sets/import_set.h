// The in-memory model of one import set of format version 1: five named
// sections of rows whose values are JSON under the format's keys, the labels
// that name each section's source in problems, and the set's FileSource.
// Readers fill a set once; it is read-only afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lf/base/json.h"
#include "lf/sets/files.h"

namespace lf {

// The five sections in reading order (maps list them in byte order instead).
inline constexpr std::array<std::string_view, 5> SECTION_ORDER = {"stores", "resources", "reviews", "bundles",
                                                                   "q-and-a"};

struct SetRow {
  std::string section;  // "resources", "stores" ... (not the file label)
  Json values = Json::object();
  uint64_t row = 0;  // counted from 1 among the data rows
};

// One finding in a set. A row of 0 is a CSV file's header row; no row means
// the whole file.
struct SetProblem {
  SetProblem(std::string file, std::optional<uint64_t> row, std::string field, std::string message)
      : row(row), file(std::move(file)), field(std::move(field)), message(std::move(message)) {}

  std::optional<uint64_t> row;
  std::string file;
  std::string field;
  std::string message;

  // "{file} row {row} [{field}]: {message}" or "{file} [{field}]: {message}".
  std::string to_string() const;

  friend bool operator==(const SetProblem&, const SetProblem&) = default;
};

struct ImportSet {
  // An empty set for `folder`: five empty sections, default labels, a Folder
  // source on the same folder.
  ImportSet(std::filesystem::path folder, bool from_json);

  std::filesystem::path folder;
  FileSource source;
  std::map<std::string, std::vector<SetRow>> sections;
  bool from_json = false;
  std::map<std::string, std::string> labels;
  std::string part_name;
  std::vector<std::string> notes;

  std::vector<SetRow>& rows(std::string_view section);
  const std::vector<SetRow>& rows(std::string_view section) const;
};

// How a field's value is read and held, decided by its key alone.
enum class FieldKind {
  Text,
  TextList,
  YesNo,
  WholeNumber,
  Pages,
  NameValues,
  BundleItems,
  IncludedFiles,
  Reply,
};

FieldKind field_kind(std::string_view key);

// The format's column list of a section, in format order.
std::vector<std::string> format_columns(std::string_view section);

// The default file label of a section ("resources" -> "resources.csv").
std::string default_label(std::string_view section);

}  // namespace lf
