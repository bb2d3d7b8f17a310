/*
 * Compiles regular expressions with PCRE2 and runs them over UTF-8 text. Compiling reports a bad
 * source as an error, tries to add JIT code and reads the group names once, so that each later
 * Match can be asked by name. matches only answers yes or no and can take a faster path; find and
 * find_all turn PCRE2's offsets into Match objects through match_of.
 */
#include "lf/base/pattern.h"

#include <cstring>

// Has to stand before the header: it makes the plain names, such as pcre2_compile, mean the 8-bit
// library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "lf/base/text.h"

namespace lf {

struct Pattern::Code {
  pcre2_code* code = nullptr;
  bool jit = false;
  std::vector<std::pair<std::string, size_t>> names;
  ~Code() { pcre2_code_free(code); }
};

namespace {

// Tests the top bit of eight bytes at once, then takes the last seven or fewer singly.
bool is_ascii(std::string_view text) {
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    // memcpy may read from any address, while a cast pointer could be misaligned.
    std::memcpy(&word, text.data() + i, 8);
    if (word & 0x8080808080808080ull) return false;
  }
  for (; i < text.size(); ++i) {
    if (text[i] & 0x80) return false;
  }
  return true;
}

struct MatchDataFree {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

std::vector<std::pair<std::string, size_t>> group_names(pcre2_code* code) {
  uint32_t count = 0;
  uint32_t entry_size = 0;
  PCRE2_SPTR table = nullptr;
  pcre2_pattern_info(code, PCRE2_INFO_NAMECOUNT, &count);
  pcre2_pattern_info(code, PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
  pcre2_pattern_info(code, PCRE2_INFO_NAMETABLE, &table);
  std::vector<std::pair<std::string, size_t>> names;
  for (uint32_t i = 0; i < count; ++i) {
    // An entry is the group number in two bytes, high byte first, then the name ending in a zero
    // byte. Bytes 0 and 2 followed by "number" give {"number", 2}.
    PCRE2_SPTR entry = table + i * entry_size;
    size_t number = (static_cast<size_t>(entry[0]) << 8) | entry[1];
    names.emplace_back(reinterpret_cast<const char*>(entry + 2), number);
  }
  return names;
}

using MatchData = std::unique_ptr<pcre2_match_data, MatchDataFree>;

Match match_of(const MatchData& data, std::string_view subject, const std::vector<std::pair<std::string, size_t>>& names) {
  const PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(data.get());
  // The callers' blocks are made from the pattern, so this is the number of its groups plus one
  // for the whole match. Groups that took no part still get an entry, which keeps each index equal
  // to the group number.
  const uint32_t pairs = pcre2_get_ovector_count(data.get());
  Match match;
  match.names = names;
  for (uint32_t i = 0; i < pairs; ++i) {
    if (offsets[2 * i] == PCRE2_UNSET) {
      match.groups.emplace_back(std::nullopt);
    } else {
      match.groups.emplace_back(subject.substr(offsets[2 * i], offsets[2 * i + 1] - offsets[2 * i]));
    }
  }
  return match;
}

}  // namespace

// An unknown name and a group that took no part in the match both give nullopt.
std::optional<std::string_view> Match::group(std::string_view name) const {
  for (const auto& [group_name, number] : names) {
    if (group_name == name && number < groups.size()) return groups[number];
  }
  return std::nullopt;
}

// PCRE2_UCP makes \w, \d, \s and \b follow Unicode properties; without it they know only ASCII
// characters.
Result<Pattern> Pattern::compile(std::string_view source, uint32_t extra_options) {
  return compile_ascii_classes(source, PCRE2_UCP | extra_options);
}

Result<Pattern> Pattern::compile_ascii_classes(std::string_view source, uint32_t extra_options) {
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  // PCRE2_DOLLAR_ENDONLY holds `$` to the very end of the subject. Without it "^[a-z]+$" would
  // also accept "abc\n".
  const uint32_t options = PCRE2_UTF | PCRE2_DOLLAR_ENDONLY | extra_options;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), options,
                                   &error_code, &error_offset, nullptr);
  if (code == nullptr) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(error_code, buffer, sizeof buffer);
    return Error(ErrorKind::InvalidInput,
                 fill("invalid pattern at offset {}: {}", error_offset, reinterpret_cast<const char*>(buffer)));
  }
  // Best effort; the interpreter is the fallback.
  const bool jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
  auto compiled = std::make_shared<Code>();
  compiled->code = code;
  compiled->jit = jit;
  compiled->names = group_names(code);
  return Pattern(std::move(compiled), std::string(source));
}

// Success is tested as >= 0 because PCRE2 returns 0 for a match whose groups do not fit the block,
// which happens here whenever a pattern with groups matches.
bool Pattern::matches(std::string_view subject) const {
  // A yes/no test needs only the whole match's offsets, so one small block
  // per thread serves every pattern and spares an allocation per test.
  thread_local std::unique_ptr<pcre2_match_data, MatchDataFree> data(pcre2_match_data_create(1, nullptr));
  const auto* text = reinterpret_cast<PCRE2_SPTR>(subject.data());
  // ASCII is valid UTF-8, so PCRE2's check of the subject can be spared, and
  // with it the checks in front of the JIT-compiled code.
  if (code_->jit && is_ascii(subject)) return pcre2_jit_match(code_->code, text, subject.size(), 0, 0, data.get(), nullptr) >= 0;
  // This call checks the subject first; invalid UTF-8 gives a negative code and so counts as no
  // match.
  return pcre2_match(code_->code, text, subject.size(), 0, 0, data.get(), nullptr) >= 0;
}

std::optional<Match> Pattern::find(std::string_view subject, size_t start) const {
  MatchData data(pcre2_match_data_create_from_pattern(code_->code, nullptr));
  // `start` is a byte offset. The whole subject is passed, so lookbehinds and \b still see what
  // precedes it, and `^` does not match merely because the search begins there.
  int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start, 0,
                       data.get(), nullptr);
  if (rc < 0) return std::nullopt;
  return match_of(data, subject, code_->names);
}

std::vector<Match> Pattern::find_all(std::string_view subject) const {
  MatchData data(pcre2_match_data_create_from_pattern(code_->code, nullptr));
  const auto* text = reinterpret_cast<PCRE2_SPTR>(subject.data());
  std::vector<Match> found;
  size_t start = 0;
  uint32_t options = 0;  // the first search checks the whole subject
  // `<=` lets a pattern match empty at the very end. With "x*" on "aéxx" (5 bytes) the starts are
  // 0, 1, 3 and 5: empty, empty, "xx", empty.
  while (start <= subject.size()) {
    if (pcre2_match(code_->code, text, subject.size(), start, options, data.get(), nullptr) < 0) break;
    // Skipping the check is allowed because the first search passed it and `start` always falls on
    // the start of a character or the end.
    options = PCRE2_NO_UTF_CHECK;
    found.push_back(match_of(data, subject, code_->names));
    const PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(data.get());
    size_t end = offsets[1];
    if (end == offsets[0]) {
      // An empty match: go on after the next character.
      if (end == subject.size()) break;
      ++end;
      while (end < subject.size() && (static_cast<unsigned char>(subject[end]) & 0xC0) == 0x80) ++end;
    }
    start = end;
  }
  return found;
}

}  // namespace lf
