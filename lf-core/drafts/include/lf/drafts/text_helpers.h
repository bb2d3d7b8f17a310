// Small text helpers of the drafts: keys made of names and titles, and plain
// text made safe for the "<p>{}</p>" descriptions. Each answers a value for
// every input, invalid UTF-8 included.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lf {

inline constexpr size_t MAX_SLUG_CHARS = 100;

// "&" to "&amp;", "<" to "&lt;", ">" to "&gt;"; quotes, apostrophes and line
// breaks stay as they are.
std::string html_escape(std::string_view text);

// A lower-case, hyphenated key: the text lower-cased (full Unicode mapping),
// every run of characters other than "a"-"z" and "0"-"9" made one "-", no
// "-" at either end, at most MAX_SLUG_CHARS characters. May be empty; each
// caller picks its own word for that.
std::string slug(std::string_view text);

// `text` without "-" at either end.
std::string_view trim_dashes(std::string_view text);

}  // namespace lf
