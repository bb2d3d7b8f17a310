// The CSV dialect: quotes, doubled quotes, line ends inside quotes, blank
// lines and records of any length.
#include "lf/sets/csv.h"

#include <gtest/gtest.h>

namespace lf {
namespace {

using Records = std::vector<CsvRecord>;

TEST(CsvDialect, SplitsRecordsAndCells) {
  const std::vector<std::pair<std::string, Records>> cases = {
      {"", {}},
      {"a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}},
      {"a,b\r\n1,2\r3\n", {{"a", "b"}, {"1", "2"}, {"3"}}},
      {"a\n\n\r\n\rb", {{"a"}, {"b"}}},               // blank lines of any line end are skipped
      {"a,\n,\n", {{"a", ""}, {"", ""}}},             // a trailing comma is an empty cell
      {"  \n", {{"  "}}},                             // blanks are a cell, not a blank line
      {"\xEF\xBB\xBFx,y", {{"x", "y"}}},              // the byte order mark goes
      {"x,\xEF\xBB\xBFy", {{"x", "\xEF\xBB\xBFy"}}},  // only at the start
      {"1,2,3,4\n5", {{"1", "2", "3", "4"}, {"5"}}},  // any record length
  };
  for (const auto& [text, records] : cases) EXPECT_EQ(read_csv_records(text), records) << text;
}

TEST(CsvDialect, QuotedCells) {
  const std::vector<std::pair<std::string, Records>> cases = {
      {R"("a,b","say ""hi""")", {{"a,b", R"(say "hi")"}}},
      {"\"two\nlines\",x\r\n\"cr\r\nlf\"", {{"two\nlines", "x"}, {"cr\r\nlf"}}},
      {R"("",x)", {{"", "x"}}},
      {"\"\"\n", {{""}}},
      {R"(5" ruler,b)", {{R"(5" ruler)", "b"}}},             // a quote inside an unquoted cell is plain text
      {R"("ab"cd,e)", {{"abcd", "e"}}},                      // text after the closing quote is kept
      {"\"open,\nnever closed", {{"open,\nnever closed"}}},  // an unclosed quote runs to the end
      {R"( "a",b)", {{R"( "a")", "b"}}},                     // only a quote that starts the cell quotes it
  };
  for (const auto& [text, records] : cases) EXPECT_EQ(read_csv_records(text), records) << text;
}

}  // namespace
}  // namespace lf
