// The guesses: subjects from words, grades from text, and how well a file
// fits a title.
#include "lf/drafts/guessing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "lf/sets/vocabulary.h"

namespace lf {
namespace {

using Codes = std::vector<std::string>;

// Guards the rules of the alias table. Lookups ignore case and treat underscores and hyphens like
// spaces, so an alias spelled with a capital, an underscore or a hyphen could not be matched.
TEST(SubjectAliases, EachAliasOnceLowerCaseAndForAKnownSubject) {
  std::set<std::string_view> aliases;
  for (const auto& [alias, subject] : SUBJECT_ALIASES) {
    // insert answers false in second when the alias is already in the set, which catches one word
    // listed for two subjects.
    EXPECT_TRUE(aliases.insert(alias).second) << alias;
    EXPECT_FALSE(alias.empty());
    EXPECT_EQ(alias.find_first_of("_-ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string_view::npos) << alias;
    // The subject has to be spelled exactly as in SUBJECT_NAMES.
    EXPECT_NE(std::find(SUBJECT_NAMES.begin(), SUBJECT_NAMES.end(), subject), SUBJECT_NAMES.end()) << subject;
  }
}

// Case, outer spaces, underscores and hyphens do not matter, but inner spaces are not squeezed.
// Empty text and invalid bytes give no subject rather than a failure.
TEST(SubjectFromWord, NamesThenAliases) {
  struct Case {
    const char* word;
    std::optional<std::string_view> subject;
  };
  const Case cases[] = {
      {"Social_Studies", "Social Studies"},
      {"  MATHS ", "Math"},
      {"p.e.", "Physical Education"},
      {"Pre-K", "Early Childhood"},
      {"Adult Education", "Adult Education"},
      {"Social-Emotional Learning", "Social-Emotional Learning"},  // through its alias
      {"drama & stage arts", "Drama & Stage Arts"},
      {"ENGLISH LANGUAGE LEARNERS (ELL/ESL)", "English Language Learners (ELL/ESL)"},
      {"special  ed", std::nullopt},  // two spaces stay two
      {"Unit 3", std::nullopt},
      {"", std::nullopt},
      {"\xFF", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(subject_from_word(c.word), c.subject) << c.word;
}

// Codes come out in grade order, not in the order of the text: "Middle School and 2nd grade" gives
// 2 before 6, 7 and 8. A number alone is not enough, as "Math/Unit 3" shows, and a grade named
// three times is listed once.
TEST(GuessGrades, OrdinalsRangesPreKAndWords) {
  struct Case {
    const char* text;
    Codes codes;
  };
  const Case cases[] = {
      {"3rd grade", {"3"}},
      {"10th-Grade", {"10"}},
      {"Grades 3-5", {"3", "4", "5"}},
      {"grade K to 2", {"K", "1", "2"}},
      {"grade_4 fractions", {"4"}},
      {"Grades 6 \xE2\x80\x93 8", {"6", "7", "8"}},  // an en dash
      {"PreK-2", {"PREK", "K", "1", "2"}},
      {"pre k - 1", {"PREK", "K", "1"}},
      {"K-12", {"K", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}},
      {"grade 5 to 3", {}},  // a backward range adds nothing
      {"Kindergarten and 1st grade", {"K", "1"}},
      {"high school biology", {"9", "10", "11", "12"}},
      {"Middle School and 2nd grade", {"2", "6", "7", "8"}},
      {"preschool", {"PREK"}},
      {"3rd grade, 3rd grade, grade 3", {"3"}},
      {"Math/Unit 3", {}},
      {"23rd grade", {}},  // no word boundary before "3rd"
      {"grade 13", {}},
      {"", {}},
      {"\xFF" "3rd grade", {"3"}},  // invalid bytes do not hide the rest
  };
  for (const auto& c : cases) EXPECT_EQ(guess_grades(c.text), c.codes) << c.text;
}

// The bounds are numbers with 0 for K. A range that is backward or goes past 12 is refused whole,
// not cut to fit: 0 to 13 adds nothing.
TEST(GuessGrades, AddGradeRange) {
  struct Case {
    int first;
    int last;
    Codes before;
    Codes after;
  };
  const Case cases[] = {
      {0, 2, {}, {"K", "1", "2"}},
      {2, 4, {"3"}, {"3", "2", "4"}},  // appended, held codes not repeated
      {5, 3, {}, {}},
      {0, 12, {}, {"K", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}},
      {0, 13, {}, {}},  // wider than K to 12
  };
  for (const auto& c : cases) {
    // A copy, because add_grade_range appends to the list it is given. With 3 held, the range 2 to
    // 4 adds 2 and 4 behind it.
    Codes codes = c.before;
    add_grade_range(c.first, c.last, codes);
    EXPECT_EQ(codes, c.after) << c.first << ".." << c.last;
  }
}

// Words such as "the", "of", "final", "version" and the ending "pdf" are dropped, and a repeat in
// other capitals counts as the same word. Lower-casing reaches beyond ASCII, and an invalid byte
// splits a word in two.
TEST(TitleTokens, LowerCasedWordsWithoutStopWordsOrRepeats) {
  EXPECT_EQ(title_tokens("The Water-Cycle_of the WATER cycle (Final Version).pdf"), (Codes{"water", "cycle"}));
  EXPECT_EQ(title_tokens("Ünits 3½ Ärger"), (Codes{"ünits", "3½", "ärger"}));
  EXPECT_EQ(title_tokens("a an the"), Codes{});
  EXPECT_EQ(title_tokens("x\xFFy"), (Codes{"x", "y"}));
}

TEST(TitleSimilarity, ScoresAgainstTheTitle) {
  struct Case {
    const char* title;
    const char* expected_slug;
    const char* file;
    double score;
  };
  const Case cases[] = {
      {"The Water Cycle", "", "/files/water-cycle.pdf", 1.0},
      {"The Water Cycle", "", "/files/Science/water cycle worksheet.pdf", 0.96},
      {"The Water Cycle", "water-cycle", "/files/Water_Cycle.PDF", 1.0},
      {"The Water Cycle", "water-cycle", "/files/x/cycle.pdf", 0.48},  // the slug misses: scored by tokens
      {"The and of", "", "/files/the.pdf", 0.0},
      {"Water", "", "/files/water a1 a2 a3 a4 a5 a6 a7 a8 a9 a10.pdf", 0.8},  // ten extras take off 0.2
      {"Water", "", "/files/b1 b2 b3 b4 b5 b6 b7 b8 b9 b10 b11 b12.pdf", -0.2},
      {"Water Cycle", "", "/files/Water Cycle/sheet.pdf", 0.98},  // the parent folder counts
      {"Water Cycle", "", "water.pdf", 0.5},                      // a bare name has no folder
      {"Water", "", "/", 0.0},                                     // no file name, no stem
  };
  for (const auto& c : cases) {
    // EXPECT_DOUBLE_EQ allows for rounding in the last digits. The root "/files" is passed along
    // so that its own name is not counted as an extra word.
    EXPECT_DOUBLE_EQ(title_similarity(c.title, c.expected_slug, "/files", c.file), c.score) << c.file;
  }
}

}  // namespace
}  // namespace lf
