// The vocabulary every reader of format version 1 shares: the subject names,
// the grade codes and their order, the compiled field patterns, and small
// helpers that read common values out of a row's JSON object.
#pragma once

#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lf/base/json.h"
#include "lf/base/pattern.h"

namespace lf {

// In the order the subject list is shown and the schema enumerates them.
inline constexpr std::array<std::string_view, 31> SUBJECT_NAMES = {
    "Math",
    "English Language Arts",
    "Reading & Literacy",
    "Science",
    "Social Studies",
    "History",
    "Art",
    "Music",
    "Drama & Stage Arts",
    "Dance",
    "Physical Education",
    "Health & Wellness",
    "World Languages",
    "English Language Learners (ELL/ESL)",
    "Special Education",
    "Early Childhood",
    "Social-Emotional Learning",
    "Character Education",
    "Bible & Religious Studies",
    "Homeschool",
    "Adult Education",
    "Career Education",
    "Technical Education",
    "Business Education",
    "Technology & Computer Science",
    "Thinking & Study Skills",
    "Test Prep",
    "School Counseling",
    "Classroom Management",
    "Teacher Tools",
    "Holidays & Seasonal",
};

// A code's rank is its position here.
inline constexpr std::array<std::string_view, 22> GRADE_CODES = {
    "PREK", "K",  "1",  "2",       "3",             "4",             "5",      "6",     "7",          "8",     "9",
    "10",   "11", "12", "COLLEGE", "UNDERGRADUATE", "POST_GRADUATE", "HIGHER", "ADULT", "HOMESCHOOL", "STAFF",
    "NOT_SPECIFIC"};

// The rank of an unrecognised grade code.
inline constexpr int UNKNOWN_GRADE_RANK = 99;

// An anchored field pattern, compiled on its first use by whichever thread
// gets there first (others wait) and shared read-only from then on. The
// source must be valid: a constant that fails to compile aborts.
class FieldPattern {
 public:
  constexpr explicit FieldPattern(std::string_view source) : source_(source) {}
  FieldPattern(const FieldPattern&) = delete;
  FieldPattern& operator=(const FieldPattern&) = delete;

  const Pattern& get() const;
  bool matches(std::string_view value) const { return get().matches(value); }
  std::optional<Match> find(std::string_view value) const { return get().find(value); }
  std::string_view source() const { return source_; }

 private:
  std::string_view source_;
  mutable std::once_flag once_;
  mutable std::optional<Pattern> pattern_;
};

// One item of a "bundle_items" cell: group 1 the source name (the last
// ";source_id=" ends it), group 2 the source_id.
inline const FieldPattern BUNDLE_ITEM_PATTERN{"^source=(.+);source_id=([A-Za-z0-9._:-]{1,128})$"};
inline const FieldPattern HTTP_URL_PATTERN{R"(^https?://\S+$)"};
// A review date, optionally with a time and zone; whether the day exists is
// checked apart.
inline const FieldPattern REVIEW_DATE_PATTERN{
    "^[0-9]{4}-(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01])"
    "(T([01][0-9]|2[0-3]):[0-5][0-9](:[0-5][0-9](\\.[0-9]{1,9})?)?(Z|[+-]([01][0-9]|2[0-3]):[0-5][0-9]))?$"};
inline const FieldPattern REVIEW_SOURCE_ID_PATTERN{"^[A-Za-z0-9._:-]{1,120}$"};
inline const FieldPattern SHA512_HEX_PATTERN{"^[a-f0-9]{128}$"};
inline const FieldPattern STANDARD_PATTERN{"^[A-Za-z0-9][A-Za-z0-9._-]{0,31};[A-Za-z0-9][A-Za-z0-9._-]{0,63}$"};
inline const FieldPattern SOURCE_ID_PATTERN{"^[A-Za-z0-9._:-]{1,128}$"};
inline const FieldPattern STORE_KEY_PATTERN{"^[a-z0-9](?:[a-z0-9-]{0,62}[a-z0-9])?$"};

// 0 ("PREK") to 21 ("NOT_SPECIFIC"), compared byte for byte; any other text
// UNKNOWN_GRADE_RANK.
int grade_rank(std::string_view code);

// Stable sort by grade_rank: unrecognised codes go last in their order.
void sort_grades(std::vector<std::string>& codes);

// The section's file label from the set's label map, or the section name
// itself when the map has no entry.
std::string section_label(const std::map<std::string, std::string>& labels, std::string_view section);

// The texts of the list under `key` in `object`, other items skipped; empty
// when the key is absent or holds no list.
std::vector<std::string> string_list(const Json& object, std::string_view key);

// The texts among a list's items; no list (null or not a list) gives none.
std::vector<std::string> strings_in(const Json* list);
std::vector<std::string> strings_in(const Json& list);

// The value of the first "name_values" pair named exactly "source" whose
// value is a non-blank text, as written; the empty text when there is none.
std::string name_values_source(const Json& row);

// The progress key of a resources or bundles row and of a bundle item: the
// source name, a line feed, the source_id (a text as is, null or absent as
// empty, anything else as compact JSON).
std::string item_key(const Json& row);

}  // namespace lf
