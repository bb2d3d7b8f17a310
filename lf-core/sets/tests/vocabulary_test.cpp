// The format vocabulary: subject and grade lists, grade order, the field
// patterns and the row helpers.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "lf/sets/vocabulary.h"

namespace lf {
namespace {

// Checks the vocabulary constants, grade ranking, row helpers and field patterns by comparing
// their results with fixed expected values. Most tests run a table of inputs through one function
// in a loop and print the failing input, so a new case is usually just a new row. Rows are parsed
// from JSON text, which lets the tables mix in wrong types and absent members. The tests share no
// state, and only the last one starts threads.
TEST(Vocabulary, ListsHaveTheirSizesAndNoRepeats) {
  EXPECT_EQ(std::set<std::string_view>(SUBJECT_NAMES.begin(), SUBJECT_NAMES.end()).size(), 31u);
  EXPECT_EQ(std::set<std::string_view>(GRADE_CODES.begin(), GRADE_CODES.end()).size(), 22u);
  EXPECT_EQ(SUBJECT_NAMES.front(), "Math");
  EXPECT_EQ(SUBJECT_NAMES[13], "English Language Learners (ELL/ESL)");
  EXPECT_EQ(SUBJECT_NAMES.back(), "Holidays & Seasonal");
}

// A known code ranks at its index in GRADE_CODES, so "9" gives 10 because PREK and K come first.
// Anything else gives 99, above the last index, 21. Case, spaces and leading zeros count: "k", "
// K" and "01" are all unknown.
TEST(Grades, RankComparesExactly) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"PREK", 0},     {"K", 1},      {"1", 2},   {"9", 10},   {"10", 11}, {"12", 13},
      {"COLLEGE", 14}, {"ADULT", 18}, {"STAFF", 20}, {"NOT_SPECIFIC", 21}, {"Pre-K", 99}, {"k", 99},
      {"13", 99},      {"0", 99},     {"prek", 99}, {" K", 99},  {"01", 99}, {"", 99}};
  for (const auto& [code, rank] : cases) EXPECT_EQ(grade_rank(code), rank) << "'" << code << "'";
  for (size_t i = 0; i < GRADE_CODES.size(); ++i) EXPECT_EQ(grade_rank(GRADE_CODES[i]), static_cast<int>(i));
}

// Unknown codes share rank 99, so only stability decides their order: "y" stays ahead of "x" in
// the second list because it came first, not by alphabet.
TEST(Grades, SortIsStableAndPutsUnknownCodesLast) {
  std::vector<std::string> codes = {"12", "K", "x", "PREK", "y"};
  sort_grades(codes);
  EXPECT_EQ(codes, (std::vector<std::string>{"PREK", "K", "12", "x", "y"}));
  std::vector<std::string> repeated = {"y", "3", "x", "3", "K"};
  sort_grades(repeated);
  EXPECT_EQ(repeated, (std::vector<std::string>{"K", "3", "3", "y", "x"}));
}

TEST(SectionLabel, FallsBackToTheSectionName) {
  const std::map<std::string, std::string> labels = {
      {"stores", "stores.csv"}, {"resources", "import.json"}, {"reviews", ""}, {"bundles", "bundles.csv"}};
  EXPECT_EQ(section_label(labels, "q-and-a"), "q-and-a");
  EXPECT_EQ(section_label(labels, "resources"), "import.json");
  // A label that is present but empty is returned as it is; the fallback applies only to a section
  // absent from the map.
  EXPECT_EQ(section_label(labels, "reviews"), "");
}

TEST(Lists, TextsAmongTheItems) {
  // The array mixes texts with a number, a null and a nested array. Only the top-level texts are
  // kept, in order, so "c" is not pulled out.
  const Json row = Json::parse(R"({"tags": ["a", 3, "b", null, ["c"]], "title": "t", "grades": []})");
  EXPECT_EQ(string_list(row, "tags"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(string_list(row, "title").empty());
  EXPECT_TRUE(string_list(row, "grades").empty());
  EXPECT_TRUE(string_list(row, "missing").empty());
  // A row that is not an object yields an empty list, just like a missing member.
  EXPECT_TRUE(string_list(Json::array(), "tags").empty());
  EXPECT_EQ(strings_in(&row["tags"]), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(strings_in(nullptr).empty());
  EXPECT_TRUE(strings_in(Json("text")).empty());
}

// The name must equal "source" exactly, so "Source" and " source" are passed over. Entries that
// are not objects, or whose value is absent, not text, empty or blank, are skipped and the search
// goes on. A no-break space counts as blank. The winning value keeps its outer spaces, as in " tpt
// ".
TEST(NameValuesSource, TakesTheFirstNonBlankSourceUntrimmed) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"name_values": [{"name": "source", "value": "  "}, {"name": "source", "value": " tpt "}]})", " tpt "},
      {R"({"name_values": [{"name": "Source", "value": "a"}, {"name": " source", "value": "b"}]})", ""},
      {R"({"name_values": ["source", {"name": "source", "value": 3}, {"name": "source"},
                           {"name": "source", "value": ""}, {"name": "source", "value": "\u00a0"},
                           {"name": "source", "value": "tes"}, {"name": "source", "value": "x"}]})",
       "tes"},
      {R"({"name_values": {"name": "source", "value": "tpt"}})", ""},
      {R"({"title": "no pairs"})", ""},
  };
  for (const auto& [row, source] : cases) EXPECT_EQ(name_values_source(Json::parse(row)), source) << row;
}

// The line feed is there even when a side is empty, so a row with only an id gives "\nb". A null
// id counts as missing, while other non-text ids are written as compact JSON: [1, true] becomes
// [1,true].
TEST(ItemKey, JoinsSourceAndIdWithALineFeed) {
  const std::string pairs = R"("name_values": [{"name": "source", "value": "tpt"}])";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{" + pairs + R"(, "source_id": "a-1"})", "tpt\na-1"},
      {"{" + pairs + R"(, "source_id": 42})", "tpt\n42"},
      {"{" + pairs + "}", "tpt\n"},
      {"{" + pairs + R"(, "source_id": null})", "tpt\n"},
      {"{" + pairs + R"(, "source_id": [1, true]})", "tpt\n[1,true]"},
      {R"({"source_id": "b"})", "\nb"},
  };
  for (const auto& [row, key] : cases) EXPECT_EQ(item_key(Json::parse(row)), key) << row;
}

TEST(FieldPatterns, BundleItemSplitsAtTheLastSourceId) {
  auto match = BUNDLE_ITEM_PATTERN.find("source=a;source_id=x;b;source_id=id-1");
  // Stops the test here on no match, since the next lines dereference the result.
  ASSERT_TRUE(match);
  // The first group takes as much as it can, so an earlier ";source_id=" stays part of the source.
  EXPECT_EQ(match->groups[1], "a;source_id=x;b");
  EXPECT_EQ(match->groups[2], "id-1");
  // The id may have up to 128 characters; 129 fail.
  EXPECT_TRUE(BUNDLE_ITEM_PATTERN.matches("source=tpt;source_id=" + std::string(128, 'a')));
  EXPECT_FALSE(BUNDLE_ITEM_PATTERN.matches("source=tpt;source_id=" + std::string(129, 'a')));
  EXPECT_FALSE(BUNDLE_ITEM_PATTERN.matches("source=tpt;source_id=a b"));
  EXPECT_FALSE(BUNDLE_ITEM_PATTERN.matches("source=;source_id=a"));
  EXPECT_FALSE(BUNDLE_ITEM_PATTERN.matches("source=a\nb;source_id=a"));
}

// Limits are tested in pairs, one value at the edge and one just past it: 120 and 121 characters
// for a review id, 64 and 65 for a store key, nine and ten fraction digits for a time.
TEST(FieldPatterns, AcceptWholeValuesOnly) {
  struct Case {
    const FieldPattern* pattern;
    std::string value;
    bool matches;
  };
  const std::vector<Case> cases = {
      {&HTTP_URL_PATTERN, "https://example.com/a?b=1", true},
      {&HTTP_URL_PATTERN, "http://x", true},
      {&HTTP_URL_PATTERN, "https://exa mple.com", false},
      {&HTTP_URL_PATTERN, "https://example.com\u00a0", false},
      {&HTTP_URL_PATTERN, "ftp://example.com", false},
      {&HTTP_URL_PATTERN, "https://example.com\n", false},
      {&REVIEW_DATE_PATTERN, "2024-02-29", true},
      {&REVIEW_DATE_PATTERN, "2024-02-31", true},  // the calendar check is apart
      {&REVIEW_DATE_PATTERN, "2024-01-05T23:59Z", true},
      {&REVIEW_DATE_PATTERN, "2024-01-05T23:59", false},  // a time needs its zone
      {&REVIEW_DATE_PATTERN, "2024-01-05T10:20:30.123456789Z", true},
      {&REVIEW_DATE_PATTERN, "2024-01-05T10:20:30+02:00", true},
      {&REVIEW_DATE_PATTERN, "2024-01-05T10:20:30", false},
      {&REVIEW_DATE_PATTERN, "2024-13-05", false},
      {&REVIEW_DATE_PATTERN, "2024-01-05T24:00Z", false},
      {&REVIEW_DATE_PATTERN, "2024-01-05T10:20:30.1234567890Z", false},
      {&REVIEW_SOURCE_ID_PATTERN, std::string(120, 'r'), true},
      {&REVIEW_SOURCE_ID_PATTERN, std::string(121, 'r'), false},
      {&SHA512_HEX_PATTERN, std::string(128, 'f'), true},
      {&SHA512_HEX_PATTERN, std::string(128, 'F'), false},
      {&SHA512_HEX_PATTERN, std::string(127, 'f'), false},
      {&STANDARD_PATTERN, "CCSS;RL.3.1", true},
      {&STANDARD_PATTERN, "CCSS;.RL", false},
      {&STANDARD_PATTERN, std::string(33, 'a') + ";b", false},
      {&STANDARD_PATTERN, "CCSS", false},
      {&SOURCE_ID_PATTERN, "a.b_c:d-1", true},
      {&SOURCE_ID_PATTERN, "", false},
      {&SOURCE_ID_PATTERN, "a/b", false},
      {&SOURCE_ID_PATTERN, "\u00e9", false},
      {&STORE_KEY_PATTERN, "a", true},
      {&STORE_KEY_PATTERN, "my-store-2", true},
      {&STORE_KEY_PATTERN, "my-store-", false},
      {&STORE_KEY_PATTERN, "My-store", false},
      {&STORE_KEY_PATTERN, std::string(64, 'a'), true},
      {&STORE_KEY_PATTERN, std::string(65, 'a'), false},
  };
  for (const auto& c : cases) {
    // The pattern's source is printed because all patterns share this loop, and the value alone
    // would not tell which one failed.
    EXPECT_EQ(c.pattern->matches(c.value), c.matches) << c.pattern->source() << " on '" << c.value << "'";
  }
}

TEST(FieldPatterns, FirstUseFromManyThreadsCompilesOnce) {
  const FieldPattern pattern{"^a+$"};
  // Sized before the threads start, so each writes its own slot without a lock and no reallocation
  // moves the slots.
  std::vector<const Pattern*> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    // The index is captured by value because the loop changes it while threads run; the rest is
    // shared by reference.
    threads.emplace_back([&, i] {
      seen[i] = &pattern.get();
      EXPECT_TRUE(pattern.matches("aaa"));
    });
  }
  // Joining must come before the comparison, as it makes the threads' writes to the slots visible
  // here.
  for (auto& thread : threads) thread.join();
  // Equal addresses show that every thread was handed the same compiled object.
  for (const Pattern* compiled : seen) EXPECT_EQ(compiled, seen[0]);
}

}  // namespace
}  // namespace lf
