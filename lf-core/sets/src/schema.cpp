/*
 * Compiles the embedded import schema once and turns schema errors into problems that name a file,
 * a row and a field. schema_error_place takes one error off the front of the caller's list, splits
 * its instance path with pointer_segments and reads the second segment as a row through row_of.
 * Since each call shortens the list by one, a caller can repeat it until it returns nullopt.
 */
#include "lf/sets/schema.h"

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "lf/base/unicode.h"

namespace lf {

namespace {

constexpr size_t MESSAGE_CHARS = 300;

[[noreturn]] void stop(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

JsonSchema compile_embedded() {
  const Json document = Json::parse(import_schema_text(), nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) stop("schema is JSON");
  auto schema = JsonSchema::compile(document);
  if (!schema) stop("schema compiles");
  return std::move(schema).value();
}

// The pointer's segments with "~1" and then "~0" undone (RFC 6901 order).
std::vector<std::string> pointer_segments(std::string_view pointer) {
  std::vector<std::string> segments;
  if (pointer.empty()) return segments;
  size_t start = 1;  // past the leading "/"
  while (true) {
    const size_t end = pointer.find('/', start);
    std::string segment(pointer.substr(start, end == std::string_view::npos ? end : end - start));
    // The search resumes after the character just written. "~01" has no "~1" in it, so it leaves
    // this loop unchanged and becomes "~1" below, not "/".
    for (size_t at = segment.find("~1"); at != std::string::npos; at = segment.find("~1", at + 1)) {
      segment.replace(at, 2, "/");
    }
    for (size_t at = segment.find("~0"); at != std::string::npos; at = segment.find("~0", at + 1)) {
      segment.replace(at, 2, "~");
    }
    segments.push_back(std::move(segment));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return segments;
}

// An index segment as a row counted from 1: decimal digits with an optional
// leading "+", nothing that overflows.
std::optional<uint64_t> row_of(std::string_view segment) {
  if (!segment.empty() && segment[0] == '+') segment.remove_prefix(1);
  if (segment.empty()) return std::nullopt;
  uint64_t index = 0;
  constexpr uint64_t MAX = std::numeric_limits<uint64_t>::max();
  for (char c : segment) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, because unsigned arithmetic would wrap silently and give a small,
    // wrong row.
    if (index > (MAX - digit) / 10) return std::nullopt;
    index = index * 10 + digit;
  }
  // The largest value fits in index, but adding 1 would wrap it to row 0.
  if (index == MAX) return std::nullopt;
  return index + 1;
}

}  // namespace

const JsonSchema& ImportSchema::get() const {
  // Compiled on the first call and kept until the program ends; a schema that does not parse or
  // compile aborts the process.
  static const JsonSchema schema = compile_embedded();
  return schema;
}

std::optional<SetProblem> schema_error_place(SchemaErrors& errors, std::string_view file_label) {
  if (errors.empty()) return std::nullopt;
  const SchemaError error = std::move(errors.front());
  errors.pop_front();
  const std::vector<std::string> segments = pointer_segments(error.instance_path);
  std::optional<uint64_t> row;
  std::string field;
  if (segments.empty()) {
    field = "(document)";
  } else if (segments.size() == 1) {
    field = segments[0];
  } else {
    // "/resources/4/title" gives row 5 and field "title"; "/resources/4" gives row 5 and field
    // "4". A second segment that is no number leaves the row empty.
    row = row_of(segments[1]);
    field = segments.size() >= 3 ? segments[2] : segments[1];
  }
  return SetProblem(std::string(file_label), row, std::move(field),
                    std::string(cut_chars(error.message, MESSAGE_CHARS)));
}

}  // namespace lf
