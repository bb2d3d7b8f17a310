// Regular expressions of the ECMA-262 dialect (JSON Schema's) on PCRE2: the
// pattern is rewritten where the two dialects differ and compiled without
// UCP, so \d, \w and \b stay ASCII as in ECMA-262.
#pragma once

#include <string>
#include <string_view>

#include "lf/base/pattern.h"
#include "lf/base/result.h"

namespace lf {

// The pattern in PCRE2's syntax: \s and \S take ECMA-262's white space and
// line terminators, "." stops at every line terminator, \u escapes
// (surrogate pairs included) become code points, long Unicode property
// names become short ones, and [] and [^] keep their ECMA-262 meaning.
std::string ecma_to_pcre2(std::string_view pattern);

Result<Pattern> compile_ecma_pattern(std::string_view pattern);

}  // namespace lf
