// A regular expression compiled once with PCRE2 (UTF, UCP, DOLLAR_ENDONLY:
// "^...$" refuses a trailing line feed). A compiled pattern is read-only and
// may be shared by any number of threads; each match uses its own match data.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lf/base/result.h"

namespace lf {

// Where one match landed: the whole match and each numbered group
// (an unset group is std::nullopt).
struct Match {
  std::vector<std::optional<std::string_view>> groups;  // groups[0] is the whole match
  std::vector<std::pair<std::string, size_t>> names;    // group name -> number

  std::optional<std::string_view> group(std::string_view name) const;
};

class Pattern {
 public:
  // Compiles `source`; `extra_options` adds PCRE2 options (for example
  // PCRE2_CASELESS). The error text names the offset and PCRE2's reason.
  static Result<Pattern> compile(std::string_view source, uint32_t extra_options = 0);

  // As compile, but without UCP: \d, \w and \b stay ASCII (as in
  // ECMA-262) while "." and \p{...} still work on code points.
  static Result<Pattern> compile_ascii_classes(std::string_view source, uint32_t extra_options = 0);

  // True when the pattern matches somewhere in `subject` (anchor it with
  // ^ and $ for a whole-text test).
  bool matches(std::string_view subject) const;

  // The first match at or after byte `start`, with its groups.
  std::optional<Match> find(std::string_view subject, size_t start = 0) const;

  // Every match in `subject` in order, each search starting where the last
  // match ended. The subject is checked for valid UTF-8 once (invalid text
  // has no matches), not again at every match, so the walk stays linear.
  std::vector<Match> find_all(std::string_view subject) const;

  const std::string& source() const { return source_; }

 private:
  struct Code;
  Pattern(std::shared_ptr<const Code> code, std::string source)
      : code_(std::move(code)), source_(std::move(source)) {}

  std::shared_ptr<const Code> code_;
  std::string source_;
};

}  // namespace lf
