#include "lf/shops/shop_text.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "lf/base/unicode.h"
#include "lf/drafts/answers.h"

namespace lf {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_ascii_caseless(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// What a tag becomes: the shop's line breaks and paragraph ends turn into
// line feeds, every other tag into nothing.
std::string_view tag_replacement(std::string_view tag) {
  if (starts_with_ascii_caseless(tag, "<br")) return "\n";
  if (tag.size() == 4 && starts_with_ascii_caseless(tag, "</p>")) return "\n";
  return {};
}

// A tag is a "<" and everything up to the next ">". Once a "<" finds no
// ">" after it, no later "<" can either, so the rest is copied whole: one
// pass over the text, whatever it holds.
std::string strip_tags(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  size_t pos = 0;
  while (pos < html.size()) {
    size_t open = html.find('<', pos);
    if (open == std::string_view::npos) break;
    size_t close = html.find('>', open + 1);
    if (close == std::string_view::npos) break;
    out.append(html.substr(pos, open - pos));
    out.append(tag_replacement(html.substr(open, close - open + 1)));
    pos = close + 1;
  }
  out.append(html.substr(pos));
  return out;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (size_t found = text.find(from); found != std::string_view::npos; found = text.find(from, pos)) {
    out.append(text.substr(pos, found - pos));
    out.append(to);
    pos = found + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

// "&amp;" last, so that each reference of the input is decoded once.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> REFERENCES = {{
    {"&lt;", "<"},
    {"&gt;", ">"},
    {"&quot;", "\""},
    {"&#39;", "'"},
    {"&nbsp;", " "},
    {"&amp;", "&"},
}};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The digits' value, or none when it exceeds `limit`.
std::optional<uint64_t> digits_value(std::string_view digits, uint64_t limit) {
  uint64_t value = 0;
  for (char c : digits) {
    auto digit = static_cast<uint64_t>(c - '0');
    if (value > (limit - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::string html_to_text(std::string_view html) {
  std::string text = strip_tags(html);
  for (const auto& [reference, character] : REFERENCES) text = replace_all(text, reference, character);
  return std::string(trim_space(text));
}

std::optional<int64_t> price_to_cents(std::string_view text) {
  text = trim_space(text);
  size_t dot = text.find('.');
  std::string_view whole = text.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);

  bool negative = false;
  if (!whole.empty() && (whole.front() == '+' || whole.front() == '-')) {
    negative = whole.front() == '-';
    whole.remove_prefix(1);
  }
  if (whole.empty()) return std::nullopt;
  for (char c : whole) {
    if (!is_digit(c)) return std::nullopt;
  }
  char tens = fraction.size() > 0 ? fraction[0] : '0';
  char ones = fraction.size() > 1 ? fraction[1] : '0';
  if (!is_digit(tens) || !is_digit(ones)) return std::nullopt;
  auto cents_part = static_cast<uint64_t>((tens - '0') * 10 + (ones - '0'));

  // The whole part must fit the signed range (its negative end one further).
  constexpr auto MAX = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  std::optional<uint64_t> units = digits_value(whole, negative ? MAX + 1 : MAX);
  if (!units) return std::nullopt;
  if (negative) {
    if (*units != 0 || cents_part != 0) return std::nullopt;
    return 0;
  }
  if (*units > (MAX - cents_part) / 100) return std::nullopt;
  return static_cast<int64_t>(*units * 100 + cents_part);
}

bool same_ascii_caseless(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

std::optional<std::string> resource_type_in(const std::vector<std::string>& words) {
  for (std::string_view type : RESOURCE_TYPES) {
    for (const std::string& word : words) {
      if (same_ascii_caseless(type, word)) return std::string(type);
    }
  }
  return std::nullopt;
}

}  // namespace lf
