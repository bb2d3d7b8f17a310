// The set rules: stores, resources and bundles, the package and bundle
// items, reviews, questions and answers, and the CSV-only rule.
#include "lf/sets/validate.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "lf/base/digest.h"
#include "lf/base/text.h"
#include "lf/sets/loader.h"
#include "temp_dir.h"

namespace lf {
namespace {

using Strings = std::vector<std::string>;

// Compares problems as the text a user sees, so file, section, row, field and wording are checked
// together and a failed test prints readable lines.
std::vector<std::string> texts(const std::vector<SetProblem>& problems) {
  std::vector<std::string> out;
  for (const auto& problem : problems) out.push_back(problem.to_string());
  return out;
}

// A JSON set in a folder of its own: one valid store and one valid product
// to start from, which each test changes.
class RulesTest : public ::testing::Test {
 protected:
  // The files are real because the rules look for them on disk. The starting document does not use
  // files/pack.pdf; it is there for the digest tests.
  RulesTest() {
    dir.write("images/c.png", "png");
    dir.write("files/pack.pdf", "pdf bytes");
    document = Json::parse(R"({
      "format_version": 1,
      "stores": [{"store_key": "main", "store_name": "Main", "description": "d"}],
      "resources": [{"source_id": "r1", "name_values": [{"name": "source", "value": "tpt"}], "title": "T",
                     "description": "D", "price_cents": 100, "subject": "Math", "cover_path": "images/c.png",
                     "store_key": "main"}]
    })");
  }

  // A row with the required fields and no store_key, so it can be added without depending on the
  // stores of the test. Its source is tpt unless given, which matters because duplicates are
  // judged by source and source_id together.
  static Json product(std::string_view id, std::string_view source = "tpt") {
    return Json{{"source_id", id},
                {"name_values", Json::array({Json{{"name", "source"}, {"value", source}}})},
                {"title", "T"},
                {"description", "D"},
                {"price_cents", 100},
                {"subject", "Math"},
                {"cover_path", "images/c.png"}};
  }

  // A product row with bundle_items added, so a bundle meets the same field rules as a resource.
  // An empty list of items gives an empty array, not a missing key.
  static Json bundle(std::string_view id, const std::vector<std::pair<std::string, std::string>>& items) {
    Json row = product(id);
    row["bundle_items"] = Json::array();
    for (const auto& [source, source_id] : items)
      row["bundle_items"].push_back({{"source", source}, {"source_id", source_id}});
    return row;
  }

  // A reference into the document: a change made through it shows in the next call of problems().
  Json& resource() { return document["resources"][0]; }
  Json& store() { return document["stores"][0]; }

  LoadedSet load() const {
    // Goes through the real reader, from text, so the rules see rows as they are after loading.
    // The reader must find nothing, which keeps its messages apart from those of the rules; a test
    // whose data the reader refuses has to call it directly. EXPECT is used because ASSERT cannot
    // return from a function that gives back a value.
    auto loaded = read_import_json(ImportSet(dir.path(), true), "import.json", to_compact(document));
    EXPECT_EQ(texts(loaded.problems), Strings{});
    return loaded;
  }

  // Loads the document afresh on every call, so a test can change it, ask again and see the new
  // state alone. The empty second argument of validate_set means that nothing has been uploaded
  // already.
  Strings problems(const OtherParts& other_parts = {}, const std::string& part_name = "") const {
    auto loaded = load();
    loaded.set.part_name = part_name;
    return texts(validate_set(loaded.set, {}, other_parts));
  }

  // The root of the set: a path such as images/c.png is looked up below it.
  test::TempDir dir;
  Json document;
};

TEST_F(RulesTest, CleanSetHasNoProblems) { EXPECT_EQ(problems(), Strings{}); }

// ---------------------------------------------------------------------------
// Stores

TEST_F(RulesTest, StoreSectionAsAWhole) {
  document.erase("stores");
  // The resource lets go of its store too, so that the missing section is the one thing wrong.
  resource().erase("store_key");
  EXPECT_EQ(problems(), Strings{"import.json stores [file]: at least one store row is needed"});

  document["stores"] = Json::array();
  // The second logo differs from the others by one capital letter, and paths are compared exactly,
  // so it counts as another file. The problem is given once for the section, without a row.
  for (auto logo : {"images/a.png", "images/A.png", "images/a.png"}) {
    Json row{{"store_key", fill("s{}", document["stores"].size())},
             {"store_name", "S"},
             {"description", "d"},
             {"logo_path", logo}};
    document["stores"].push_back(row);
  }
  // Both files exist, so that no problem about a missing file joins the one under test.
  dir.write("images/a.png", "a");
  dir.write("images/A.png", "A");
  EXPECT_EQ(problems(), Strings{"import.json stores [logo_path]: every store that sets logo_path must name the "
                                "same file (one photo per seller)"});
  document["stores"][1]["logo_path"] = "images/a.png";
  EXPECT_EQ(problems(), Strings{});
}

TEST_F(RulesTest, StoreKeys) {
  store()["store_key"] = "Main_Store";
  // Row 2 becomes a copy of row 1, so its key is both invalid and repeated, and both are reported,
  // the invalid form first.
  document["stores"].push_back(store());
  resource()["store_key"] = "Main_Store";  // an invalid key still counts as one of the set's stores
  EXPECT_EQ(problems(), (Strings{"import.json stores row 1 [store_key]: 'Main_Store' is not a valid store key",
                                 "import.json stores row 2 [store_key]: 'Main_Store' is not a valid store key",
                                 "import.json stores row 2 [store_key]: duplicate store_key 'Main_Store'"}));
}

TEST_F(RulesTest, StoreRowRules) {
  store().erase("store_name");
  store().erase("description");
  // Repeats ignore case, so math repeats Math. The last name is longer than the 80 characters
  // allowed, and the message shows its first 40 to stay short.
  store()["categories"] = {"Math", " Art", "math", std::string(100, 'x')};
  // 100 is the highest value allowed and gives no problem, while 101 on the other axis does.
  store()["banner_focal_x"] = 100;
  store()["banner_focal_y"] = 101;
  const std::string forty(40, 'x');
  EXPECT_EQ(problems(),
            (Strings{"import.json stores row 1 [store_name]: required value is empty",
                     "import.json stores row 1 [description]: required value is empty",
                     "import.json stores row 1 [categories]: ' Art' must be 1 to 80 characters with no leading or "
                     "trailing space",
                     "import.json stores row 1 [categories]: 'math' repeats",
                     "import.json stores row 1 [categories]: '" + forty +
                         "' must be 1 to 80 characters with no leading or trailing space",
                     "import.json stores row 1 [banner_focal_y]: must be 0 to 100"}));
  store()["banner_focal_y"] = -1;
  store()["categories"] = Json::array();
  // 513 names is one over the limit. C0, added after them, is still found to repeat c0, so the
  // check for repeats does not stop at the limit.
  for (int i = 0; i < 513; ++i) store()["categories"].push_back(fill("c{}", i));
  store()["categories"].push_back("C0");
  EXPECT_EQ(problems(), (Strings{"import.json stores row 1 [store_name]: required value is empty",
                                 "import.json stores row 1 [description]: required value is empty",
                                 "import.json stores row 1 [categories]: at most 512 categories",
                                 "import.json stores row 1 [categories]: 'C0' repeats",
                                 "import.json stores row 1 [banner_focal_y]: must be 0 to 100"}));
}

TEST_F(RulesTest, FocalPointsBeyondTheSignedRangeAreLeftToTheSchema) {
  // 9223372036854775808 is one more than a signed 64-bit integer holds, and this rule passes it
  // over. The value on the next line is the largest that fits, so it is compared and found to be
  // over 100.
  store()["banner_focal_x"] = 9223372036854775808ull;
  store()["banner_focal_y"] = 9223372036854775807ll;
  EXPECT_EQ(problems(), Strings{"import.json stores row 1 [banner_focal_y]: must be 0 to 100"});
}

// ---------------------------------------------------------------------------
// File references

TEST_F(RulesTest, FileReferences) {
  dir.write("images/p.png", "p");
  // A folder whose name looks like a PDF. A reference needs a regular file behind it, so this one
  // is reported as not found.
  std::filesystem::create_directories(dir.path() / "files" / "folder.pdf");
  // The previews go through two checks, first the picture path rule and then the location rule, so
  // one bad path can appear twice. The empty path, the two dots, the leading slash and the
  // backslash fail both. The img/ path and the missing picture pass the first and fail the second.
  // One entry, images/p.png, passes both.
  resource()["previews"] = {"images/a..b.png", "", "img/x.png", "images/missing.png", "images/p.png", "/images/p.png",
                            "images\\p.png"};
  resource()["file_path"] = "files/folder.pdf";
  store()["banner_path"] = "banner.png";
  // The store comes first. For the resource, all the picture messages stand before those on
  // location, and within the latter file_path comes before the previews; the order of the rules
  // decides, not the order of the paths.
  EXPECT_EQ(problems(),
            (Strings{"import.json stores row 1 [banner_path]: 'banner.png' must be under images/ or files/",
                     "import.json resources row 1 [previews]: 'images/a..b.png' must be .png, .jpg, .jpeg or .webp",
                     "import.json resources row 1 [previews]: '' must be .png, .jpg, .jpeg or .webp",
                     "import.json resources row 1 [previews]: '/images/p.png' must be .png, .jpg, .jpeg or .webp",
                     "import.json resources row 1 [previews]: 'images\\p.png' must be .png, .jpg, .jpeg or .webp",
                     "import.json resources row 1 [file_path]: file 'files/folder.pdf' was not found in the set",
                     "import.json resources row 1 [previews]: 'images/a..b.png' must be relative, with no '..'",
                     "import.json resources row 1 [previews]: '' must be relative, with no '..'",
                     "import.json resources row 1 [previews]: 'img/x.png' must be under images/ or files/",
                     "import.json resources row 1 [previews]: file 'images/missing.png' was not found in the set",
                     "import.json resources row 1 [previews]: '/images/p.png' must be relative, with no '..'",
                     "import.json resources row 1 [previews]: 'images\\p.png' must be relative, with no '..'"}));
}

TEST(PathTests, PicturePaths) {
  // Capitals in the extension are accepted here, although the import schema refuses them in a
  // cover path. No folder is needed either, since that belongs to another rule.
  for (auto path : {"a.PNG", "images/x.Jpeg", "x.jpg", "images/y.webp", "a.b.png"})
    EXPECT_TRUE(is_picture_path(path)) << path;
  // A name is needed before the dot, and the last extension counts, so a.png.txt is not a picture.
  for (auto path : {"", ".png", ".jpeg", "a.gif", "/a.png", "a/../b.png", "a\\b.png", "a.png.txt", "apng"}) {
    EXPECT_FALSE(is_picture_path(path)) << path;
  }
}

TEST(PathTests, RealDates) {
  // 2024 and 2000 are leap years, the second because it divides by 400. In a timestamp the seconds
  // and their fraction may be left out, but the zone may not.
  for (auto date : {"2024-02-29", "2024-02-29T10:00:00Z", "2024-02-29T10:00+02:00", "2000-02-29",
                    "2023-12-31T23:59:59.123456789-11:30", "2024-04-30"}) {
    EXPECT_TRUE(is_real_date(date)) << date;
  }
  // 1900 divides by 100 but not by 400, so it had no 29 February. The two times without a zone
  // fail for that alone, since their day is real. Hour 24 and a trailing space are refused as
  // well.
  for (auto date : {"2023-02-29", "1900-02-29", "2024-02-30", "2024-04-31", "2024-02-29T10:00", "2024-02-29T10:00:00",
                    "2024-2-29", "2024-02-29 ", "2024-13-01", "2024-02-29T24:00Z", "24-02-29"}) {
    EXPECT_FALSE(is_real_date(date)) << date;
  }
}

// ---------------------------------------------------------------------------
// Resources and bundles

TEST_F(RulesTest, RequiredFieldsInOrder) {
  // Taken away in another order than the expected messages, which follow the rule's own list of
  // fields.
  resource().erase("title");
  resource().erase("name_values");
  resource()["price_cents"] = nullptr;  // an empty value counts as missing
  EXPECT_EQ(problems(), (Strings{"import.json resources row 1 [name_values]: required value is empty",
                                 "import.json resources row 1 [title]: required value is empty",
                                 "import.json resources row 1 [price_cents]: required value is empty"}));
}

// Many faults in one row show that a problem in one field does not stop the checks of the others,
// and in which order they are reported.
TEST_F(RulesTest, ProductFieldRules) {
  resource()["source_id"] = "r 1";
  resource()["subject"] = "math";
  resource()["price_cents"] = -1;
  // Negative, but present: with on_sale true below, it is reported as negative and not as a
  // missing sale price.
  resource()["sale_price_cents"] = -5;
  // Zero is not negative, so this field gives no problem.
  resource()["discount_price_cents"] = 0;
  resource()["on_sale"] = true;
  resource()["store_key"] = "other";
  // The second code has a space where the semicolon should be.
  resource()["standards"] = {"CCSS;3.NF.A.1", "CCSS 3.NF"};
  // A keyword of 64 characters is allowed and one of 65 is not. The message shows the first 20 and
  // an ellipsis.
  resource()["keywords"] = {std::string(64, 'k'), std::string(65, 'k')};
  // The file is written as well, so that the extension is the sole fault of the cover.
  resource()["cover_path"] = "images/cover.gif";
  dir.write("images/cover.gif", "gif");
  resource()["previews"] = {"images/c.png", "images/c.gif"};
  dir.write("images/c.gif", "gif");
  // There is no file_path, so the digest is judged by its form alone and nothing is compared.
  resource()["file_sha512"] = "abc";
  EXPECT_EQ(problems(),
            (Strings{"import.json resources row 1 [source_id]: 'r 1' must be 1-128 of A-Z a-z 0-9 . _ : -",
                     "import.json resources row 1 [subject]: 'math' is not a format v1 subject",
                     "import.json resources row 1 [price_cents]: must not be negative",
                     "import.json resources row 1 [sale_price_cents]: must not be negative",
                     "import.json resources row 1 [store_key]: store_key 'other' is not in this set's stores",
                     "import.json resources row 1 [standards]: 'CCSS 3.NF' must be FRAMEWORK;CODE",
                     "import.json resources row 1 [keywords]: '" + std::string(20, 'k') + "...' is over 64 characters",
                     "import.json resources row 1 [cover_path]: cover must be .png, .jpg, .jpeg or .webp",
                     "import.json resources row 1 [previews]: 'images/c.gif' must be .png, .jpg, .jpeg or .webp",
                     "import.json resources row 1 [file_sha512]: must be 128 lowercase hex characters"}));
}

TEST_F(RulesTest, SaleNeedsASalePrice) {
  resource()["on_sale"] = true;
  EXPECT_EQ(problems(), Strings{"import.json resources row 1 [sale_price_cents]: on_sale is true but no sale price"});
  // Zero counts as a sale price; what the rule asks for is a value, not a positive one.
  resource()["sale_price_cents"] = 0;
  EXPECT_EQ(problems(), Strings{});
  resource()["on_sale"] = false;
  resource().erase("sale_price_cents");
  EXPECT_EQ(problems(), Strings{});
}

TEST_F(RulesTest, SubjectUnknownWaitsForTheSubjectQuestions) {
  // This exact spelling is let through although it is no subject of the format. Another case, a
  // trailing space or a near miss such as Maths is refused.
  resource()["subject"] = "Unknown";
  EXPECT_EQ(problems(), Strings{});
  for (auto subject : {"unknown", "Unknown ", "Maths"}) {
    resource()["subject"] = subject;
    EXPECT_EQ(problems(),
              Strings{fill("import.json resources row 1 [subject]: '{}' is not a format v1 subject", subject)});
  }
}

TEST_F(RulesTest, StoreKeysWithoutStores) {
  // The section has a row, so it is not missing, but the row brings no key. The resource's main
  // therefore matches nothing, and both rows are reported.
  document["stores"] = Json::array({Json{{"store_name", "S"}, {"description", "d"}}});
  EXPECT_EQ(problems(),
            (Strings{"import.json stores row 1 [store_key]: required value is empty",
                     "import.json resources row 1 [store_key]: store_key 'main' is not in this set's stores"}));
}

TEST_F(RulesTest, Digests) {
  const std::string right = sha512_hex("pdf bytes");
  resource()["file_path"] = "files/pack.pdf";
  resource()["file_sha512"] = right;
  EXPECT_EQ(problems(), Strings{});

  std::string upper = right;
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can have.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The same digest in capitals fails twice: it has the wrong form, and the comparison with the
  // computed lower-case text is exact.
  resource()["file_sha512"] = upper;
  EXPECT_EQ(problems(),
            (Strings{"import.json resources row 1 [file_sha512]: must be 128 lowercase hex characters",
                     "import.json resources row 1 [file_sha512]: does not match the SHA-512 of file_path"}));

  resource()["file_sha512"] = right;
  // The digest is right, but the path is absolute. Just the path is reported; no digest message is
  // added for a path that may not be used.
  resource()["file_path"] = "/x/y.pdf";
  EXPECT_EQ(problems(), Strings{"import.json resources row 1 [file_path]: '/x/y.pdf' must be relative, with no '..'"});

  // The digest rule does not need the images/ or files/ folder.
  dir.write("pack.pdf", "other bytes");
  // The path lacks its folder but is relative, so the file is still read and its different content
  // is reported too.
  resource()["file_path"] = "pack.pdf";
  EXPECT_EQ(problems(),
            (Strings{"import.json resources row 1 [file_path]: 'pack.pdf' must be under images/ or files/",
                     "import.json resources row 1 [file_sha512]: does not match the SHA-512 of file_path"}));
}

TEST_F(RulesTest, DigestOfAPipeIsNotWaitedFor) {
  // A pipe cannot be created where a file already exists, so the file goes first.
  std::filesystem::remove(dir.path() / "files" / "pack.pdf");
  // Opening a pipe to read waits until someone writes, and here no one does, so a rule that opened
  // it in the plain way would hang the test. The pipe is expected to give no problem at all,
  // neither a missing file nor a wrong digest.
  ASSERT_EQ(::mkfifo((dir.path() / "files" / "pack.pdf").c_str(), 0600), 0);
  resource()["file_path"] = "files/pack.pdf";
  resource()["file_sha512"] = sha512_hex("pdf bytes");
  EXPECT_EQ(problems(), Strings{});
}

TEST_F(RulesTest, DuplicatePairsAcrossResourcesAndBundles) {
  document["resources"].push_back(product("r1", "other"));  // another source: not a duplicate
  // Both bundles carry the pair of resource row 1, and both messages name resources as the other
  // place: the first holder of a pair is the one reported, not the latest.
  document["bundles"] = Json::array({bundle("r1", {{"tpt", "r2"}, {"tpt", "r3"}}), bundle("r1", {})});
  document["resources"].push_back(product("r2"));
  document["resources"].push_back(product("r3"));
  Json no_source = product("x");
  // Without a source the pair is the empty text and x. Two such rows still count as duplicates, so
  // row 6 is reported against row 5.
  no_source.erase("name_values");
  document["resources"].push_back(no_source);
  document["resources"].push_back(no_source);
  auto found = problems();
  const Strings expected = {
      "import.json resources row 6 [name_values]: required value is empty",
      "import.json resources row 6 [source_id]: duplicate source '' source_id 'x' (also in import.json resources)",
      "import.json bundles row 1 [source_id]: duplicate source 'tpt' source_id 'r1' (also in import.json resources)",
      "import.json bundles row 2 [source_id]: duplicate source 'tpt' source_id 'r1' (also in import.json resources)",
  };
  // The second bundle has no items, and resource row 5 has no name_values. Those messages are true
  // but not what is tested here, so they are dropped before the comparison.
  std::erase_if(found, [](const std::string& p) { return p.find("bundle_items") != std::string::npos; });
  std::erase_if(found, [](const std::string& p) { return p.find("row 5 [name_values]") != std::string::npos; });
  EXPECT_EQ(found, expected);
}

// ---------------------------------------------------------------------------
// The package and bundle items

TEST_F(RulesTest, PackageWithReviewsNeedsAProduct) {
  // The review now has nothing to belong to. The package as a whole is reported once, and the
  // review row is reported as well for its own source_id.
  document["resources"] = Json::array();
  document["reviews"] = Json::array({Json{{"source_id", "r1"}, {"rating", 5}, {"body", "Good"}}});
  EXPECT_EQ(problems(),
            (Strings{"import.json reviews [file]: a package with reviews needs at least one resource or bundle row",
                     "import.json reviews row 1 [source_id]: source_id 'r1' does not match a resource in this set"}));
}

TEST_F(RulesTest, BundleItemsInAFolderSet) {
  document["resources"].push_back(product("r2"));
  Json missing_items = product("b0");
  // In row order: no items, one item, repeats and a bundle inside a bundle, and an item under
  // another source. The last one names r1 under other, while the set has r1 under tpt.
  document["bundles"] = Json::array({
      missing_items,
      bundle("b1", {{"tpt", "r1"}}),
      bundle("b2", {{"tpt", "r1"}, {"tpt", "r1"}, {"tpt", "b1"}, {"tpt", "b1"}}),
      bundle("b3", {{"other", "r1"}, {"tpt", "r2"}}),
  });
  document["bundles"][3]["bundle_items"].push_back(Json{{"source", "tpt"}});  // no source_id: fails the reader
  // Calls the reader directly because load() expects it to find nothing, and here it must refuse
  // the item without a source_id.
  auto loaded = read_import_json(ImportSet(dir.path(), true), "import.json", to_compact(document));
  EXPECT_EQ(
      texts(loaded.problems),
      Strings{R"(import.json bundles row 4 [bundle_items]: each item must be {"source": ..., "source_id": ...})"});
  // Puts values into the row that the reader would not let through, to show that the rules cope
  // with them too. An object without source_id and a bare number give one message each; the valid
  // third item gives none.
  loaded.set.rows("bundles")[3].values["bundle_items"] =
      Json::parse(R"([{"source": "tpt"}, 5, {"source": "tpt", "source_id": "r2"}])");
  // In row 3 the second b1 is reported as a repeat and again as a bundle, so the two checks do not
  // hide each other. The missing list in row 1 counts as empty and as too short.
  EXPECT_EQ(texts(validate_set(loaded.set, {}, {})),
            (Strings{"import.json bundles row 1 [bundle_items]: required value is empty",
                     "import.json bundles row 1 [bundle_items]: a bundle needs at least 2 items",
                     "import.json bundles row 2 [bundle_items]: a bundle needs at least 2 items",
                     "import.json bundles row 3 [bundle_items]: duplicate item source=tpt;source_id=r1",
                     "import.json bundles row 3 [bundle_items]: 'b1' is a bundle; bundles cannot contain bundles",
                     "import.json bundles row 3 [bundle_items]: duplicate item source=tpt;source_id=b1",
                     "import.json bundles row 3 [bundle_items]: 'b1' is a bundle; bundles cannot contain bundles",
                     "import.json bundles row 4 [bundle_items]: each item is source and source_id",
                     "import.json bundles row 4 [bundle_items]: each item is source and source_id"}));
  // Drops the row with the broken items, so that row 4 can be tried again with well-formed ones.
  loaded.set.rows("bundles").resize(3);
  loaded.set.rows("bundles").push_back(SetRow{"bundles", bundle("b3", {{"other", "r1"}, {"tpt", "r2"}}), 4});
  auto found = texts(validate_set(loaded.set, {}, {}));
  // The pair must match as a whole: r1 exists in the set, but under tpt, so the item under other
  // is not found.
  EXPECT_EQ(
      found.back(),
      "import.json bundles row 4 [bundle_items]: source_id 'r1' is not in import.json resources or already uploaded");
  // Uploaded resources are given by source_id alone, so r1 now satisfies the item under other as
  // well. The last problem left is then the one of row 3.
  EXPECT_EQ(texts(validate_set(loaded.set, {"r1"}, {})).back(),
            "import.json bundles row 3 [bundle_items]: 'b1' is a bundle; bundles cannot contain bundles");
}

TEST_F(RulesTest, BundleItemsInAnExportPart) {
  // One item for each place it can be: its own part, an earlier or later part as a resource, an
  // earlier or later part as a bundle, and nowhere.
  document["bundles"] = Json::array({bundle(
      "b1", {{"tpt", "r1"}, {"tpt", "p1"}, {"tpt", "p3"}, {"tpt", "b1p1"}, {"tpt", "b3p3"}, {"tpt", "nowhere"}})});
  const OtherParts other_parts = {
      {{"tpt", "p1"}, PartItemPlace{"resources", "earlier", "shop-part-1"}},
      {{"tpt", "p3"}, PartItemPlace{"resources", "later", "shop-part-3"}},
      {{"tpt", "b1p1"}, PartItemPlace{"bundles", "earlier", "shop-part-1"}},
      {{"tpt", "b3p3"}, PartItemPlace{"bundles", "later", "shop-part-3"}},
      {{"tpt", "r1"}, PartItemPlace{"resources", "later", "shop-part-3"}},  // its own part comes first
  };
  // The resource p1 from an earlier part is accepted and gives no message; p3 is refused because
  // its part comes later. A bundle is refused wherever it is. For the unknown item the message
  // speaks of an earlier part, where a set that is no part speaks of uploads.
  EXPECT_EQ(problems(other_parts, "shop-part-2"),
            (Strings{"import.json bundles row 1 [bundle_items]: source_id 'p3' is in a later part (shop-part-3); a "
                     "bundle's items must be in its own part or an earlier one",
                     "import.json bundles row 1 [bundle_items]: 'b1p1' is a bundle (in shop-part-1); bundles cannot "
                     "contain bundles",
                     "import.json bundles row 1 [bundle_items]: 'b3p3' is a bundle (in shop-part-3); bundles cannot "
                     "contain bundles",
                     "import.json bundles row 1 [bundle_items]: source_id 'nowhere' is not in import.json resources or "
                     "an earlier part"}));
}

// ---------------------------------------------------------------------------
// Reviews, questions and answers

TEST_F(RulesTest, ReviewRules) {
  // Gives the second review a bundle to point at, since a review may belong to a bundle as well as
  // to a resource. Both of the bundle's items exist, so it adds no problems.
  document["bundles"] = Json::array({bundle("b1", {{"tpt", "r1"}, {"tpt", "r1x"}})});
  document["resources"].push_back(product("r1x"));
  Json ok{{"source_id", "r1"}, {"rating", 5}, {"body", "Good"}};
  // Copies the valid review and overwrites the given keys, so a row shows just what differs.
  auto with = [&](Json changes) {
    Json row = ok;
    row.update(changes);
    return row;
  };
  // Row 2 sits on the limits and passes: 64 characters of reviewer, 120 of title, the lowest
  // rating. Row 3 goes one beyond each of them, and its date is 30 February. Rows 4 and 5 try an
  // e-mail address and a link as the reviewer, then an address with a space and one of 2049
  // characters.
  document["reviews"] = Json::array({
      ok,
      with({{"source_id", "b1"},
            {"rating", 1},
            {"reviewer", std::string(64, 'a')},
            {"title", std::string(120, 't')},
            {"listing_url", "https://example.org/p/1?x=y"},
            {"reviewed_on", "2024-02-29T10:00+02:00"}}),
      with({{"source_id", "nope"},
            {"rating", 0},
            {"body", std::string(5001, 'b')},
            {"title", std::string(121, 't')},
            {"reviewer", std::string(65, 'a')},
            {"listing_url", "ftp://example.org"},
            {"reviewed_on", "2024-02-30"}}),
      with({{"rating", 6}, {"reviewer", "sam@example.org"}, {"listing_url", "https://a b"}}),
      with({{"reviewer", "see http://x"}, {"listing_url", "https://" + std::string(2041, 'x')}}),
  });
  EXPECT_EQ(
      problems(),
      (Strings{"import.json reviews row 3 [source_id]: source_id 'nope' does not match a resource in this set",
               "import.json reviews row 3 [rating]: must be 1 to 5",
               "import.json reviews row 3 [body]: at most 5000 characters",
               "import.json reviews row 3 [title]: at most 120 characters",
               "import.json reviews row 3 [reviewer]: Teacher, or a first name and last initial; at most 64 "
               "characters, no email or link",
               "import.json reviews row 3 [listing_url]: must be an http or https address",
               "import.json reviews row 3 [reviewed_on]: must be a real date, YYYY-MM-DD, or a timestamp ending in "
               "Z or a UTC offset",
               "import.json reviews row 4 [rating]: must be 1 to 5",
               "import.json reviews row 4 [reviewer]: Teacher, or a first name and last initial; at most 64 "
               "characters, no email or link",
               "import.json reviews row 4 [listing_url]: must be an http or https address",
               "import.json reviews row 5 [reviewer]: Teacher, or a first name and last initial; at most 64 "
               "characters, no email or link",
               "import.json reviews row 5 [listing_url]: must be an http or https address"}));
}

TEST_F(RulesTest, RepliesAndReviewIds) {
  Json review{{"source_id", "r1"}, {"rating", 5}, {"body", "Good"}};
  auto with = [&](Json changes) {
    Json row = review;
    row.update(changes);
    return row;
  };
  document["resources"].push_back(product("r2"));
  // Row 1 has a reply of spaces, which counts as empty. Row 4 is valid despite the spaces around
  // its text and takes the id a:1. Row 5 repeats that id for the same resource and is refused,
  // while row 6 may use it because it belongs to r2.
  document["reviews"] = Json::array({
      with({{"reply", {{"body", "   "}}}}),
      with({{"reply", {{"body", "<b>Thanks</b>"}, {"replied_on", "2024-02-30"}}}}),
      with({{"reply", {{"body", std::string(2001, 'x')}}}}),
      with({{"reply", {{"body", " Thanks "}, {"replied_on", "2024-01-02T03:04:05Z"}}}, {"review_source_id", "a:1"}}),
      with({{"review_source_id", "a:1"}}),
      with({{"source_id", "r2"}, {"review_source_id", "a:1"}}),
      with({{"review_source_id", "bad id"}}),
      with({{"review_source_id", "bad id"}}),
  });
  // The two rows with the id "bad id" are reported for its form and not as repeats of each other.
  EXPECT_EQ(problems(),
            (Strings{"import.json reviews row 1 [reply]: body is 1 to 2000 characters",
                     "import.json reviews row 2 [reply]: body is plain text (no markup)",
                     "import.json reviews row 2 [reply]: replied_on must be YYYY-MM-DD or a timestamp ending in Z or a "
                     "UTC offset",
                     "import.json reviews row 3 [reply]: body is 1 to 2000 characters",
                     "import.json reviews row 5 [review_source_id]: repeats for this resource",
                     "import.json reviews row 7 [review_source_id]: 1 to 120 letters, digits, '.', '_', ':' or '-'",
                     "import.json reviews row 8 [review_source_id]: 1 to 120 letters, digits, '.', '_', ':' or '-'"}));
}

TEST_F(RulesTest, QuestionsAndAnswers) {
  document["bundles"] = Json::array({bundle("b1", {{"tpt", "r1"}, {"tpt", "r2"}})});
  document["resources"].push_back(product("r2"));
  // Row 2 repeats row 1 once the outer spaces are gone. The same question under r2 is no repeat,
  // because questions are compared within one resource. Row 4 belongs to a bundle, which is
  // allowed; its fault is an answer one character too long.
  document["q-and-a"] = Json::array({
      Json{{"source_id", "r1"}, {"question", "Is it editable?"}, {"response", "Yes."}},
      Json{{"source_id", "r1"}, {"question", "  Is it editable? "}, {"response", "Still yes."}},
      Json{{"source_id", "r2"}, {"question", "Is it editable?"}, {"response", "No."}},
      Json{{"source_id", "b1"}, {"question", "is it editable?"}, {"response", std::string(10001, 'r')}},
      Json{{"source_id", "zz"}, {"question", std::string(1001, 'q')}, {"response", " "}},
      Json{{"question", "   "}},
  });
  // Row 6 shows the order within a row: missing values first, then lengths. A question of spaces
  // is not reported as missing but by the length rule, which counts it without them.
  EXPECT_EQ(
      problems(),
      (Strings{"import.json q-and-a row 2 [question]: repeats for this resource",
               "import.json q-and-a row 4 [response]: 1 to 10000 characters",
               "import.json q-and-a row 5 [source_id]: source_id 'zz' does not match a resource or bundle in this set",
               "import.json q-and-a row 5 [question]: 1 to 1000 characters",
               "import.json q-and-a row 5 [response]: 1 to 10000 characters",
               "import.json q-and-a row 6 [source_id]: required value is empty",
               "import.json q-and-a row 6 [response]: required value is empty",
               "import.json q-and-a row 6 [question]: 1 to 1000 characters"}));
}

// ---------------------------------------------------------------------------
// CSV sets

class CsvRulesTest : public ::testing::Test {
 protected:
  // The set is built from the folder's path, so dir must stay declared before it: members are
  // created in the order they are declared.
  CsvRulesTest() : set(dir.path(), false) {
    dir.write("images/c.png", "png");
    add("stores", R"({"store_key": "main", "store_name": "Main", "description": "d"})");
    // The pair names are near relatives of the review columns. Reviewer 2, Reviewed on,
    // listing_url and Reviewer belong to them, while Reviewer 2a and Reviewed do not and must be
    // left alone.
    add("resources", R"({"source_id": "r1", "name_values": [{"name": "source", "value": "tpt"},
        {"name": "Reviewer 2", "value": "Sam"}, {"name": "Reviewed on", "value": "x"}, {"name": "Reviewer 2a", "value": "x"},
        {"name": "listing_url", "value": "x"}, {"name": "Reviewer", "value": "x"}, {"name": "Reviewed", "value": "x"}],
        "title": "T", "description": "D", "price_cents": 1, "subject": "Math", "cover_path": "images/c.png"})");
  }

  void add(const std::string& section, std::string_view values) {
    auto& rows = set.rows(section);
    // The size is read before the row is added, so the first row gets number 1.
    rows.push_back(SetRow{section, Json::parse(values), rows.size() + 1});
  }

  test::TempDir dir;
  ImportSet set;
};

TEST_F(CsvRulesTest, ReviewColumnsLeftAmongNameValues) {
  EXPECT_EQ(texts(validate_set(set, {}, {})), Strings{});  // no reviews: the rule is off
  // The review leaves out reviewer and reviewed_on, which a CSV set requires, and its mere
  // presence turns on the rule about leftover columns.
  add("reviews", R"({"source_id": "r1", "rating": 4, "body": "Fine"})");
  EXPECT_EQ(texts(validate_set(set, {}, {})),
            (Strings{"reviews.csv row 1 [reviewer]: required value is empty",
                     "reviews.csv row 1 [reviewed_on]: required value is empty",
                     "resources.csv row 1 [name_values]: 'Reviewer 2' comes from reviews.csv; remove it here",
                     "resources.csv row 1 [name_values]: 'Reviewed on' comes from reviews.csv; remove it here",
                     "resources.csv row 1 [name_values]: 'listing_url' comes from reviews.csv; remove it here",
                     "resources.csv row 1 [name_values]: 'Reviewer' comes from reviews.csv; remove it here"}));
  // The same rows as a JSON set: the column rule no longer applies, and reviewer and reviewed_on
  // are no longer required.
  set.from_json = true;
  EXPECT_EQ(texts(validate_set(set, {}, {})), Strings{});
}

// ---------------------------------------------------------------------------
// Large sections full of faults

// A fault given to every `period`-th row from row index `offset`; it may
// look at the rows made before.
struct RowFault {
  // A row gets the fault when its index divided by this leaves the offset as remainder.
  size_t period;
  // Must be smaller than the period, or no row would match.
  size_t offset;
  // Called right after row i was added, so i is the last index and just the rows up to it exist. A
  // plain function pointer suffices because the entries capture nothing.
  void (*apply)(std::vector<SetRow>& rows, size_t i);
};

// Entries are tried in this order, so a later fault sees what an earlier one did to the same row.
// Apart from 750 the periods are different primes, so the faults keep meeting in new combinations
// instead of falling on the same rows together.
const RowFault ROW_FAULTS[] = {
    {7, 0, [](std::vector<SetRow>& rows, size_t i) { rows[i].values.erase("title"); }},
    {11, 3,
     [](std::vector<SetRow>& rows, size_t i) {
       rows[i].values.erase("source_id");
       rows[i].values.erase("subject");
     }},
    {13, 5, [](std::vector<SetRow>& rows, size_t i) { rows[i].values["subject"] = "Cooking"; }},
    {17, 2,
     [](std::vector<SetRow>& rows, size_t i) {
       rows[i].values["price_cents"] = -5;
       rows[i].values["sale_price_cents"] = -1;
     }},
    {19, 4, [](std::vector<SetRow>& rows, size_t i) { rows[i].values["cover_path"] = "images/c.gif"; }},
    {23, 6, [](std::vector<SetRow>& rows, size_t i) { rows[i].values["file_path"] = "files/missing.pdf"; }},
    {29, 1,
     [](std::vector<SetRow>& rows, size_t i) {
       // Names the file with its right digest, so this entry adds a row that has to be read and
       // compared but brings no problem of its own.
       rows[i].values["file_path"] = "files/f.pdf";
       rows[i].values["file_sha512"] = sha512_hex("pdf bytes");
     }},
    {31, 8,
     [](std::vector<SetRow>& rows, size_t i) {
       // The same file with the digest of other content. It first falls on index 8, which is row
       // 9.
       rows[i].values["file_path"] = "files/f.pdf";
       rows[i].values["file_sha512"] = sha512_hex("other bytes");
     }},
    // The pair of a row far before, then the same source_id under another
    // source.
    {37, 9, [](std::vector<SetRow>& rows, size_t i) { rows[i].values["source_id"] = fill("r{}", i % 1000); }},
    {41, 10,
     [](std::vector<SetRow>& rows, size_t i) {
       // The source changes along with the id, so the pair does not collide with the tpt row of
       // that id.
       rows[i].values["source_id"] = fill("r{}", i % 1000);
       rows[i].values["name_values"][0]["value"] = "other";
     }},
    {43, 12, [](std::vector<SetRow>& rows, size_t i) { rows[i].values["on_sale"] = true; }},
    {47, 14, [](std::vector<SetRow>& rows, size_t i) { rows[i].values["store_key"] = "nowhere"; }},
    {53, 15,
     [](std::vector<SetRow>& rows, size_t i) {
       // One good path among two bad ones: a missing file and a path that leaves the folder.
       rows[i].values["previews"] = {"images/c.png", "images/missing.png", "../x.png"};
     }},
    // Every 750 rows: a row under the number and with the pair of the row
    // before it, both without a title.
    {750, 749, [](std::vector<SetRow>& rows, size_t i) { rows[i].values.erase("title"); }},
    {750, 0,
     [](std::vector<SetRow>& rows, size_t i) {
       // The first row has none before it to copy from.
       if (i == 0) return;
       // Both rows now carry one number, and both lack a title. For index 750 that is number 750,
       // taken from index 749, so the missing title may be reported once for the two of them.
       rows[i].row = rows[i - 1].row;
       rows[i].values.erase("title");
       rows[i].values["name_values"] = rows[i - 1].values["name_values"];
       // The row before may have lost its source_id to another fault; the default then stands in
       // for it.
       rows[i].values["source_id"] = rows[i - 1].values.value("source_id", "none");
     }},
};

// A JSON set with one store, `resources` resource rows and `bundles`
// bundle rows, the faults of ROW_FAULTS spread over both sections.
ImportSet faulty_set(const test::TempDir& dir, size_t resources, size_t bundles) {
  // Written before the rows are made, because the cover and two of the file faults refer to these
  // files.
  dir.write("images/c.png", "png");
  dir.write("files/f.pdf", "pdf bytes");
  ImportSet set(dir.path(), true);
  set.rows("stores").push_back(
      SetRow{"stores", Json{{"store_key", "main"}, {"store_name", "Main"}, {"description", "d"}}, 1});
  auto fill_section = [&](std::string_view section, size_t count, std::string_view prefix) {
    std::vector<SetRow>& rows = set.rows(section);
    for (size_t i = 0; i < count; ++i) {
      Json values{{"source_id", fill("{}{}", prefix, i)},
                  {"name_values", Json::array({Json{{"name", "source"}, {"value", "tpt"}}})},
                  {"title", "T"},
                  {"description", "D"},
                  {"price_cents", 100},
                  {"subject", "Math"},
                  {"cover_path", "images/c.png"},
                  {"store_key", "main"}};
      if (section == "bundles") {
        // Bundle i holds resources i and i + 1, so they are found when the resources section is
        // long enough; beyond that they are unknown items.
        values["bundle_items"] = {Json{{"source", "tpt"}, {"source_id", fill("r{}", i)}},
                                  Json{{"source", "tpt"}, {"source_id", fill("r{}", i + 1)}}};
        // Takes the items away again from rows 4, 13, 22 and so on, counted from zero.
        if (i % 9 == 4) values.erase("bundle_items");
        if (i % 5 == 2) values["source_id"] = fill("r{}", i);  // the pair of a resource
      }
      // The row has to be in the list before the faults are applied, since they reach it, and the
      // one before it, by index.
      rows.push_back(SetRow{std::string(section), std::move(values), i + 1});
      for (const RowFault& fault : ROW_FAULTS) {
        if (i % fault.period == fault.offset) fault.apply(rows, i);
      }
    }
  };
  fill_section("resources", resources, "r");
  fill_section("bundles", bundles, "b");
  return set;
}

TEST(Rules, EarlierRowsOfALargeSectionCountForTheRowsAfterThem) {
  test::TempDir dir;
  // The rows are made in memory and no file name is given, so the problems below name
  // resources.csv although the set is marked as JSON.
  const ImportSet set = faulty_set(dir, 3000, 0);
  const Strings found = texts(validate_set(set, {}, {}));
  // Counts exact texts, so a result of 1 shows both that the problem was found and that it was not
  // reported twice.
  auto count = [&](const std::string& text) { return std::count(found.begin(), found.end(), text); };
  // Rows 750 and 751 (indexes 749 and 750) share number 750 and a pair.
  EXPECT_EQ(count("resources.csv row 750 [title]: required value is empty"), 1);
  // Index 750 took over the pair of index 749, so it is the duplicate, reported under their shared
  // number.
  EXPECT_EQ(count("resources.csv row 750 [source_id]: duplicate source 'tpt' source_id 'r749' (also in "
                  "resources.csv)"),
            1);
  // Index 2229 has the 37-period fault, on r229's pair.
  EXPECT_EQ(count("resources.csv row 2230 [source_id]: duplicate source 'tpt' source_id 'r229' (also in "
                  "resources.csv)"),
            1);
  // Index 8 is the first row given the wrong digest.
  EXPECT_EQ(count("resources.csv row 9 [file_sha512]: does not match the SHA-512 of file_path"), 1);
}

TEST(RequireFields, SkipsFieldsAlreadyReported) {
  SetRow row{"resources", Json::parse(R"({"title": "T"})"), 3};
  // A problem of another kind for the same file, row and field is enough to keep the missing
  // source_id from being reported.
  std::vector<SetProblem> problems = {SetProblem("resources.csv", 3, "source_id", "something else")};
  require_fields(row, "resources.csv", {"source_id", "title", "subject"}, problems);
  // The first call already reported subject for this row, so asking again must add nothing.
  require_fields(row, "resources.csv", {"subject"}, problems);
  EXPECT_EQ(texts(problems), (Strings{"resources.csv row 3 [source_id]: something else",
                                      "resources.csv row 3 [subject]: required value is empty"}));
}

TEST(Rules, RequiredValueIsReportedOnceForARowNumberAndFile) {
  // Two rows under one number (as a reader never makes them): the second
  // gets only the required value the first did not already report.
  ImportSet set("/nowhere", false);
  set.rows("stores").push_back(SetRow{"stores", Json::parse(R"({"store_name": "S", "description": "d"})"), 1});
  // This row lacks store_key as well, but that is already reported for row 1 of the file, so it
  // adds just the description.
  set.rows("stores").push_back(SetRow{"stores", Json::parse(R"({"store_name": "S"})"), 1});
  EXPECT_EQ(texts(validate_set(set, {}, {})), (Strings{"stores.csv row 1 [store_key]: required value is empty",
                                                       "stores.csv row 1 [description]: required value is empty"}));
}

TEST(Rules, RunInTheirOrderAndChangeNothing) {
  test::TempDir dir;
  // The sections stand in the reverse of the order expected below, so the result shows the order
  // of the rules and not that of the text. Each row lacks required fields, so that its section
  // appears among the problems.
  auto loaded = read_import_json(ImportSet(dir.path(), true), "set.json", R"({"format_version": 1,
    "q-and-a": [{"source_id": "r1"}], "reviews": [{"source_id": "r1"}],
    "bundles": [{"source_id": "b1"}], "resources": [{"source_id": "r1"}], "stores": [{"store_key": "s"}]})");
  // A copy taken before the rules run, to compare with afterwards.
  const ImportSet before = loaded.set;
  auto first = texts(validate_set(loaded.set, {}, {}));
  std::vector<std::string> fields;
  // Keeps what stands before the row number, such as "set.json stores". A problem without a row
  // would stay whole and fail the comparison.
  for (const auto& text : first) fields.push_back(text.substr(0, text.find(" row ")));
  // Merges neighbours only, so a section that came up again after another one would appear twice
  // and fail the comparison.
  fields.erase(std::unique(fields.begin(), fields.end()), fields.end());
  EXPECT_EQ(fields, (Strings{"set.json stores", "set.json resources", "set.json bundles", "set.json reviews",
                             "set.json q-and-a"}));
  // A second run on the same set must say the same, which it could not if the first had changed
  // the rows or left something behind.
  EXPECT_EQ(texts(validate_set(loaded.set, {}, {})), first);
  EXPECT_EQ(to_compact(loaded.set.rows("resources")[0].values), to_compact(before.rows("resources")[0].values));
}

}  // namespace
}  // namespace lf
