// Reading sets: the JSON reader, the CSV set reader, the folder loader with
// its links file, and the two fixture sets.
#include "lf/sets/loader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "lf/base/text.h"
#include "lf/sets/validate.h"
#include "temp_dir.h"

namespace lf {
namespace {

namespace fs = std::filesystem;

// Turns problems into their printed form, so a test compares file, row, field, message and order
// in one go and a failure is readable.
std::vector<std::string> texts(const std::vector<SetProblem>& problems) {
  std::vector<std::string> out;
  for (const auto& problem : problems) out.push_back(problem.to_string());
  return out;
}

// The text is handed over directly, so the tests of the JSON reader need no file on disk.
LoadedSet read_json(std::string_view text) { return read_import_json(ImportSet("/sets/a", true), "import.json", text); }

// A file of one section holding `entries` (JSON text of a list's items).
LoadedSet read_section(std::string_view section, std::string_view entries) {
  // For the section "resources" the key appears twice in the object, and the later, filled list is
  // the one that counts.
  return read_json(fill(R"({"format_version": 1, "resources": [], "{}": [{}]})", section, entries));
}

using Strings = std::vector<std::string>;

// Binary mode keeps the bytes exactly as given, and trunc lets a test write the same file
// repeatedly without remains of a longer earlier text.
void write_text(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// ---------------------------------------------------------------------------
// read_import_json

TEST(ReadImportJson, SmallestFileHasNoRowsAndNoProblemsAndJsonLabels) {
  // The other sections may be missing from the file; they still exist in the set, empty and
  // labelled.
  auto loaded = read_json(R"({"format_version": 1, "resources": []})");
  EXPECT_TRUE(loaded.problems.empty());
  for (const auto& [name, rows] : loaded.set.sections) EXPECT_TRUE(rows.empty()) << name;
  EXPECT_EQ(loaded.set.labels.at("resources"), "import.json resources");
  EXPECT_EQ(loaded.set.labels.at("q-and-a"), "import.json q-and-a");
}

TEST(ReadImportJson, TopLevelChecks) {
  // format_version is compared as a number, so 1.0 passes while the string "1" does not. A null
  // list of resources counts as neither missing nor wrong, whereas a missing key is reported. An
  // unknown key is reported even when its value is null. A document that is not an object gets one
  // problem and no further checks.
  const std::vector<std::pair<std::string, Strings>> cases = {
      {R"({"resources": null})", {"import.json [format_version]: must be 1"}},
      {R"({"format_version": 1.0, "resources": {}})", {"import.json [resources]: must be a list"}},
      {R"({"format_version": "1", "resources": []})", {"import.json [format_version]: must be 1"}},
      {R"({"format_version": 2, "resources": []})", {"import.json [format_version]: must be 1"}},
      {R"({"Resources": [], "format_version": 1, "extra": null, "resources": []})",
       {"import.json [Resources]: unknown field", "import.json [extra]: unknown field"}},
      {R"({"format_version": 1})",
       {"import.json [resources]: required (it may be an empty list when the file only builds bundles)"}},
      {"[]", {"import.json [file]: the file must be a JSON object"}},
      {R"({"format_version": 1, "resources": [], "stores": "x", "reviews": 3})",
       {"import.json [stores]: must be a list", "import.json [reviews]: must be a list"}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(texts(read_json(text).problems), expected) << text;
}

TEST(ReadImportJson, BundlesAreReadWithoutResources) {
  // The missing list is reported but does not stop the reader, so the bundles still arrive and
  // their own problems could be shown in the same pass.
  auto loaded = read_json(R"({"format_version": 1, "bundles": [{"title": "B"}]})");
  EXPECT_EQ(texts(loaded.problems),
            Strings{"import.json [resources]: required (it may be an empty list when the file only builds bundles)"});
  ASSERT_EQ(loaded.set.rows("bundles").size(), 1u);
  EXPECT_EQ(loaded.set.rows("bundles")[0].values["title"], "B");
}

TEST(ReadImportJson, ByteOrderMarkAndFaultsOfTheDocument) {
  auto with_mark = read_json("\xEF\xBB\xBF{\"format_version\": 1, \"resources\": [{\"title\": \"T\"}]}");
  EXPECT_TRUE(with_mark.problems.empty());
  EXPECT_EQ(with_mark.set.rows("resources").size(), 1u);

  // Only the start of the message is compared, up to the column, so the test does not depend on
  // the exact position reported.
  auto two_values = read_json(R"({"format_version": 1, "resources": []} {})");
  ASSERT_EQ(two_values.problems.size(), 1u);
  EXPECT_EQ(two_values.problems[0].field, "file");
  EXPECT_EQ(two_values.problems[0].message.rfind("not valid UTF-8 JSON: parse error at line 1, column ", 0), 0u)
      << two_values.problems[0].message;
  EXPECT_EQ(two_values.set.labels.at("stores"), "import.json stores");  // labels come first

  // 0xC3 opens a two-byte sequence and 0x28 cannot continue it, so the text is not UTF-8.
  auto bad_utf8 = read_json("{\"format_version\": 1, \"resources\": [{\"title\": \"\xC3\x28\"}]}");
  ASSERT_EQ(bad_utf8.problems.size(), 1u);
  EXPECT_EQ(bad_utf8.problems[0].message.rfind("not valid UTF-8 JSON: ", 0), 0u);
}

TEST(ReadImportJson, EntriesAreNumberedByPosition) {
  // The number counts positions in the list from 1, including entries that are refused. The first
  // entry is dropped, so the two rows kept are at index 0 and 1 but carry the numbers 2 and 3. An
  // empty object still makes a row.
  auto loaded = read_section("reviews", R"(1, {"rating": 5}, {})");
  EXPECT_EQ(texts(loaded.problems), Strings{"import.json reviews row 1 [(row)]: each entry must be an object"});
  const auto& rows = loaded.set.rows("reviews");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].row, 2u);
  EXPECT_EQ(rows[0].section, "reviews");
  EXPECT_EQ(rows[1].row, 3u);
  EXPECT_TRUE(rows[1].values.empty());
}

TEST(ReadImportJson, ValuesAreCheckedByKind) {
  // null, "" and [] count as not given: they are left out without a problem. Whole numbers run
  // from -2^63 to 2^64-1; one more, 18446744073709551616, no longer fits an integer, is parsed as
  // floating point and is shown as 1.8446744073709552e+19. logo_path and reply are known fields,
  // but not in resources.
  auto loaded = read_json(R"({"format_version": 1, "resources": [{
      "title": 5, "draft": "yes", "price_cents": 4.5, "on_sale": null, "snippet": "", "tags": [],
      "keywords": ["a", 1], "sale_price_cents": 18446744073709551615,
      "discount_price_cents": -9223372036854775808, "additional_license_price_cents": 18446744073709551616,
      "price": 1, "logo_path": "images/l.png", "reply": {"body": "x"}, "description": "d"}]})");
  EXPECT_EQ(texts(loaded.problems), (Strings{"import.json resources row 1 [title]: must be a string",
                                             "import.json resources row 1 [draft]: 'yes' must be true or false",
                                             "import.json resources row 1 [price_cents]: '4.5' is not a whole number",
                                             "import.json resources row 1 [keywords]: must be a list of strings",
                                             "import.json resources row 1 [additional_license_price_cents]: "
                                             "'1.8446744073709552e+19' is not a whole number",
                                             "import.json resources row 1 [price]: unknown field",
                                             "import.json resources row 1 [logo_path]: unknown field",
                                             "import.json resources row 1 [reply]: unknown field"}));
  const Json& values = loaded.set.rows("resources").at(0).values;
  // A field with a problem is left out, and the rest keep the order of the file.
  EXPECT_EQ(
      to_compact(values),
      R"({"sale_price_cents":18446744073709551615,"discount_price_cents":-9223372036854775808,"description":"d"})");
}

TEST(ReadImportJson, ThreePointZeroIsNotWhole) {
  // A number written with a fraction part is refused even when the fraction is zero, unlike
  // format_version, where 1.0 is accepted.
  EXPECT_EQ(texts(read_section("reviews", R"({"rating": 3.0})").problems),
            Strings{"import.json reviews row 1 [rating]: '3.0' is not a whole number"});
}

TEST(ReadImportJson, FieldsOnlySomeSectionsHold) {
  auto stores = read_section("stores", R"({"logo_path": "images/me.png", "categories": ["Math"]})");
  EXPECT_TRUE(stores.problems.empty());
  EXPECT_EQ(stores.set.rows("stores")[0].values.size(), 2u);
  // The null replied_on is dropped from inside the reply, just as a null field is dropped from a
  // row.
  auto reviews = read_section("reviews", R"({"reply": {"body": "Thanks", "replied_on": null}, "logo_path": "x"})");
  EXPECT_EQ(texts(reviews.problems), Strings{"import.json reviews row 1 [logo_path]: unknown field"});
  EXPECT_EQ(to_compact(reviews.set.rows("reviews")[0].values), R"({"reply":{"body":"Thanks"}})");
}

TEST(ReadImportJson, StructuredKinds) {
  struct Case {
    std::string field;
    std::string value;
    std::string failure;  // empty: the value passes
  };
  // Each structured kind has one message for whatever is wrong with its value, so the failing
  // cases of a kind share a constant.
  const std::string pages = R"(must be a list of {"number": count, "type": ...})";
  const std::string pairs = R"(must be a list of {"name": ..., "value": ...})";
  const std::string items = R"(each item must be {"source": ..., "source_id": ...})";
  const std::string files = R"(must be a list of {"file_name", "file_type"[, "page_count"]})";
  // The order of keys inside an item is free, but an extra key, a missing key or a value of the
  // wrong type fails the whole field. A source must not be blank, and a source_id must not be
  // empty or contain a space, while ".", ":", "-" and "_" are fine. page_count is the one optional
  // key.
  const std::vector<Case> cases = {
      {"pages", R"([{"number": 3, "type": "Worksheet"}])", ""},
      {"pages", R"([{"type": "Worksheet", "number": 3}])", ""},
      {"pages", R"([{"number": 3.0, "type": "Worksheet"}])", pages},
      {"pages", R"([{"number": 3, "type": "W", "x": 1}])", pages},
      {"pages", R"({"number": 3, "type": "W"})", pages},
      {"name_values", R"([{"name": "source", "value": "tpt"}])", ""},
      {"name_values", R"([{"name": "source", "value": 1}])", pairs},
      {"name_values", R"([{"name": "a", "value": "b"}, "c"])", pairs},
      {"bundle_items", R"([{"source": "tpt", "source_id": "a.b:c-1_2"}])", ""},
      {"bundle_items", R"([{"source": " ", "source_id": "1"}])", items},
      {"bundle_items", R"([{"source": "tpt", "source_id": "1 2"}])", items},
      {"bundle_items", R"([{"source": "tpt", "source_id": "1", "name": "x"}])", items},
      {"bundle_items", R"([{"source": "tpt", "source_id": ""}])", items},
      {"included_files", R"([{"file_name": "a.pdf", "file_type": "PDF"}])", ""},
      {"included_files", R"([{"file_name": "a.pdf", "file_type": "PDF", "page_count": 4}])", ""},
      {"included_files", R"([{"file_name": "a.pdf", "file_type": "PDF", "page_count": "4"}])", files},
      {"included_files", R"([{"file_name": "a.pdf"}])", files},
      {"included_files", R"([{"file_name": "a", "file_type": "PDF", "size": 4}])", files},
  };
  for (const auto& c : cases) {
    auto loaded = read_section("bundles", fill(R"({"{}": {}})", c.field, c.value));
    const Json& values = loaded.set.rows("bundles").at(0).values;
    if (c.failure.empty()) {
      EXPECT_TRUE(loaded.problems.empty()) << c.value;
      // The value is stored as written in the file, not rebuilt in another form.
      EXPECT_EQ(values.at(c.field), Json::parse(c.value)) << c.value;
    } else {
      EXPECT_EQ(texts(loaded.problems), Strings{"import.json bundles row 1 [" + c.field + "]: " + c.failure})
          << c.value;
      // The row remains although the field is left out; at(0) above would throw if it did not.
      EXPECT_FALSE(values.contains(c.field));
    }
  }
}

TEST(ReadImportJson, Replies) {
  const std::string failure = R"(import.json reviews row 1 [reply]: must be {"body": ...[, "replied_on": ...]})";
  // Each case is the reply, the JSON stored and the problem, where an empty problem means the
  // reply passes. An empty body leaves an empty object and no problem, while a missing body fails
  // even if replied_on is present. The body is stored first whatever the order in the file.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {R"({"body": "Thanks", "replied_on": "2024-01-02"})", R"({"body":"Thanks","replied_on":"2024-01-02"})", ""},
      {R"({"replied_on": null, "body": "Thanks"})", R"({"body":"Thanks"})", ""},
      {R"({"body": ""})", "{}", ""},
      {R"({"replied_on": "2024-01-02"})", "", failure},
      {R"({"body": "x", "by": "me"})", "", failure},
      {R"({"body": 3})", "", failure},
      {R"("Thanks")", "", failure},
  };
  for (const auto& [reply, stored, problem] : cases) {
    auto loaded = read_section("reviews", fill(R"({"reply": {}})", reply));
    const Json& values = loaded.set.rows("reviews").at(0).values;
    if (problem.empty()) {
      EXPECT_TRUE(loaded.problems.empty()) << reply;
      EXPECT_EQ(to_compact(values.at("reply")), stored) << reply;
    } else {
      EXPECT_EQ(texts(loaded.problems), Strings{problem}) << reply;
    }
  }
}

TEST(ReadImportJson, RepeatedKeyInARowKeepsTheFirstPlace) {
  // The value of the last "title" wins, but it stays where the first one stood, before "subject".
  auto loaded = read_section("resources", R"({"title": "a", "subject": "Math", "title": "b"})");
  EXPECT_EQ(to_compact(loaded.set.rows("resources")[0].values), R"({"title":"b","subject":"Math"})");
}

TEST(ValueText, QuotesValuesLikeTheMessages) {
  // Null and booleans are written as None, True and False, a string appears without quotes, and
  // anything else is compact JSON in which 3.0 keeps its fraction.
  EXPECT_EQ(value_text(Json(nullptr)), "None");
  EXPECT_EQ(value_text(Json(true)), "True");
  EXPECT_EQ(value_text(Json(false)), "False");
  EXPECT_EQ(value_text(Json("it's")), "it's");
  EXPECT_EQ(value_text(Json::parse("[1, 2]")), "[1,2]");
  EXPECT_EQ(value_text(Json::parse(R"({"a": 3.0})")), R"({"a":3.0})");
}

// ---------------------------------------------------------------------------
// read_csv_set

std::string header_line(std::string_view section) {
  // Column names are not empty, so an empty line reliably means that the first column is next and
  // needs no comma.
  std::string line;
  for (const auto& column : format_columns(section)) line += (line.empty() ? "" : ",") + column;
  return line + "\n";
}

// One record of a section's file with the given cells (already CSV text) in
// their columns.
std::string row_line(std::string_view section, const std::map<std::string, std::string>& cells) {
  std::string line;
  // A flag is needed here, unlike in header_line: cells may be empty, so testing the line for
  // emptiness would lose the commas of leading empty cells and shift later cells to the left. A
  // name in cells that is not a column of the section is ignored.
  bool first = true;
  for (const auto& column : format_columns(section)) {
    if (!first) line += ",";
    first = false;
    if (auto it = cells.find(column); it != cells.end()) line += it->second;
  }
  return line + "\n";
}

// Fixture for sets read from CSV. stores.csv and resources.csv are both required, so SetUp writes
// a stores.csv with only its header; otherwise each problem list would start with a missing file.
// googletest builds a new fixture object for every test, so tests do not see each other's files.
class CsvSetTest : public ::testing::Test {
 protected:
  void SetUp() override { dir.write("stores.csv", header_line("stores")); }

  // Reads the set with resources.csv holding `text`.
  LoadedSet read_resources(const std::string& text) {
    dir.write("resources.csv", text);
    return read_csv_set(dir.path());
  }

  // The resources row read from one record with `cells`.
  LoadedSet read_row(const std::map<std::string, std::string>& cells) {
    // The cells go in as raw CSV text, so a value that contains a comma must bring its own quotes.
    return read_resources(header_line("resources") + row_line("resources", cells));
  }

  test::TempDir dir;
};

// A plain TEST, since the fixture would already have written stores.csv. reviews.csv and
// bundles.csv are absent too, but they are optional and not reported.
TEST(CsvSet, MissingRequiredFiles) {
  test::TempDir dir;
  auto loaded = read_csv_set(dir.path());
  EXPECT_FALSE(loaded.set.from_json);
  EXPECT_EQ(texts(loaded.problems),
            (Strings{"stores.csv [file]: file is missing", "resources.csv [file]: file is missing"}));
  for (const auto& [name, rows] : loaded.set.sections) EXPECT_TRUE(rows.empty());
}

TEST_F(CsvSetTest, HeaderProblems) {
  auto columns = format_columns("resources");
  auto header_with = [&](const std::vector<std::string>& cells) {
    std::string line;
    for (const auto& cell : cells) line += (line.empty() ? "" : ",") + cell;
    return line + "\n";
  };
  auto extra = columns;
  extra.push_back("price");
  // The record has 41 cells under a header of 42. A record that is too short is accepted; only one
  // that is too long is a problem.
  auto loaded = read_resources(header_with(extra) + row_line("resources", {{"title", "T"}}));
  EXPECT_EQ(texts(loaded.problems), Strings{"resources.csv row 0 [price]: unknown column"});

  // All missing columns go into one problem instead of one each.
  auto lacking = columns;
  std::erase(lacking, "tags");
  std::erase(lacking, "snippet");
  EXPECT_EQ(texts(read_resources(header_with(lacking)).problems),
            Strings{"resources.csv row 0 [header]: missing columns: snippet, tags"});

  auto swapped = columns;
  std::swap(swapped[3], swapped[4]);
  EXPECT_EQ(texts(read_resources(header_with(swapped)).problems),
            Strings{"resources.csv row 0 [header]: columns are not in the format v1 order"});

  // Every name is known and none is missing, so a repeated column shows up as a fault of order.
  auto repeated = columns;
  repeated.push_back("title");
  EXPECT_EQ(texts(read_resources(header_with(repeated)).problems),
            Strings{"resources.csv row 0 [header]: columns are not in the format v1 order"});

  // Header cells are not trimmed, so the blank makes this another name. The column it replaces is
  // now missing as well, but only the unknown name is reported.
  auto blank = columns;
  blank[3] = " title";
  EXPECT_EQ(texts(read_resources(header_with(blank)).problems),
            Strings{"resources.csv row 0 [ title]: unknown column"});

  // An empty file has a header without columns, so all of them are missing; the comparison covers
  // just the start of the long list.
  auto empty = read_resources("");
  ASSERT_EQ(empty.problems.size(), 1u);
  EXPECT_EQ(empty.problems[0].message.rfind("missing columns: source_id, name_values, source_url, ", 0), 0u);
}

TEST_F(CsvSetTest, CellsFollowTheirHeaderCell) {
  // An unknown column is read by its name's kind, and the later of two
  // cells under one name wins.
  auto loaded = read_resources("title,price,draft,title,tags\nFirst,12,TRUE,Second,a|b\n, , ,Only\n");
  const auto& rows = loaded.set.rows("resources");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(to_compact(rows[0].values), R"({"title":"Second","price":"12","draft":true,"tags":["a","b"]})");
  EXPECT_EQ(to_compact(rows[1].values), R"({"title":"Only"})");
}

TEST_F(CsvSetTest, TrimmingAndEmptyCells) {
  // Cells are trimmed and then dropped if nothing is left, even when the blank was quoted.
  // description is the exception: it keeps its leading blanks.
  auto loaded = read_row({{"title", "  Fractions "},
                          {"description", "  two spaces"},
                          {"snippet", "   "},
                          {"bonus_title", ""},
                          {"tax_code", "\" \""}});
  EXPECT_TRUE(loaded.problems.empty());
  EXPECT_EQ(to_compact(loaded.set.rows("resources")[0].values),
            R"({"title":"Fractions","description":"  two spaces"})");
  // A description of blanks only is kept as it is, while the title disappears.
  auto blanks = read_row({{"title", "   "}, {"description", "   "}});
  EXPECT_EQ(to_compact(blanks.set.rows("resources")[0].values), R"({"description":"   "})");
}

TEST_F(CsvSetTest, YesNoAndWholeNumbers) {
  // Letter case does not matter, but the word has to be true or false; "yes" and "1" are refused
  // below.
  const std::vector<std::pair<std::string, std::string>> passing = {
      {"TRUE", "true"}, {"False", "false"}, {"tRuE", "true"}};
  for (const auto& [cell, value] : passing) {
    auto loaded = read_row({{"draft", cell}});
    EXPECT_TRUE(loaded.problems.empty()) << cell;
    EXPECT_EQ(to_compact(loaded.set.rows("resources")[0].values["draft"]), value);
  }
  for (std::string cell : {"yes", "1"}) {
    EXPECT_EQ(texts(read_row({{"draft", cell}}).problems),
              Strings{"resources.csv row 1 [draft]: '" + cell + "' must be true or false"});
  }
  // Blanks around a number are trimmed and leading zeros are allowed, so 007 is 7. The largest
  // value is that of a signed 64-bit integer; one more is refused below, although the JSON reader
  // accepts values up to 2^64-1.
  const std::vector<std::pair<std::string, int64_t>> numbers = {
      {"-12", -12}, {"--12", -12}, {"0", 0}, {"007", 7}, {" 5 ", 5}, {"9223372036854775807", INT64_MAX}};
  for (const auto& [cell, value] : numbers) {
    auto loaded = read_row({{"price_cents", cell}});
    EXPECT_TRUE(loaded.problems.empty()) << cell;
    EXPECT_EQ(loaded.set.rows("resources")[0].values["price_cents"], value) << cell;
  }
  // 1,200 has to be quoted in the file, or its comma would start a new cell.
  for (std::string cell : {"+12", "12.0", "\"1,200\"", "-", "12345678901234567890", "9223372036854775808", "1e3"}) {
    // The message shows the cell after CSV decoding, so without the quotes.
    std::string shown = cell == "\"1,200\"" ? "1,200" : cell;
    auto loaded = read_row({{"price_cents", cell}});
    EXPECT_EQ(texts(loaded.problems),
              Strings{"resources.csv row 1 [price_cents]: '" + shown + "' is not a whole number"});
    EXPECT_FALSE(loaded.set.rows("resources")[0].values.contains("price_cents"));
  }
}

TEST_F(CsvSetTest, ListCells) {
  // Splitting an empty cell gives one empty part, not an empty list, and a "|" at the end adds an
  // empty part. Parts are not trimmed: "3| 4|" becomes "3", " 4" and "".
  EXPECT_EQ(split_list_cell(""), Strings{""});
  EXPECT_EQ(split_list_cell("math| art"), (Strings{"math", " art"}));
  EXPECT_EQ(split_list_cell("math|"), (Strings{"math", ""}));
  auto loaded = read_row({{"tags", "math|art"}, {"grades", "3| 4|"}});
  EXPECT_EQ(to_compact(loaded.set.rows("resources")[0].values), R"({"grades":["3"," 4",""],"tags":["math","art"]})");
}

TEST_F(CsvSetTest, StructuredCells) {
  struct Case {
    std::string column;
    std::string cell;
    std::string result;  // compact JSON, or the problem's message
  };
  const std::string bundle_message = "Write source=<name>;source_id=<id>. resource_id and name are not accepted.";
  // Items are separated by "|" and their parts by ";". A page item has exactly two parts, so
  // "1;a;b" fails, while a name-value item is cut at its first ";" only, so "language;English;US"
  // has the value "English;US". An included file has two parts or three, the third being a count.
  // The message quotes the item at fault and not the whole cell, and a "|" at the end leaves an
  // empty item, quoted as ''.
  const std::vector<Case> cases = {
      {"pages", "12;Worksheet|3;Answer key", R"([{"number":12,"type":"Worksheet"},{"number":3,"type":"Answer key"}])"},
      {"pages", "2;", R"([{"number":2,"type":""}])"},
      {"pages", "12345678901234567890;x", R"([{"number":0,"type":"x"}])"},
      {"pages", "12", "'12' must be count;type"},
      {"pages", "1;a|x;Worksheet", "'x;Worksheet' must be count;type"},
      {"pages", "1;a;b", "'1;a;b' must be count;type"},
      {"pages", "1;a|", "'' must be count;type"},
      {"name_values", "language;English;US", R"([{"name":"language","value":"English;US"}])"},
      {"name_values", ";", R"([{"name":"","value":""}])"},
      {"name_values", "source;tpt|grade", "'grade' must be name;value"},
      {"included_files", "a.pdf;PDF|b.zip;ZIP;12",
       R"([{"file_name":"a.pdf","file_type":"PDF"},{"file_name":"b.zip","file_type":"ZIP","page_count":12}])"},
      {"included_files", "a.pdf", "'a.pdf' must be name;TYPE or name;TYPE;pages"},
      {"included_files", "a.pdf;PDF;x", "'a.pdf;PDF;x' must be name;TYPE or name;TYPE;pages"},
  };
  for (const auto& c : cases) {
    auto loaded = read_row({{c.column, c.cell}});
    const Json& values = loaded.set.rows("resources")[0].values;
    // Expected JSON begins with "[" and the messages with a quote, which is how one field of the
    // case serves both.
    if (c.result.starts_with("[")) {
      EXPECT_TRUE(loaded.problems.empty()) << c.cell;
      // value() returns null if the column is absent, so the comparison fails with a readable text
      // instead of an exception.
      EXPECT_EQ(to_compact(values.value(c.column, Json())), c.result) << c.cell;
    } else {
      EXPECT_EQ(texts(loaded.problems), Strings{"resources.csv row 1 [" + c.column + "]: " + c.result}) << c.cell;
    }
  }
}

TEST_F(CsvSetTest, BundleItemCells) {
  const std::string message = "Write source=<name>;source_id=<id>. resource_id and name are not accepted.";
  // An empty result stands for the shared message. The source reaches up to ";source_id=", so it
  // may contain ";" itself, and its blanks are kept: " my;shop ". A blank source, a space in the
  // id, a missing source or a "|" at the end is refused, and so are items given by name or
  // resource_id.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"source=tpt;source_id=123|source=tpt;source_id=124",
       R"([{"source":"tpt","source_id":"123"},{"source":"tpt","source_id":"124"}])"},
      {"source= my;shop ;source_id=a.1", R"([{"source":" my;shop ","source_id":"a.1"}])"},
      {"source_id=123", ""},
      {"name=Pack", ""},
      {"resource_id=5", ""},
      {"source= ;source_id=1", ""},
      {"source=tpt;source_id=1 2", ""},
      {"source=tpt;source_id=1|", ""},
  };
  for (const auto& [cell, result] : cases) {
    // bundles.csv is written first because read_resources below adds the required resources.csv
    // and then reads the whole folder.
    dir.write("bundles.csv", header_line("bundles") + row_line("bundles", {{"bundle_items", cell}}));
    auto loaded = read_resources(header_line("resources"));
    const Json& values = loaded.set.rows("bundles").at(0).values;
    if (!result.empty()) {
      EXPECT_TRUE(loaded.problems.empty()) << cell;
      EXPECT_EQ(to_compact(values.value("bundle_items", Json())), result) << cell;
    } else {
      EXPECT_EQ(texts(loaded.problems), Strings{"bundles.csv row 1 [bundle_items]: " + message}) << cell;
    }
  }
}

TEST_F(CsvSetTest, RecordsAndRowNumbers) {
  // The empty line and the line with only "" are skipped and take no number, while a line with a
  // comma or with blanks makes an empty row. That leaves a, the comma, the blanks, b and c as rows
  // 1 to 5. The record of b has 41 commas and so 42 cells under 41 columns; it is reported but
  // kept without the surplus cell.
  auto loaded = read_resources(header_line("resources") + "a\n\n,\n   \n\"\"\nb" + std::string(41, ',') + "x\nc\n");
  EXPECT_EQ(texts(loaded.problems), Strings{"resources.csv row 4 [(row)]: row has more cells than the header"});
  const auto& rows = loaded.set.rows("resources");
  ASSERT_EQ(rows.size(), 5u);
  std::vector<uint64_t> numbers;
  for (const auto& row : rows) numbers.push_back(row.row);
  EXPECT_EQ(numbers, (std::vector<uint64_t>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(rows[1].values.empty());  // only a comma
  EXPECT_TRUE(rows[2].values.empty());  // only blanks
  EXPECT_EQ(to_compact(rows[3].values), R"({"source_id":"b"})");
  EXPECT_EQ(to_compact(rows[4].values), R"({"source_id":"c"})");
}

TEST_F(CsvSetTest, UnreadableFiles) {
  // The header line and its newline fill bytes 0 to 9, so the bad byte is at offset 10, as the
  // message says.
  dir.write("reviews.csv", "source_id\n\xFF\n");
  fs::create_directory(dir.path() / "bundles.csv");
  // The byte order mark before the header is skipped; otherwise the first column would be an
  // unknown name. The two unreadable files do not stop this one from being read.
  auto loaded = read_resources("\xEF\xBB\xBF" + header_line("resources"));
  EXPECT_EQ(texts(loaded.problems), (Strings{"reviews.csv [file]: cannot be read: invalid UTF-8 at byte 10",
                                             "bundles.csv [file]: cannot be read: Is a directory (os error 21)"}));
}

TEST_F(CsvSetTest, HugeFileIsRefusedUnread) {
  auto path = dir.write("reviews.csv", "");
  // One byte above the limit, the smallest size that must be refused.
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(MAX_SET_CSV_BYTES + 1)), 0);  // sparse
  auto loaded = read_resources(header_line("resources"));
  EXPECT_EQ(texts(loaded.problems), Strings{"reviews.csv [file]: cannot be read: the file is larger than 512 MiB"});
}

TEST_F(CsvSetTest, PipeUnderAFileNameIsNotWaitedFor) {
  // Opening a pipe for reading normally blocks until somebody opens it for writing, and nobody
  // does here, so a loader that simply opened the file would hang the test.
  ASSERT_EQ(::mkfifo((dir.path() / "resources.csv").c_str(), 0600), 0);
  auto loaded = read_csv_set(dir.path());
  EXPECT_EQ(texts(loaded.problems), Strings{"resources.csv [file]: cannot be read: not a plain file"});
}

TEST_F(CsvSetTest, QuestionsFileOnlyAddsANotice) {
  // These bytes are not valid UTF-8, so the absence of a problem shows that the file's content is
  // not checked; its presence alone adds the notice.
  dir.write("q-and-a.csv", "\xFF not even csv");
  auto loaded = read_resources(header_line("resources"));
  EXPECT_TRUE(loaded.problems.empty());
  EXPECT_EQ(loaded.set.notes, Strings{std::string(QUESTIONS_CSV_NOTICE)});
  EXPECT_TRUE(loaded.set.rows("q-and-a").empty());
}

// ---------------------------------------------------------------------------
// json_files, is_ignored_name, load_set

TEST(JsonFiles, PicksPlainJsonFilesInByteOrder) {
  test::TempDir dir;
  // The extension may be in any letter case, but the notice record is left out only under its
  // exact lower-case name. Hidden files and those starting with "~$" are ignored, and "json"
  // without a dot has no extension. Byte order puts capitals before small letters, hence N, Z, a,
  // b.
  for (auto name : {"b.json", "a.JSON", "Z.json", ".hidden.json", "~$draft.json", "notice-acceptance.json",
                    "Notice-Acceptance.json", "notes.txt", "json"}) {
    dir.write(name, "{}");
  }
  fs::create_directory(dir.path() / "x.json");
  // A link counts as what it leads to: one to a plain file is listed under its own name, while a
  // broken one or one to a folder is not.
  fs::create_symlink(dir.path() / "b.json", dir.path() / "link.json");
  fs::create_symlink(dir.path() / "gone", dir.path() / "broken.json");
  fs::create_symlink(dir.path() / "x.json", dir.path() / "folder-link.json");
  EXPECT_EQ(json_files(dir.path()), (Strings{"Notice-Acceptance.json", "Z.json", "a.JSON", "b.json", "link.json"}));
  // A folder that does not exist gives an empty list and no exception.
  EXPECT_TRUE(json_files(dir.path() / "missing").empty());
}

TEST(IgnoredNames, SystemAndEditorFiles) {
  // A leading "." or "~$" is enough for a name to be ignored. desktop.ini and Thumbs.db match as
  // whole names in any letter case, __MACOSX only in capitals.
  for (auto name : {".DS_Store", ".x", "~$doc.docx", "__MACOSX", "desktop.ini", "Thumbs.DB", "DESKTOP.INI"}) {
    EXPECT_TRUE(is_ignored_name(name)) << name;
  }
  for (auto name : {"", "~doc", "__macosx", "thumbs.db.txt", "a.json"}) EXPECT_FALSE(is_ignored_name(name)) << name;
}

TEST(LoadSet, ChoosesTheReader) {
  // The folder grows through the test, and each load sees all files written so far.
  test::TempDir dir;
  dir.write("import.json", R"({"format_version": 1, "resources": [{"title": "T"}]})");
  // q-and-a.csv beside a JSON file does not count as mixing the two formats; it only adds its
  // notice.
  dir.write("q-and-a.csv", "");
  auto json = load_set(dir.path(), "");
  EXPECT_TRUE(json.set.from_json);
  EXPECT_TRUE(json.problems.empty());
  EXPECT_EQ(json.set.rows("resources").size(), 1u);
  EXPECT_EQ(json.set.notes, Strings{std::string(QUESTIONS_CSV_NOTICE)});

  // Empty files are enough: their presence makes the clash, and then neither format is read.
  dir.write("resources.csv", "");
  dir.write("bundles.csv", "");
  auto both = load_set(dir.path(), "");
  EXPECT_EQ(texts(both.problems),
            Strings{"import.json [file]: a set uses JSON or CSV, not both; also found resources.csv, bundles.csv"});
  EXPECT_TRUE(both.set.rows("resources").empty());

  // The CSV files are still there, but two JSON files are reported first and alone.
  dir.write("a.json", "{}");
  auto two = load_set(dir.path(), "");
  EXPECT_EQ(texts(two.problems), Strings{"a.json, import.json [file]: use one format v1 JSON file per set"});
}

TEST(LoadSet, NoticeRecordBesideCsvFilesIsACsvSet) {
  test::TempDir dir;
  // If this file counted as the set's JSON file, the folder would be read as JSON and get other
  // problems than the two missing CSV files.
  dir.write("notice-acceptance.json", "{}");
  auto loaded = load_set(dir.path(), "");
  EXPECT_FALSE(loaded.set.from_json);
  EXPECT_EQ(texts(loaded.problems),
            (Strings{"stores.csv [file]: file is missing", "resources.csv [file]: file is missing"}));
}

TEST(LoadSet, JsonFileThatCannotBeRead) {
  test::TempDir dir;
  auto path = dir.write("big.json", "");
  // One byte more than the reader accepts. The message then takes the same form as for a syntax
  // fault.
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(MAX_SET_JSON_BYTES + 1)), 0);  // sparse: nothing is written
  auto loaded = load_set(dir.path(), "");
  EXPECT_EQ(texts(loaded.problems), Strings{"big.json [file]: not valid UTF-8 JSON: the file is larger than 512 MiB"});
  // Labelled by the JSON file all the same: later problems of the set name it.
  EXPECT_EQ(loaded.set.labels.at("resources"), "big.json resources");
  EXPECT_EQ(loaded.set.labels.at("stores"), "big.json stores");
}

// Fixture with a data folder and one set inside it at sets/draft-1, the place where a links file
// is honoured.
class LinksFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_folder = data.path() / "sets" / "draft-1";
    fs::create_directories(set_folder);
  }

  void write_links(std::string_view text) const {
    auto path = set_folder / ".lessonfair-uploader-links";
    write_text(path, text);
  }

  test::TempDir data;
  fs::path set_folder;
};

// Returns null if the set has a source other than a linked folder, so null means no links file was
// used, and an empty map means one was used but named nothing. The map is borrowed from the set,
// which should outlive any use of the pointer.
const LinkMap* links_of(const ImportSet& set) {
  const auto* linked = std::get_if<FileSource::LinkedFolder>(&set.source.variant());
  return linked != nullptr ? linked->links.get() : nullptr;
}

TEST_F(LinksFileTest, KeepsSafeMembersOfASetBuiltInTheDataFolder) {
  // Only relative paths under images or files survive. The entries with "..", a leading slash, a
  // backslash, an empty name or the docs folder are dropped one by one, and the others stay.
  // files/pack.pdf appears twice, and the later target wins.
  write_links(R"({"images/cover.png": "/home/t/Pictures/cover.png", "files/pack.pdf": "/home/t/pack.pdf",
                  "../cover.png": "/x", "images/../x.png": "/x", "/images/a.png": "/x", "docs/a.pdf": "/x",
                  "images\\a.png": "/x", "": "/x", "files/pack.pdf": "/home/t/pack-v2.pdf"})");
  auto loaded = load_set(set_folder, data.path());
  const LinkMap* links = links_of(loaded.set);
  ASSERT_NE(links, nullptr);
  EXPECT_EQ(*links,
            (LinkMap{{"files/pack.pdf", "/home/t/pack-v2.pdf"}, {"images/cover.png", "/home/t/Pictures/cover.png"}}));
  EXPECT_EQ(std::get<FileSource::LinkedFolder>(loaded.set.source.variant()).folder, set_folder);
  EXPECT_EQ(loaded.problems.size(), 2u);  // the CSV set's missing files; the links file adds nothing
}

TEST_F(LinksFileTest, IgnoredUnlessItIsAnObjectOfTexts) {
  // One value that is not text discards the whole file instead of just that entry. A byte order
  // mark also makes it unusable, although import.json may start with one.
  for (std::string_view text : {"[]", R"({"images/a.png": 1})", "{", "\xEF\xBB\xBF{}", ""}) {
    write_links(text);
    EXPECT_TRUE(std::holds_alternative<FileSource::Folder>(load_set(set_folder, data.path()).set.source.variant()))
        << text;
  }
  // Blanks around the object are allowed. The result is a linked folder with an empty map, not a
  // plain folder.
  write_links(" {} \n");
  auto loaded = load_set(set_folder, data.path());
  ASSERT_NE(links_of(loaded.set), nullptr);
  EXPECT_TRUE(links_of(loaded.set)->empty());
}

TEST_F(LinksFileTest, AppliesToJsonSetsWithProblemsToo) {
  // The missing format_version gives the set a problem, yet the links are still attached.
  write_text(set_folder / "import.json", R"({"resources": []})");
  write_links(R"({"images/a.png": "/pics/a.png"})");
  auto loaded = load_set(set_folder, data.path());
  EXPECT_EQ(texts(loaded.problems), Strings{"import.json [format_version]: must be 1"});
  ASSERT_NE(links_of(loaded.set), nullptr);
  EXPECT_EQ(links_of(loaded.set)->size(), 1u);
}

TEST_F(LinksFileTest, IgnoredOutsideTheDataFolder) {
  // A downloaded folder could name any private file; only sets the
  // application built itself may use links.
  write_links(R"({"images/a.png": "/home/t/.ssh/id_ed25519"})");
  test::TempDir elsewhere;
  fs::path outside = elsewhere.path() / "download";
  fs::create_directory(outside);
  fs::copy_file(set_folder / ".lessonfair-uploader-links", outside / ".lessonfair-uploader-links");
  // The link's path lies inside the data folder, but it leads outside. Judging the path as spelled
  // would accept it, so the folder has to be resolved first.
  fs::create_directory_symlink(outside, data.path() / "sets" / "linked-in");
  for (const fs::path& folder : {outside, data.path() / "sets" / "linked-in", data.path()}) {
    EXPECT_TRUE(std::holds_alternative<FileSource::Folder>(load_set(folder, data.path()).set.source.variant()))
        << folder;
  }
  // Without a data folder no set can lie inside it, so the same links file is ignored.
  EXPECT_TRUE(std::holds_alternative<FileSource::Folder>(load_set(set_folder, "").set.source.variant()));
  // Differences in spelling do not matter: a "." in the middle and a slash at the end still name
  // the same folders. The loaded set is a temporary, so the pointer is only compared and not kept.
  EXPECT_NE(links_of(load_set(data.path() / "sets" / "." / "draft-1", data.path() / "").set), nullptr);
}

// ---------------------------------------------------------------------------
// The fixture sets

TEST(FixtureSets, BothAreCleanAndHoldTheSameRows) {
  const fs::path fixtures = LF_FIXTURES_DIR;
  auto json = load_set(fixtures / "json-set", "");
  auto csv = load_set(fixtures / "csv-set", "");
  for (const auto* loaded : {&json, &csv}) {
    EXPECT_EQ(texts(loaded->problems), Strings{});
    EXPECT_EQ(texts(validate_set(loaded->set, {}, {})), Strings{}) << loaded->set.folder;
  }
  EXPECT_TRUE(json.set.from_json);
  EXPECT_FALSE(csv.set.from_json);
  // Questions are read from JSON only, so this section has no CSV rows to compare with and stays
  // out of the loop below.
  EXPECT_EQ(json.set.rows("q-and-a").size(), 1u);
  for (auto section : {"stores", "resources", "bundles"}) {
    const auto& a = json.set.rows(section);
    const auto& b = csv.set.rows(section);
    // Equal sizes must be certain before the loop indexes both lists with one counter.
    ASSERT_EQ(a.size(), b.size()) << section;
    for (size_t i = 0; i < a.size(); ++i) {
      // Only the values are compared, in compact form, so the order of fields counts as well.
      // Labels differ between the formats by design of the two readers.
      EXPECT_EQ(to_compact(a[i].values), to_compact(b[i].values)) << section << " row " << a[i].row;
    }
  }
  // Compares the first review of each set only; the number of reviews is not checked.
  EXPECT_EQ(to_compact(json.set.rows("reviews")[0].values), to_compact(csv.set.rows("reviews")[0].values));
}

}  // namespace
}  // namespace lf
