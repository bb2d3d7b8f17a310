// Parsing outside JSON: strictness, repeated keys, the byte order mark,
// numbers, nesting and large objects.
#include "lf/sets/strict_json.h"

#include <gtest/gtest.h>

namespace lf {
namespace {

// The second "a" replaces the value but does not move the key, so the result is a, b and not b, a.
TEST(StrictJson, RepeatedKeyKeepsFirstPlaceAndLastValue) {
  auto parsed = parse_strict_json(R"({"a": 1, "b": 2, "a": 3})");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(to_compact(*parsed), R"({"a":3,"b":2})");
}

TEST(StrictJson, RepeatedKeyInLargeObjectIsIndexed) {
  std::string text = "{";
  // A hundred keys, enough for the parser to look them up through an index instead of comparing
  // one by one. The two repeats after them must not add members, so the size stays 100.
  for (int i = 0; i < 100; ++i) text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ",";
  text += R"("k7": "late", "k99": null})";
  auto parsed = parse_strict_json(text);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->size(), 100u);
  EXPECT_EQ(parsed->begin().key(), "k0");
  // The repeat comes long after the first k7, so finding it depends on the index. The new value
  // lands in the old place, the eighth.
  EXPECT_EQ((*parsed)["k7"], "late");
  EXPECT_TRUE((*parsed)["k99"].is_null());
  EXPECT_EQ(std::next(parsed->begin(), 7).key(), "k7");
}

// Objects side by side and one inside another: each keeps its own members,
// its own repeats and its own index, whatever came before it at its depth.
TEST(StrictJson, NeighbouringAndNestedObjectsKeepTheirOwnMembers) {
  // Forty keys, then k3 again and inner, which makes 41 members. The inner object has its own k3,
  // which must not be mixed up with the outer one while both are open.
  std::string large = "{";
  for (int i = 0; i < 40; ++i) large += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ",";
  large += R"("k3": "again", "inner": {"k3": 1, "k3": 2, "deep": [{"z": 1}, {"z": 2, "y": 3, "z": 4}]}})";
  auto parsed = parse_strict_json("[" + large + R"(, {"k3": "small", "k0": 0, "k3": "last"}, {}, )" + large + "]");
  ASSERT_TRUE(parsed.ok()) << parsed.error().message();
  ASSERT_EQ(parsed->size(), 4u);
  const Json& first = (*parsed)[0];
  EXPECT_EQ(first.size(), 41u);
  EXPECT_EQ(first["k3"], "again");
  EXPECT_EQ(std::next(first.begin(), 3).key(), "k3");
  EXPECT_EQ(to_compact(first["inner"]), R"({"k3":2,"deep":[{"z":1},{"z":4,"y":3}]})");
  EXPECT_EQ(to_compact((*parsed)[1]), R"({"k3":"last","k0":0})");
  EXPECT_EQ(to_compact((*parsed)[2]), "{}");
  // The same text parsed again after a small and an empty object must give an equal value, so
  // nothing left over from the neighbours may leak in.
  EXPECT_EQ((*parsed)[3], first);
}

TEST(StrictJson, UniqueKeysRefuseARepeatAtAnyDepth) {
  // Left open after a comma, so that each use can add its own last members and close the object.
  std::string large = "{";
  for (int i = 0; i < 100; ++i) large += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ",";
  const char* cases[] = {R"({"a": 1, "a": 1})", R"([{"x": {"b": [{"c": 1, "c": 2}]}}])"};
  for (const char* text : cases) EXPECT_FALSE(parse_strict_json_unique_keys(text).ok()) << text;
  EXPECT_FALSE(parse_strict_json_unique_keys(large + R"("k7": 0})").ok());  // an indexed object
  // The k1 inside k100 has the same name as an outer key but belongs to another object, so it is
  // no repeat.
  auto distinct = parse_strict_json_unique_keys(large + R"("k100": {"k1": 1}})");
  ASSERT_TRUE(distinct.ok());
  EXPECT_EQ(distinct->size(), 101u);
}

TEST(StrictJson, AcceptsOneByteOrderMarkAndSurroundingSpace) {
  // One byte order mark is skipped; a second one is no longer a mark but a stray character before
  // the value.
  EXPECT_TRUE(parse_strict_json("\xEF\xBB\xBF {\"a\": [1, 2]} \n").ok());
  EXPECT_FALSE(parse_strict_json("\xEF\xBB\xBF\xEF\xBB\xBF{}").ok());
}

TEST(StrictJson, RefusesWhatStrictJsonRefuses) {
  // The last two texts are bytes that are not valid UTF-8: a byte that can never occur, and a
  // two-byte letter cut off after its first byte.
  for (std::string_view text :
       {"", "{} {}", "{}x", "{\"a\": 1,}", "// c\n{}", "{'a': 1}", "[1, 2", "NaN", "\"\xFF\"", "{\"a\": \"\xC3\"}"}) {
    auto parsed = parse_strict_json(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_EQ(parsed.error().kind(), ErrorKind::InvalidData);
  }
  auto parsed = parse_strict_json("{\n  \"a\": tru }");
  ASSERT_FALSE(parsed.ok());
  // The line is fixed but the column is left open, so the test does not depend on where within the
  // bad word the parser stops.
  EXPECT_EQ(parsed.error().message().rfind("parse error at line 2, column ", 0), 0u) << parsed.error().message();
}

// A point or exponent makes a float even for a whole number. 18446744073709551615 is the largest
// unsigned 64-bit value; one more, or one less than the smallest signed value, becomes a float
// instead of wrapping round or failing.
TEST(StrictJson, NumbersKeepTheirKind) {
  auto parsed =
      parse_strict_json("[3, -3, 3.0, 1e2, 18446744073709551615, 18446744073709551616, -9223372036854775809]");
  ASSERT_TRUE(parsed.ok());
  const Json& n = *parsed;
  EXPECT_TRUE(n[0].is_number_unsigned());
  EXPECT_TRUE(n[1].is_number_integer());
  EXPECT_TRUE(n[2].is_number_float());
  EXPECT_TRUE(n[3].is_number_float());
  EXPECT_TRUE(n[4].is_number_unsigned());
  EXPECT_TRUE(n[5].is_number_float());
  EXPECT_TRUE(n[6].is_number_float());
}

TEST(StrictJson, RefusesNestingDeeperThanTheLimit) {
  // Exactly as many open arrays as the limit allows still parse.
  std::string ok(MAX_JSON_DEPTH, '[');
  ok += std::string(MAX_JSON_DEPTH, ']');
  EXPECT_TRUE(parse_strict_json(ok).ok());
  std::string deep = "{\"a\":\n" + std::string(MAX_JSON_DEPTH, '[') + std::string(MAX_JSON_DEPTH, ']') + "}";
  auto parsed = parse_strict_json(deep);
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error().message(), "nested deeper than 512 levels at line 2, column 512");
}

}  // namespace
}  // namespace lf
