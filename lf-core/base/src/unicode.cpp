/*
 * Decodes, measures, cuts, trims and case-maps UTF-8 text with ICU. next_char is the shared step:
 * counting, cutting, trimming the front and the lossy copy move a byte position through it, and it
 * advances by at least one byte, so those loops end. ICU takes positions and lengths as int32_t,
 * so a text has to stay below 2 GiB.
 */
#include "lf/base/unicode.h"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <memory>

namespace lf {

namespace {

struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

using CaseMap = std::unique_ptr<UCaseMap, CaseMapCloser>;

// Root locale: no language-specific mappings, as a user's text can be in any.
CaseMap open_case_map() {
  UErrorCode status = U_ZERO_ERROR;
  return CaseMap(ucasemap_open("", 0, &status));
}

template <class Mapper>
std::string map_case(std::string_view text, Mapper mapper) {
  // Opened at a thread's first use and kept, which spares opening a case map on each call.
  thread_local CaseMap map = open_case_map();
  // Mapping can lengthen a text, so the first buffer has spare room: "straße" has 7 bytes and gets
  // 7 + 3 + 4 = 14.
  std::string out(text.size() + text.size() / 2 + 4, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = mapper(map.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                            static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow ICU returns the length it needs, so the second attempt fits. Other failures
      // hand the text back unmapped.
      out.assign(static_cast<size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::string(text);
    out.resize(static_cast<size_t>(length));
    return out;
  }
  return std::string(text);
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  int32_t i = 0;
  const auto length = static_cast<int32_t>(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  while (i < length) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    // U8_NEXT gives a negative value for ill-formed bytes, which include encoded surrogates and
    // overlong forms.
    if (c < 0) return false;
  }
  return true;
}

// `pos` must be less than text.size(), because U8_NEXT reads the first byte without checking the
// bound.
char32_t next_char(std::string_view text, size_t& pos) {
  auto i = static_cast<int32_t>(pos);
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
  pos = static_cast<size_t>(i);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

void append_utf8(std::string& out, char32_t c) {
  uint8_t buffer[U8_MAX_LENGTH];
  int32_t length = 0;
  UBool error = false;
  U8_APPEND(buffer, length, U8_MAX_LENGTH, static_cast<UChar32>(c), error);
  // A surrogate or a value above U+10FFFF has no UTF-8 form and appends nothing.
  if (error) return;
  out.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(length));
}

size_t char_count(std::string_view text) {
  size_t count = 0;
  for (size_t pos = 0; pos < text.size(); ++count) next_char(text, pos);
  return count;
}

// The cut falls between decoded characters, and the result is a view of the same bytes.
std::string_view cut_chars(std::string_view text, size_t max_chars) {
  size_t pos = 0;
  for (size_t n = 0; n < max_chars && pos < text.size(); ++n) next_char(text, pos);
  return text.substr(0, pos);
}

std::string to_lower(std::string_view text) { return map_case(text, ucasemap_utf8ToLower); }
std::string to_upper(std::string_view text) { return map_case(text, ucasemap_utf8ToUpper); }

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }
bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }
// Wider than decimal digits: "½" counts too.
bool is_numeric(char32_t c) {
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}
bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }
bool is_uppercase(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE); }

std::string_view trim_space(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t next = start;
    if (!is_white_space(next_char(text, next))) break;
    start = next;
  }
  size_t end = text.size();
  // Steps back one character at a time, with `start` as the lower bound. Ill-formed bytes end the
  // trim at either side, since U+FFFD is not white space. If the first loop used up the whole
  // text, this one does not run and the result is empty.
  while (end > start) {
    auto i = static_cast<int32_t>(end);
    UChar32 c;
    U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(start), i, c);
    if (c < 0 || !is_white_space(static_cast<char32_t>(c))) break;
    end = static_cast<size_t>(i);
  }
  return text.substr(start, end - start);
}

std::string lossy_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);  // nearly always
  std::string out;
  out.reserve(text.size());
  // Each U+FFFD takes three bytes, so the result can outgrow the reserve.
  for (size_t pos = 0; pos < text.size();) append_utf8(out, next_char(text, pos));
  return out;
}

}  // namespace lf
