// UTF-8 and Unicode helpers on ICU. Lengths in the import format count
// characters (code points), never bytes; case mapping is Unicode's full
// mapping ("ß" upper-cases to "SS"); white space is Unicode's White_Space.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lf {

bool is_valid_utf8(std::string_view text);

// Number of code points; invalid bytes count one each.
size_t char_count(std::string_view text);

// The first `max_chars` code points of `text` (all of it when shorter).
std::string_view cut_chars(std::string_view text, size_t max_chars);

std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// `text` without leading and trailing White_Space characters.
std::string_view trim_space(std::string_view text);

bool is_white_space(char32_t c);
bool is_alphabetic(char32_t c);
bool is_numeric(char32_t c);  // any Numeric_Type, like Rust's char::is_numeric
bool is_alphanumeric(char32_t c);
bool is_uppercase(char32_t c);  // Unicode's Uppercase property

// Decodes the code point at `pos` and advances `pos`; an invalid byte
// yields U+FFFD and advances by one.
char32_t next_char(std::string_view text, size_t& pos);

// Appends the UTF-8 form of `c` to `out`.
void append_utf8(std::string& out, char32_t c);

// `text` with every byte that is not part of valid UTF-8 replaced by U+FFFD
// (file names, which the system does not promise to be UTF-8).
std::string lossy_utf8(std::string_view text);

}  // namespace lf
