/*
 * Rewrites an ECMA-262 regular expression into PCRE2 syntax and compiles the result. ecma_to_pcre2
 * scans the text once from left to right, replacing the constructs the two dialects read
 * differently and copying the rest. Its only state besides the position is whether it stands
 * inside a character class, because whitespace escapes, dots and brackets are treated differently
 * there. The translation has no error result: malformed escapes stay in the output, so a refusal
 * can only come from the compile step.
 */
#include "lf/sets/ecma_pattern.h"

#include <optional>
#include <unordered_map>

#include "lf/base/text.h"

namespace lf {

namespace {

// ECMA-262's WhiteSpace and LineTerminator, as the body of a class.
constexpr std::string_view ECMA_SPACE =
    "\\t\\n\\x0B\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}";

// A name missing from the table comes back as the same view, so the caller's text must outlive the
// result.
std::string_view short_property(std::string_view name) {
  static const std::unordered_map<std::string_view, std::string_view> NAMES = {
      {"Letter", "L"},
      {"Cased_Letter", "L&"},
      {"Uppercase_Letter", "Lu"},
      {"Lowercase_Letter", "Ll"},
      {"Titlecase_Letter", "Lt"},
      {"Modifier_Letter", "Lm"},
      {"Other_Letter", "Lo"},
      {"Mark", "M"},
      {"Combining_Mark", "M"},
      {"Nonspacing_Mark", "Mn"},
      {"Spacing_Mark", "Mc"},
      {"Enclosing_Mark", "Me"},
      {"Number", "N"},
      {"Decimal_Number", "Nd"},
      {"digit", "Nd"},
      {"Letter_Number", "Nl"},
      {"Other_Number", "No"},
      {"Punctuation", "P"},
      {"punct", "P"},
      {"Connector_Punctuation", "Pc"},
      {"Dash_Punctuation", "Pd"},
      {"Open_Punctuation", "Ps"},
      {"Close_Punctuation", "Pe"},
      {"Initial_Punctuation", "Pi"},
      {"Final_Punctuation", "Pf"},
      {"Other_Punctuation", "Po"},
      {"Symbol", "S"},
      {"Math_Symbol", "Sm"},
      {"Currency_Symbol", "Sc"},
      {"Modifier_Symbol", "Sk"},
      {"Other_Symbol", "So"},
      {"Separator", "Z"},
      {"Space_Separator", "Zs"},
      {"Line_Separator", "Zl"},
      {"Paragraph_Separator", "Zp"},
      {"Other", "C"},
      {"Control", "Cc"},
      {"cntrl", "Cc"},
      {"Format", "Cf"},
      {"Surrogate", "Cs"},
      {"Private_Use", "Co"},
      {"Unassigned", "Cn"},
  };
  auto it = NAMES.find(name);
  return it == NAMES.end() ? name : it->second;
}

// Six digits at most keep the value within FFFFFF, so the multiplication cannot overflow; an empty
// text or a non-hex character gives nothing.
std::optional<uint32_t> hex_value(std::string_view digits) {
  if (digits.empty() || digits.size() > 6) return std::nullopt;
  uint32_t value = 0;
  for (char c : digits) {
    value *= 16;
    if (c >= '0' && c <= '9') {
      value += c - '0';
    } else if (c >= 'a' && c <= 'f') {
      value += c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      value += c - 'A' + 10;
    } else {
      return std::nullopt;
    }
  }
  return value;
}

// Reads a \u escape at `pos` (pointing at the backslash): \uXXXX, a
// surrogate pair of two of them, or \u{...}. Advances past it.
std::optional<uint32_t> unicode_escape(std::string_view p, size_t& pos) {
  if (pos + 2 < p.size() && p[pos + 2] == '{') {
    const size_t close = p.find('}', pos + 3);
    if (close == std::string_view::npos) return std::nullopt;
    auto value = hex_value(p.substr(pos + 3, close - pos - 3));
    if (value) pos = close + 1;
    return value;
  }
  if (pos + 6 > p.size()) return std::nullopt;
  auto value = hex_value(p.substr(pos + 2, 4));
  if (!value) return std::nullopt;
  pos += 6;
  if (*value >= 0xD800 && *value <= 0xDBFF && pos + 6 <= p.size() && p[pos] == '\\' && p[pos + 1] == 'u') {
    auto low = hex_value(p.substr(pos + 2, 4));
    if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
      pos += 6;
      return 0x10000 + ((*value - 0xD800) << 10) + (*low - 0xDC00);
    }
  }
  return value;
}

}  // namespace

std::string ecma_to_pcre2(std::string_view p) {
  std::string out;
  bool in_class = false;
  size_t pos = 0;
  while (pos < p.size()) {
    const char c = p[pos];
    if (c == '\\' && pos + 1 < p.size()) {
      const char next = p[pos + 1];
      if (next == 's') {
        // Inside a class only the body is added, since the surrounding brackets are already in the
        // output.
        out += in_class ? std::string(ECMA_SPACE) : fill("[{}]", ECMA_SPACE);
        pos += 2;
      } else if (next == 'S' && !in_class) {
        out += fill("[^{}]", ECMA_SPACE);
        pos += 2;
      } else if (next == 'u') {
        size_t end = pos;
        auto value = unicode_escape(p, end);
        if (value) {
          out += fill("\\x{{}}", fmt::format("{:X}", *value));
          pos = end;
        } else {
          out += "\\u";  // PCRE2 refuses it, as ECMA-262 with the u flag does
          pos += 2;
        }
      } else if ((next == 'p' || next == 'P') && pos + 2 < p.size() && p[pos + 2] == '{') {
        const size_t close = p.find('}', pos + 3);
        if (close == std::string_view::npos) {
          out += p.substr(pos);
          break;
        }
        std::string name(p.substr(pos + 3, close - pos - 3));
        // Script=Greek becomes Script:Greek; no table name holds a colon, so short_property then
        // leaves it as it is.
        for (char& ch : name) {
          if (ch == '=') ch = ':';
        }
        out += fill("\\{}{{}}", std::string(1, next), short_property(name));
        pos = close + 1;
      } else {
        // Both characters are copied together, so an escaped bracket or dot never reaches the
        // tests below: \[ opens no class and \. stays a literal dot.
        out += c;
        out += next;
        pos += 2;
      }
      continue;
    }
    if (!in_class && c == '[') {
      // ECMA-262's [] matches nothing and [^] anything; PCRE2 reads a
      // leading ] as a literal.
      if (p.substr(pos, 2) == "[]") {
        // An empty negative lookahead fails at every position.
        out += "(?!)";
        pos += 2;
        continue;
      }
      if (p.substr(pos, 3) == "[^]") {
        out += "[\\s\\S]";
        pos += 3;
        continue;
      }
      in_class = true;
      out += c;
      ++pos;
      if (pos < p.size() && p[pos] == '^') {
        out += '^';
        ++pos;
      }
      continue;
    }
    if (in_class && c == ']') {
      in_class = false;
    } else if (!in_class && c == '.') {
      // ECMA-262's dot stops at four line terminators, not just the line feed. A dot inside a
      // class is literal and is copied below.
      out += "[^\\n\\r\\x{2028}\\x{2029}]";
      ++pos;
      continue;
    }
    out += c;
    ++pos;
  }
  return out;
}

Result<Pattern> compile_ecma_pattern(std::string_view pattern) {
  return Pattern::compile_ascii_classes(ecma_to_pcre2(pattern));
}

}  // namespace lf
