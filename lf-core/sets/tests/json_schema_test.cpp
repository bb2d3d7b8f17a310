// The generic 2020-12 validator: the official test suite, error texts and
// places, and the ECMA-262 pattern dialect.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "lf/base/safe_file.h"
#include "lf/sets/ecma_pattern.h"
#include "lf/sets/json_schema.h"

namespace lf {
namespace {

namespace fs = std::filesystem;

}  // namespace

// Declared in lf and not in the unnamed namespace, because googletest finds PrintTo by
// argument-dependent lookup in the namespace of the argument's type. With it, a failed comparison
// of error lists shows keyword, pointer and message.
void PrintTo(const SchemaError& error, std::ostream* out) {
  *out << error.keyword << " at '" << error.instance_path << "': " << error.message;
}

namespace {

// Totals that run_suite_file adds to across all suite files.
struct SuiteCount {
  int groups_run = 0;
  int tests_run = 0;
  int groups_skipped = 0;
  int tests_skipped = 0;
  // Counts skipped groups, not tests, under each reason.
  std::map<std::string, int> skip_reasons;
};

// Runs every group of one suite file whose schema compiles; a group whose
// schema uses something unsupported is skipped and counted, any other
// compile failure fails.
void run_suite_file(const fs::path& file, SuiteCount& count) {
  std::ifstream in(file);
  const Json groups = Json::parse(in);
  for (const Json& group : groups) {
    const std::string name = file.filename().string() + ": " + group["description"].get<std::string>();
    auto schema = JsonSchema::compile(group["schema"]);
    if (!schema) {
      const std::string& message = schema.error().message();
      // rfind with start 0 can only match at the beginning, so this is a prefix test. It does not
      // end the function: a group that fails to compile for another reason is reported, still
      // counted as skipped, and the remaining groups run.
      EXPECT_EQ(message.rfind("unsupported", 0), 0u) << name << ": " << message;
      ++count.groups_skipped;
      count.tests_skipped += static_cast<int>(group["tests"].size());
      const bool reference = message.rfind("unsupported reference", 0) == 0;
      // Cutting at " at " drops the place, so the same keyword refused in two places counts under
      // one reason: "unsupported keyword "typo" at '/properties/a'" becomes "unsupported keyword
      // "typo"". References are folded into a single reason because their messages name differing
      // targets.
      ++count.skip_reasons[reference ? "reference outside the document" : message.substr(0, message.find(" at "))];
      continue;
    }
    ++count.groups_run;
    for (const Json& test : group["tests"]) {
      ++count.tests_run;
      const bool valid = test["valid"].get<bool>();
      const std::string where = name + " / " + test["description"].get<std::string>();
      EXPECT_EQ(schema->is_valid(test["data"]), valid) << where;
      // Collecting every error must agree with the yes-or-no answer.
      EXPECT_EQ(schema->validate(test["data"]).empty(), valid) << where;
    }
  }
}

TEST(JsonSchemaSuite, PassesEveryGroupItCanCompile) {
  const fs::path suite = fs::path(LF_CONFORMANCE_DIR) / "json-schema-test-suite" / "tests" / "draft2020-12";
  ASSERT_TRUE(fs::is_directory(suite)) << suite;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(suite)) {
    // The iterator does not descend into subfolders, so the two files wanted from "optional" are
    // added by hand below.
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  // Directory order is unspecified; sorting keeps the order of runs and failures the same
  // everywhere.
  std::sort(files.begin(), files.end());
  files.push_back(suite / "optional" / "ecmascript-regex.json");
  files.push_back(suite / "optional" / "non-bmp-regex.json");
  SuiteCount count;
  for (const auto& file : files) run_suite_file(file, count);
  std::printf("JSON Schema Test Suite: ran %d groups (%d tests), skipped %d groups (%d tests)\n", count.groups_run,
              count.tests_run, count.groups_skipped, count.tests_skipped);
  for (const auto& [reason, groups] : count.skip_reasons) std::printf("  skipped %d: %s\n", groups, reason.c_str());
  // Skipped groups do not fail the test, so without this lower bound a compiler that refused
  // nearly everything would still pass.
  EXPECT_GT(count.groups_run, 250);
}


// Compiles and validates in one step and copies the result into a vector, which the tests compare
// whole. ASSERT cannot be used in a function that returns a value, so a schema that fails to
// compile is recorded by EXPECT and yields an empty list.
std::vector<SchemaError> errors_of(const char* schema, const char* instance) {
  auto compiled = JsonSchema::compile(Json::parse(schema));
  EXPECT_TRUE(compiled) << (compiled ? "" : compiled.error().message());
  if (!compiled) return {};
  const SchemaErrors errors = compiled->validate(Json::parse(instance));
  return {errors.begin(), errors.end()};
}

TEST(JsonSchemaErrors, TextsOfEveryKeywordTheFormatUses) {
  struct Case {
    const char* schema;
    const char* instance;
    // The complete list in order; an extra error fails the case as much as a missing one.
    std::vector<SchemaError> errors;
  };
  // An empty instance path means the root. Several rows exist for wording that depends on a count:
  // 'x' was against 'x', 'y' were, 1 character against 2 characters. An enum of three values is
  // listed in full, while five values show the first two and "3 other candidates". In the
  // uniqueItems row the two objects count as equal although their keys are in another order and
  // one has 1 where the other has 1.0.
  const std::vector<Case> cases = {
      {R"({"required": ["a", "b"]})", R"({"b": 1})", {{"required", "", R"("a" is a required property)"}}},
      {R"({"properties": {"a": true}, "additionalProperties": false})", R"({"a": 1, "x": 2})",
       {{"additionalProperties", "", "Additional properties are not allowed ('x' was unexpected)"}}},
      {R"({"additionalProperties": false})", R"({"x": 1, "y": 2})",
       {{"additionalProperties", "", "Additional properties are not allowed ('x', 'y' were unexpected)"}}},
      {R"({"type": "string"})", "12", {{"type", "", R"(12 is not of type "string")"}}},
      {R"({"type": ["string", "null"]})", "[1]", {{"type", "", R"([1] is not of types "string", "null")"}}},
      {R"({"const": 1})", "2", {{"const", "", "1 was expected"}}},
      {R"({"enum": ["a"]})", R"("x")", {{"enum", "", R"("x" is not one of "a")"}}},
      {R"({"enum": ["a", "b"]})", R"("x")", {{"enum", "", R"("x" is not one of "a" or "b")"}}},
      {R"({"enum": ["a", "b", null]})", "3", {{"enum", "", R"(3 is not one of "a", "b" or null)"}}},
      {R"({"enum": ["a", "b", "c", "d", "e"]})", R"("x")",
       {{"enum", "", R"("x" is not one of "a", "b" or 3 other candidates)"}}},
      {R"({"minLength": 1})", R"("")", {{"minLength", "", R"("" is shorter than 1 character)"}}},
      {R"({"maxLength": 2})", R"("été")", {{"maxLength", "", R"("été" is longer than 2 characters)"}}},
      {R"({"pattern": "^\\S+$"})", R"("a b")", {{"pattern", "", R"("a b" does not match "^\S+$")"}}},
      {R"({"minimum": 1})", "0", {{"minimum", "", "0 is less than the minimum of 1"}}},
      {R"({"maximum": 100})", "101", {{"maximum", "", "101 is greater than the maximum of 100"}}},
      {R"({"minItems": 2})", "[1]", {{"minItems", "", "[1] has less than 2 items"}}},
      {R"({"maxItems": 1})", "[1,2]", {{"maxItems", "", "[1,2] has more than 1 item"}}},
      {R"({"uniqueItems": true})", R"([{"a":1,"b":2},{"b":2,"a":1.0}])",
       {{"uniqueItems", "", R"([{"a":1,"b":2},{"b":2,"a":1.0}] has non-unique elements)"}}},
      {R"({"contains": {"const": 1}})", "[2,3]", {{"contains", "", "None of [2,3] are valid under the given schema"}}},
      {R"({"not": {"pattern": "/edit"}})", R"("a/edit")", {{"not", "", R"({"pattern":"/edit"} is not allowed for "a/edit")"}}},
      {R"({"anyOf": [{"type": "null"}, {"minimum": 3}]})", "2",
       {{"anyOf", "", "2 is not valid under any of the schemas listed in the 'anyOf' keyword"}}},
      {"false", "1", {{"false", "", "False schema does not allow 1"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(errors_of(c.schema, c.instance), c.errors) << c.schema << " on " << c.instance;
}

TEST(JsonSchemaErrors, CollectsEveryErrorWithItsPointer) {
  // Row 0 breaks both property rules. Row 1 is the number 7: required and properties ignore
  // anything but objects, so it gets the type error alone, and the if and then pass it too. Row 2
  // has "on", so the then branch asks for "price" in addition to the "title" that is required
  // anyway.
  const char* schema = R"({
    "$defs": {"row": {"type": "object", "required": ["title"],
                      "properties": {"title": {"maxLength": 3}, "a/b~c": {"type": "integer"}},
                      "if": {"required": ["on"]}, "then": {"required": ["price"]}}},
    "properties": {"rows": {"type": "array", "items": {"$ref": "#/$defs/row"}}}})";
  const auto errors = errors_of(schema, R"({"rows": [{"title": "long", "a/b~c": 1.5}, 7, {"on": 1}]})");
  // Errors come row by row. In a pointer "~" is written "~0" and "/" is written "~1", which turns
  // the key a/b~c into a~1b~0c.
  const std::vector<SchemaError> expected = {
      {"maxLength", "/rows/0/title", R"("long" is longer than 3 characters)"},
      {"type", "/rows/0/a~1b~0c", R"(1.5 is not of type "integer")"},
      {"type", "/rows/1", R"(7 is not of type "object")"},
      {"required", "/rows/2", R"("title" is a required property)"},
      {"required", "/rows/2", R"("price" is a required property)"},
  };
  EXPECT_EQ(errors, expected);
}

TEST(JsonSchemaCompile, RefusesWhatItCannotDo) {
  // The first word of a message matters to run_suite_file, which skips groups on "unsupported" and
  // fails on anything else, such as "nothing at" or "invalid value". A null message means that
  // only the refusal is checked, not its text.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {R"({"unevaluatedProperties": false})", "unsupported keyword \"unevaluatedProperties\" at ''"},
      {R"({"properties": {"a": {"typo": 1}}})", "unsupported keyword \"typo\" at '/properties/a'"},
      {R"({"$ref": "other.json"})", "unsupported reference \"other.json\" at ''"},
      {R"({"$schema": "http://json-schema.org/draft-07/schema#"})", "unsupported keyword \"$schema\" at ''"},
      {R"({"$ref": "#/$defs/missing"})", "nothing at '/$defs/missing'"},
      {R"({"minLength": -1})", "invalid value of \"minLength\" at ''"},
      {R"({"pattern": "("})", nullptr},
  };
  for (const auto& [schema, message] : cases) {
    auto compiled = JsonSchema::compile(Json::parse(schema));
    // ASSERT, because the error is read below and exists only after a failed compile.
    ASSERT_FALSE(compiled) << schema;
    if (message) {
      EXPECT_EQ(compiled.error().message(), message);
    }
  }
}

// Counts written as floats beyond every integer type.
TEST(JsonSchemaCompile, HugeCounts) {
  // No integer type can hold these values, and converting an out-of-range float to an integer is
  // undefined in C++, so they have to act as no limit. A maxContains that ended up as 0 would
  // reject the two-element array below, where both items match.
  auto no_limit =
      JsonSchema::compile(Json::parse(R"({"maxLength": 1e300, "maxContains": 1.7e93, "contains": true})"));
  ASSERT_TRUE(no_limit) << no_limit.error().message();
  EXPECT_TRUE(no_limit->is_valid(Json("abc")));
  EXPECT_TRUE(no_limit->is_valid(Json::array({1, 2})));
  // Size does not excuse the sign: a huge negative count is refused just like -1.
  auto negative = JsonSchema::compile(Json::parse(R"({"minItems": -1e300})"));
  ASSERT_FALSE(negative);
  EXPECT_EQ(negative.error().message(), "invalid value of \"minItems\" at ''");
}

TEST(JsonSchemaCompile, RecursiveReferencesTerminate) {
  // "#" points back to the whole schema, so compiling must not expand it in place. Validation goes
  // one level down the instance at each step and ends with the instance.
  auto schema = JsonSchema::compile(Json::parse(
      R"({"type": "object", "properties": {"child": {"$ref": "#"}, "n": {"type": "integer"}}})"));
  ASSERT_TRUE(schema);
  EXPECT_TRUE(schema->is_valid(Json::parse(R"({"child": {"child": {"n": 1}}})")));
  const auto errors = schema->validate(Json::parse(R"({"child": {"child": {"n": "x"}}})"));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].instance_path, "/child/child/n");
  // Following this reference never moves down the instance, so the instance's depth cannot end the
  // walk. It compiles, but validation has to stop by itself and answers not valid.
  auto loop = JsonSchema::compile(Json::parse(R"({"$ref": "#"})"));
  ASSERT_TRUE(loop);
  EXPECT_FALSE(loop->is_valid(Json(1)));  // a reference that never reaches a keyword
}

TEST(EcmaPatterns, TranslateToPcre2) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"^(?!/)(?!.*\\.\\.)[^\\\\]+$", "images/a.png", true},
      {"^(?!/)(?!.*\\.\\.)[^\\\\]+$", "/images/a.png", false},
      {"^(?!/)(?!.*\\.\\.)[^\\\\]+$", "images/a..png", false},
      {"^(?!/)(?!.*\\.\\.)[^\\\\]+$", "images\\a.png", false},
      {"^a.b$", "a\xe2\x80\xa8" "b", false},  // "." stops at U+2028 as in ECMA-262
      {"^a.b$", "a\xc3\xa9" "b", true},
      {"^\\u00e9$", "\xc3\xa9", true},
      {"^\\uD83D\\uDC32$", "\xf0\x9f\x90\xb2", true},
      {"^\\u{1F432}$", "\xf0\x9f\x90\xb2", true},
      {"^[\\s]$", "\xef\xbb\xbf", true},
      {"^\\S$", "\xc2\xa0", false},
      {"^[^]$", "\n", true},
      {"^a[]$", "a", false},
      {"^\\p{Lu}\\p{Letter}$", "\xc3\x89" "a", true},
      {"^\\w$", "\xc3\xa9", false},
  };
  for (const auto& c : cases) {
    // The pattern goes through JSON text and back, so its backslashes are escaped and read as they
    // would be in a schema file.
    const std::string schema = to_compact(Json{{"pattern", c.pattern}});
    auto compiled = JsonSchema::compile(Json::parse(schema));
    ASSERT_TRUE(compiled) << c.pattern << ": " << compiled.error().message();
    // A failure also prints the translated pattern, which shows whether the translation or the
    // match is at fault.
    EXPECT_EQ(compiled->is_valid(Json(c.text)), c.matches) << c.pattern << " -> " << ecma_to_pcre2(c.pattern);
  }
}

// Every pattern's check of every text answers as PCRE2 does, and a pattern
// PCRE2 refuses fails to compile.
void expect_agreement_with_pcre2(const std::vector<const char*>& patterns, const std::vector<const char*>& texts) {
  for (const char* pattern : patterns) {
    auto reference = compile_ecma_pattern(pattern);
    auto schema = JsonSchema::compile(Json{{"pattern", pattern}});
    // Both sides must accept or both refuse. This ASSERT leaves only the helper, so the patterns
    // after a mismatch are not tried.
    ASSERT_EQ(bool(reference), bool(schema)) << pattern;
    if (!reference) continue;
    for (const char* text : texts) {
      // The Json value is built straight from the bytes, not parsed, so invalid UTF-8 such as
      // "de\xff" reaches both matchers.
      EXPECT_EQ(schema->is_valid(Json(text)), reference->matches(text)) << pattern << " on '" << text << "'";
    }
  }
}

// Character runs, ^[...]{m,n}$ and ^[^...]{m,n}$ and their near forms: the
// schema's answer is the compiled pattern's for every text.
TEST(EcmaPatterns, CharacterRunsAgreeWithPcre2) {
  // Near forms that are easy to misread: in [a-c-e] the second "-" is a literal, [+--] is the
  // range from "+" to "-", and [\b] is a backspace. {3,2} has its bounds the wrong way round, so
  // both sides refuse it. Others lack the first anchor, add a tail or use a lazy quantifier.
  const std::vector<const char*> patterns = {
      "^[a-f0-9]{4}$", "^[A-Za-z0-9._:-]{1,6}$", "^[a-z]{2,}$", "^[-a]+$", "^[a-]*$", "^[a-c-e]+$", "^[+--]{1,3}$",
      "^[ -~]{0,3}$", "^[a]$", "^[a]{,2}$", "^[^a]+$", "^[a-z]{2}x$", "[a-z]{2}$", "^[a-z]{3,2}$", "^[\\d]+$",
      "^[a-z]+?$", "^[^\\r\\n|]{1,4}$", "^[^<>]*$", "^[^a-c]{2,3}$", "^[^\\x00-\\x1f;]{1,3}$", "^[\\-\\]\\\\a]+$",
      "^[\\x41-\\x43\\t]+$", "^[^-]+$", "^[\\x80]+$", "^[\\b]+$", "^[^]+$", "^[^\\u0041]+$", "^[\\s]+$",
      "^[a-f0-9]{16}$", "^[a-z]{8,}$", "^[ -~]+$", "^[^\\x00-\\x1f]{9,}$", "^[a-ce-gx]+$"};
  // Counts apply to characters, not bytes: the text of two "é" has 4 bytes but fits {2,3} as 2
  // characters. Lengths sit on both sides of the bounds, such as 15, 16 and 17 for {16}. Texts
  // ending in a newline are here because "$" can be taken to match before a last newline.
  const std::vector<const char*> texts = {
      "", "a", "ab", "abc", "abcd", "abcde", "0a9f", "-a", "a-", "A.b:", "x", "d", "+,-", "~ ~", "abx", "a\n",
      "ab\n", "\xc3\xa9", "1", "abcdefg", "a|b", "<a>", "a\r", "\x01", "de;", "\xc3\xa9\xc3\xa9",
      "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", "]\\-a", "AB\tC", "\b", "\xe2\x80\xa8", "de\xff",
      // Eight bytes and more.
      "abcdefghijk", "0a9f0a9f0a9f0a9f", "0a9f0a9f0a9f0a9fz", "0a9f0a9f0a9f0a9", "-a-a-a-a-a", "A.b:A.b:A.b:",
      "~ ~ ~ ~ ~ ~", "abcdefgh\x7f", "abcdefgh\x1f", "xxxxxxxxxxxxxxxxxxd", "abcefgxabcefgx", "abcdefghi\xc3\xa9"};
  expect_agreement_with_pcre2(patterns, texts);
}

// The same for runs behind lookahead guards and before a literal tail, the
// shapes of the format's path and name patterns.
TEST(EcmaPatterns, GuardedRunsAgreeWithPcre2) {
  // The guards use ".*", which stops at a line end, so they see only the first line. (?!.*) can
  // never succeed, as ".*" also matches nothing at all, and (|s) has an empty alternative.
  const std::vector<const char*> patterns = {
      "^(?!/)(?!.*\\.\\.)[^\\\\]+$",
      "^(?!/)(?!.*\\.\\.)[^\\\\]+\\.(png|jpe?g|webp)$",
      "^(?!/)(?!.*\\.\\.)[^\\\\]+\\.pdf$",
      "^(?! )(?!.* $)[^;|=\\r\\n\\x00-\\x1f]{1,8}$",
      "^(?!ab)[a-z]{0,3}(?:x|yz?)$",
      "^[a-z]+(|s)$",
      "^[\\d\\w]{2}\\/$",
      "^[\\s]{1,3}x$",
      "^https?://[^\\s]+$",
      "^a?b?[a-z]\\.jpe?g$",
      "^(?!.*a$)[^b]*$",
      "^(?!.*)[a-z]+$",
      "^(?!a)(b)[a-z]$",
      "^[a-z]+(png|jpe??g)$",
      "^[a-z]+\\-$",
  };
  // "x\n..y" passes the first pattern because the guard does not look past the newline, while
  // "x..\ny" is refused. "c\na" gets past (?!.*a$) in the same way.
  const std::vector<const char*> texts = {
      "",           "a",          "images/a.png", "/images/a.png", "images/a..png", "images\\a.png", "a.jpeg",
      "a.jpg",      ".png",       "a.pdf",        "a.PNG",         "x\n..y",        "x..\ny",         "..",
      "Reviewer",   "Reviewer ",  " Reviewer",    "Rev;ewer",      "123456789",     "a \nb",          "a\n ",
      "abx",        "cyz",        "cy",           "ax",            "xyz",           "bird",          "birds",
      "a1/ \t",     "_z/",        "ca",           "c\na",          "c\ra",          "bx",            "\xc3\xa9.png",
      "\xc3\xa9",   "a-",         "ajpeg",        "ajpg",          "https://a.b/c", "http://x",      "https:/x",
      "https://",   "http://a b", "ftp://a",      "https://\xc2\xa0", "https://a\tb", "z.jpg",         "abz.jpeg",
      "b.jpg",      " \t x",     "    x",        "\v\fx"};
  expect_agreement_with_pcre2(patterns, texts);
}

}  // namespace
}  // namespace lf
