// The simdjson reading against nlohmann's strict parse, document by
// document: whenever the fast path answers, its value is the strict parser's
// to the kind of every number and the order of every key; where it gives
// way, the strict parser's answer (and error text) is what callers get.
#include "lf/sets/fast_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "lf/sets/strict_json.h"

namespace lf {
namespace {

// Equal in kind and value all the way down; a float by its bits, so that
// -0.0 differs from 0.0 and a signed 0 from an unsigned one.
bool same(const Json& a, const Json& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::object: {
      if (a.size() != b.size()) return false;
      for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
        if (x.key() != y.key() || !same(*x, *y)) return false;
      }
      return true;
    }
    case Json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i) {
        if (!same(a[i], b[i])) return false;
      }
      return true;
    }
    case Json::value_t::number_float: {
      double x = a.get<double>();
      double y = b.get<double>();
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    default:
      return a == b;
  }
}

std::string nested(size_t depth, char open, char close) {
  return std::string(depth, open) + std::string(depth, close);
}

std::string large_object_with_repeats() {
  std::string text = "{";
  for (int i = 0; i < 40; ++i) text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ",";
  return text + R"("k3": "late", "k39": [], "k0": {"a": 1, "a": -2}})";
}

struct Case {
  std::string text;
  bool fast;  // the fast path is expected to answer
};

std::vector<Case> cases() {
  return {
      // Repeated keys, small and indexed objects, key order.
      {R"({"b": 1, "a": 2, "b": 3})", true},
      {large_object_with_repeats(), true},
      {R"({"a": {"x": 1, "x": {"y": 2}}, "a": [1]})", true},
      // The byte order mark: one skipped, a second refused.
      {"\xEF\xBB\xBF{\"a\": 1}", true},
      {"\xEF\xBB\xBF\xEF\xBB\xBF{}", false},
      {"\xEF\xBB{}", false},
      // Number kinds: unsigned without a sign, signed with one, floats.
      {"[0, 1, -1, 9223372036854775807, 9223372036854775808, 18446744073709551615, -9223372036854775808]", true},
      {"[1.0, 1E2, 1e+2, 0.1, 2.5e-3, 1.7976931348623157e308, 4.9e-324, 1e-400, -0.0, 0.0]", true},
      {"[18446744073709551616, -9223372036854775809, 123456789012345678901234567890]", false},
      {"-0", false},
      {"[0, -0]", false},
      {R"({"a": -0, "b": 0})", false},
      {"[-0.5, 10, \"x-0\"]", true},
      {"[-0e1, -00]", false},
      {"[1e400]", false},
      {"[-1e-400]", true},
      {"[-1e400]", false},
      // Strings: escapes, surrogates, raw UTF-8, what must be escaped.
      {R"(["\u0000", "\/", "\"\\\b\f\n\r\t", "\u00e9\u4e2d"])", true},
      {R"(["\ud83d\ude00"])", true},
      {R"(["\udc00"])", false},
      {R"(["\ud800"])", false},
      {R"(["\ud800\u0041"])", false},
      {"[\"\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80\"]", true},
      {"[\"\xFF\"]", false},
      {"[\"\xC0\xAF\"]", false},
      {"[\"\xED\xA0\x80\"]", false},
      {"[\"a\tb\"]", false},
      {"[\"a\nb\"]", false},
      {"[\"\x01\"]", false},
      {"{\"\xC3\xA9\": 1, \"\\u00e9\": 2}", true},
      // Nesting at the limit and one past it.
      {nested(MAX_JSON_DEPTH, '[', ']'), true},
      {nested(MAX_JSON_DEPTH + 1, '[', ']'), false},
      {"{\"a\":" + nested(MAX_JSON_DEPTH - 1, '[', ']') + "}", true},
      {"{\"a\":" + nested(MAX_JSON_DEPTH, '[', ']') + "}", false},
      {nested(1100, '[', ']'), false},
      // Scalars at the top, white space around.
      {" \t\r\n\"x\" ", true},
      {"true", true},
      {"null", true},
      {"12", true},
      // What strict JSON refuses.
      {"", false},
      {" ", false},
      {"{} {}", false},
      {"{}x", false},
      {"[1,]", false},
      {R"({"a": 1,})", false},
      {"01", false},
      {"1.", false},
      {".5", false},
      {"+1", false},
      {"nul", false},
      {"true false", false},
      {"/**/{}", false},
      {"NaN", false},
      {"[Infinity]", false},
      {"{'a': 1}", false},
      {std::string("[1]\0", 4), false},
      {std::string("[\"a\0b\"]", 7), false},
  };
}

TEST(FastJson, AnswersExactlyAsTheStrictParserOrGivesWay) {
  for (const auto& [text, fast] : cases()) {
    SCOPED_TRACE(text.substr(0, 80));
    auto quick = parse_json_fast(text);
    auto strict = parse_strict_json_sax(text);
    EXPECT_EQ(quick.has_value(), fast);
    if (quick) {
      ASSERT_TRUE(strict.ok()) << strict.error().message();
      EXPECT_TRUE(same(*quick, *strict)) << to_compact(*quick) << " vs " << to_compact(*strict);
    }
    auto parsed = parse_strict_json(text);
    ASSERT_EQ(parsed.ok(), strict.ok());
    if (parsed.ok()) {
      EXPECT_TRUE(same(*parsed, *strict));
    } else {
      EXPECT_EQ(parsed.error().message(), strict.error().message());
    }
  }
}

TEST(FastJson, LargeDocumentsGoToTheStrictParser) {
  std::string text = "[\"" + std::string(MAX_FAST_JSON_BYTES, 'x') + "\"]";
  EXPECT_FALSE(parse_json_fast(text));
  auto parsed = parse_strict_json(text);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ((*parsed)[0].get_ref<const std::string&>().size(), MAX_FAST_JSON_BYTES);
}

}  // namespace
}  // namespace lf
