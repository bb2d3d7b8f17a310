// html_escape, slug and trim_dashes, each over a table of cases.
#include "lf/drafts/text_helpers.h"

#include <gtest/gtest.h>

#include <string>

namespace lf {
namespace {

TEST(HtmlEscape, AmpersandFirstAndNothingElse) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"a<b & c>", "a&lt;b &amp; c&gt;"},
      {"&amp;", "&amp;amp;"},
      {"\"quoted\" 'single'\nnext", "\"quoted\" 'single'\nnext"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(html_escape(c.text), c.expected) << c.text;
}

TEST(Slug, LowerCaseHyphenatedAndCut) {
  const std::string letters(150, 'A');
  // 99 letters and a space: the cut after 100 characters ends on "-".
  const std::string dash_at_cut = std::string(99, 'b') + " " + std::string(20, 'c');
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"Fractions Unit (Grade 3)", "fractions-unit-grade-3"},
      {"__Café__", "caf"},
      {"!!!", ""},
      {"", ""},
      {"--a--b--", "a-b"},
      {"Straße 10", "stra-e-10"},
      {"\xE2\x84\xAA" "elvin", "kelvin"},  // the Kelvin sign lower-cases to "k"
      {"a\xFF" "b", "a-b"},                // an invalid byte separates like any other
      {letters, std::string(100, 'a')},
      {dash_at_cut, std::string(99, 'b')},
  };
  for (const auto& c : cases) EXPECT_EQ(slug(c.text), c.expected) << c.text;
}

TEST(Slug, TrimDashes) {
  EXPECT_EQ(trim_dashes("--a-b--"), "a-b");
  EXPECT_EQ(trim_dashes("---"), "");
  EXPECT_EQ(trim_dashes("a"), "a");
}

}  // namespace
}  // namespace lf
