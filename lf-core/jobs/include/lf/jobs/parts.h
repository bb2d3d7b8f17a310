// The numbered parts of one Shelfpack export (ZIP files or extracted folders
// named "<export>-part-<number>"): finding them, reading each part's set
// with strict ZIP entry checks, and the checks across parts (bundles whose
// items lie in other parts, items two parts both carry). Only reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lf/base/pattern.h"
#include "lf/jobs/upload_job.h"
#include "lf/sets/validate.h"

namespace lf {

inline constexpr std::string_view PART_NAME_PATTERN = "^(?P<export>.+)-part-(?P<number>[0-9]+)$";

// The compiled part-name pattern, made once on first use.
const Pattern& part_name_pattern();

struct PartName {
  std::string export_name;
  uint32_t number = 0;
};

// The export and number a candidate name gives, or none when it does not
// match or its number does not fit in 32 bits.
std::optional<PartName> parse_part_name(std::string_view candidate);

// Why a folder's parts cannot be opened; no part was read when one is given.
struct NoParts {};
struct MoreThanOneExport {
  std::vector<std::string> exports;  // ascending by bytes
};
struct RepeatedNumber {
  uint32_t number = 0;
  std::vector<std::string> names;  // display names ("x-part-01.zip", "x-part-01/")
};
struct NumberedZero {
  std::string name;
};
// The missing numbers as runs of consecutive numbers, ascending: a part
// numbered in the billions gives one run, not a list of billions.
struct NumberRun {
  uint32_t first = 0;
  uint32_t last = 0;
};
struct MissingNumbers {
  std::vector<NumberRun> runs;
};
using PartsError = std::variant<NoParts, MoreThanOneExport, RepeatedNumber, NumberedZero, MissingNumbers>;

struct ExportParts {
  std::vector<JobPart> parts;  // ascending number, progress_path left empty
  std::vector<std::string> notes;
};

std::variant<ExportParts, PartsError> read_export_parts(const std::filesystem::path& folder);

// Where the items of the other parts lie, for the part at `index`.
OtherParts find_item_part(const std::vector<JobPart>& parts, size_t index);

// Leaves out or trims bundles whose items are not all in the export (and the
// reviews and questions of bundles left out); answers the notes to show.
std::vector<std::string> resolve_part_bundles(std::vector<JobPart>& parts);

}  // namespace lf
