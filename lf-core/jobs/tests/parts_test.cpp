// Export parts: finding and numbering the parts, the strict reading of ZIP
// parts, extracted folders, and the checks across parts.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "export_fixture.h"
#include "lf/base/safe_file.h"
#include "lf/base/text.h"
#include "lf/jobs/parts.h"
#include "peak_memory.h"
#include "temp_dir.h"

namespace lf {
namespace {

namespace fs = std::filesystem;
using test::Doc;
using test::TempDir;
using test::ZipItem;

Doc one_resource(const std::string& id) {
  Doc doc;
  doc.resources.push_back(test::resource_row(id));
  return doc;
}

// A refusal is recorded with ADD_FAILURE, which does not stop the test, and an empty ExportParts
// comes back. Callers therefore check the number of parts with ASSERT_EQ before they index into
// them.
ExportParts read_ok(const fs::path& folder) {
  auto read = read_export_parts(folder);
  if (auto* error = std::get_if<PartsError>(&read)) {
    ADD_FAILURE() << "refused with variant " << error->index();
    // The index is the place of the refusal among the alternatives of PartsError, enough to tell
    // which refusal came without printing its contents.
    return {};
  }
  return std::get<ExportParts>(std::move(read));
}

// The counterpart of read_ok. When the folder opens after all, the NoParts returned is only a
// filler: a case that expects NoParts would match it, but the recorded failure still fails the
// test.
PartsError read_refused(const fs::path& folder) {
  auto read = read_export_parts(folder);
  if (auto* error = std::get_if<PartsError>(&read)) return *error;
  ADD_FAILURE() << "opened";
  return NoParts{};
}

// Each text holds the label, the field and the message, as in "x-part-1.zip [file]: ...".
// Comparing the whole list thus also checks how many problems there are and their order.
std::vector<std::string> problem_texts(const JobPart& part) {
  std::vector<std::string> out;
  for (const auto& problem : part.problems) out.push_back(problem.to_string());
  return out;
}

// The split is at the last "-part-", so "a-part-1-part-2" is part 2 of "a-part-1". The number must
// fit 32 bits: 4294967295 is the largest accepted, and one more is refused rather than wrapped to
// 0.
TEST(PartName, GreedyExportAndThirtyTwoBitNumbers) {
  auto parsed = parse_part_name("a-part-1-part-2");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->export_name, "a-part-1");
  EXPECT_EQ(parsed->number, 2u);
  EXPECT_EQ(parse_part_name("x-part-01")->number, 1u);
  EXPECT_EQ(parse_part_name("x-part-4294967295")->number, 4294967295u);
  // Leading zeros do not count against the range: this has far more digits than a 32-bit number
  // can need, yet its value is 7. A limit on the length of the text would wrongly refuse it.
  EXPECT_EQ(parse_part_name("x-part-00000000000000000007")->number, 7u);
  EXPECT_FALSE(parse_part_name("x-part-4294967296"));
  EXPECT_FALSE(parse_part_name("-part-3"));
  EXPECT_FALSE(parse_part_name("X-Part-01"));
  EXPECT_FALSE(parse_part_name("x-part-01.zip"));
  // The match must cover the whole name. A pattern whose end anchor also matches before a final
  // line break would let this one through.
  EXPECT_FALSE(parse_part_name("x-part-1\n"));
}

// The numbering checks, on empty files: no part is read before they pass.
TEST(ExportNumbering, RefusalsInTheirOrder) {
  // `files` are created empty and `folders` as directories; `expected` holds both the kind of
  // refusal and its details.
  struct Case {
    std::vector<std::string> files;
    std::vector<std::string> folders;
    PartsError expected;
  };
  // Names that do not fit (hidden, other case, number too large, wrong ending, a folder called
  // .zip) are passed over, which leaves NoParts. A repeated number is reported before a part zero,
  // and a part zero before a gap: parts 0, 00, 3 and 3 give only the repeated 0, and parts 0 and 2
  // give only the zero. Gaps are runs with both ends included, so parts 1, 4 and 6 miss 2 to 3 and
  // 5 to 5. The last case would need over four billion entries if missing numbers were listed
  // singly.
  const std::vector<Case> cases = {
      {{}, {}, NoParts{}},
      {{".x-part-01.zip", "X-Part-01.zip", "x-part-99999999999.zip", "x-part-1.txt", "x-part-1"}, {"x-part-02.zip"},
       NoParts{}},
      {{"shop-part-1.zip", "shop-b-part-2.zip"}, {}, MoreThanOneExport{{"shop", "shop-b"}}},
      {{"x-part-1.zip"}, {"x-part-01"}, RepeatedNumber{1, {"x-part-01/", "x-part-1.zip"}}},
      {{"x-part-0.zip", "x-part-00.zip", "x-part-3.zip", "x-part-3.ZIP"}, {},
       RepeatedNumber{0, {"x-part-0.zip", "x-part-00.zip"}}},
      {{"x-part-0.zip", "x-part-2.zip"}, {}, NumberedZero{"x-part-0"}},
      {{"x-part-1.zip", "x-part-3.zip"}, {}, MissingNumbers{{{2, 2}}}},
      {{"x-part-1.zip", "x-part-4.zip", "x-part-6.zip"}, {}, MissingNumbers{{{2, 3}, {5, 5}}}},
      {{"x-part-1.zip", "x-part-4294967295.zip"}, {}, MissingNumbers{{{2, 4294967294u}}}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    for (const auto& name : c.files) dir.write(name, "");
    for (const auto& name : c.folders) fs::create_directories(dir.path() / name);
    PartsError error = read_refused(dir.path());
    // The kinds must agree before the details are compared: std::get on `expected` throws when it
    // holds another alternative, so a mismatch ends the test here.
    ASSERT_EQ(error.index(), c.expected.index()) << c.files.front();
    if (auto* e = std::get_if<MoreThanOneExport>(&error)) {
      EXPECT_EQ(e->exports, std::get<MoreThanOneExport>(c.expected).exports);
    } else if (auto* e = std::get_if<RepeatedNumber>(&error)) {
      EXPECT_EQ(e->number, std::get<RepeatedNumber>(c.expected).number);
      EXPECT_EQ(e->names, std::get<RepeatedNumber>(c.expected).names);
    } else if (auto* e = std::get_if<NumberedZero>(&error)) {
      EXPECT_EQ(e->name, std::get<NumberedZero>(c.expected).name);
    } else if (auto* e = std::get_if<MissingNumbers>(&error)) {
      const auto& want = std::get<MissingNumbers>(c.expected).runs;
      // The sizes are asserted first because the loop indexes both lists by the length of `want`.
      ASSERT_EQ(e->runs.size(), want.size());
      for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(e->runs[i].first, want[i].first);
        EXPECT_EQ(e->runs[i].last, want[i].last);
      }
    }
  }
}

// A folder that does not exist gives the same answer as one without parts, not an exception from
// the directory listing.
TEST(ExportNumbering, MissingFolderIsNoParts) {
  EXPECT_TRUE(std::holds_alternative<NoParts>(read_refused("/nonexistent/lf-parts")));
}

TEST(ExportParts, TwoZipPartsReadMarkedAndIndexed) {
  TempDir dir;
  Doc first = one_resource("r1");
  Doc second = one_resource("r2");
  second.reviews.push_back(test::review_row("r2"));
  // The four extra entries are treated in three ways. The folder entry is neither indexed nor
  // counted, the `__MACOSX` file and readme.txt are left out and counted in the note as 2, and
  // notice-acceptance.json is kept in the index although the note's wording does not name it.
  test::write_zip_part(dir.path() / "lessonfair-export-my-store-part-01.zip", first,
                       {ZipItem::folder("images/"),
                        {"__MACOSX/._a.png", "x"},
                        {"readme.txt", "hi"},
                        {"notice-acceptance.json", "{}"}});
  // The ending may be in capitals, and the two parts may differ in how their numbers are padded:
  // 01 and 2 still follow each other.
  test::write_zip_part(dir.path() / "lessonfair-export-my-store-part-2.ZIP", second);
  ExportParts read = read_ok(dir.path());
  ASSERT_EQ(read.parts.size(), 2u);

  const JobPart& one = read.parts[0];
  EXPECT_EQ(one.name, "lessonfair-export-my-store-part-01");
  EXPECT_EQ(one.number, 1u);
  EXPECT_TRUE(one.is_zip);
  EXPECT_TRUE(one.progress_path.empty());
  EXPECT_TRUE(one.problems.empty()) << testing::PrintToString(problem_texts(one));
  ASSERT_TRUE(one.set);
  // For a ZIP part the set's folder is the one that holds the ZIP. The names of its files are
  // looked up in the set's source instead.
  EXPECT_EQ(one.set->folder, dir.path());
  EXPECT_EQ(one.set->part_name, one.name);
  EXPECT_EQ(one.set->labels.at("resources"), "lessonfair-export-my-store-part-01/import.json resources");
  ASSERT_TRUE(one.set->source.is_zip());
  const auto& entries = *std::get<FileSource::Zip>(one.set->source.variant()).entries;
  std::vector<std::string> keys;
  for (const auto& [key, entry] : entries) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"images/r1.png", "import.json", "notice-acceptance.json"}));
  // The indexed size is that of the unpacked bytes, here 10: the byte 0x89, "PNG", a space and
  // "cover".
  EXPECT_EQ(entries.at("images/r1.png").size, std::string("\x89PNG cover").size());
  ASSERT_FALSE(one.set->notes.empty());
  EXPECT_EQ(one.set->notes.back(),
            "lessonfair-export-my-store-part-01.zip: 2 file(s) outside import.json, images/ and files/ were left out");

  const JobPart& two = read.parts[1];
  EXPECT_EQ(two.name, "lessonfair-export-my-store-part-2");
  EXPECT_EQ(two.number, 2u);
  ASSERT_TRUE(two.set);
  EXPECT_EQ(two.set->rows("reviews").size(), 1u);
  // The note on left-out files belongs to the set of its part; the notes of the whole export stay
  // empty.
  EXPECT_TRUE(read.notes.empty());
}

// Every refusal of a ZIP part: exactly one problem labelled with the ZIP's
// own file name, and no set; the other parts are read all the same.
TEST(ExportParts, ZipRefusals) {
  struct Case {
    std::vector<ZipItem> extra;
    std::string message;
  };
  // One bad entry is enough to refuse the part, even one that would otherwise be left out:
  // readme.txt is passed over when plain but refuses the part when encrypted. Unsafe paths are not
  // tidied up either, so a doubled slash or a "." step counts like a "..". Mode 0120777 is octal:
  // the file type bits 0120000 mark a symbolic link, and 0777 are its permissions.
  const std::vector<Case> cases = {
      {{{"images/../x.png", "x"}}, "'images/../x.png' is not a safe relative path; the zip is refused"},
      {{{"/import.json", "x"}}, "'/import.json' is not a safe relative path; the zip is refused"},
      {{{"C:x", "x"}}, "'C:x' is not a safe relative path; the zip is refused"},
      {{{"images//a.png", "x"}}, "'images//a.png' is not a safe relative path; the zip is refused"},
      {{{"images\\a.png", "x"}}, "'images\\a.png' is not a safe relative path; the zip is refused"},
      {{{"images/./a.png", "x"}}, "'images/./a.png' is not a safe relative path; the zip is refused"},
      {{ZipItem("images/cover.png", "/etc/passwd").mode(0120777)},
       "'images/cover.png' is a link; only plain files are accepted; the zip is refused"},
      {{ZipItem("readme.txt", "x").encrypt()}, "'readme.txt' is encrypted; the zip is refused"},
      {{ZipItem("files/pack.pdf", "x").encrypt()}, "'files/pack.pdf' is encrypted; the zip is refused"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    test::write_zip_part(dir.path() / "x-part-1.zip", one_resource("r1"), c.extra);
    // A good second part shows that the refusal stays with the first one and does not end the
    // reading of the export.
    test::write_zip_part(dir.path() / "x-part-2.zip", one_resource("r2"));
    ExportParts read = read_ok(dir.path());
    ASSERT_EQ(read.parts.size(), 2u);
    EXPECT_FALSE(read.parts[0].set) << c.message;
    EXPECT_EQ(problem_texts(read.parts[0]), (std::vector<std::string>{"x-part-1.zip [file]: " + c.message}));
    EXPECT_TRUE(read.parts[1].set);
  }
}

// No writer makes a name with a NUL in it: one is patched in.
TEST(ExportParts, NulInAStoredNameIsUnsafe) {
  TempDir dir;
  const auto zip = dir.path() / "x-part-1.zip";
  test::write_zip_part(zip, one_resource("r1"), {{"images/a~b.png", "x"}});
  // The replacement has the length of the name it replaces, so the lengths and offsets stored in
  // the ZIP stay right. The 14 is given because a plain C string would end at the NUL: 8 bytes
  // before it, the NUL, and 5 after. Two matches are expected, as a ZIP stores each name in the
  // local header and again in the central directory.
  ASSERT_EQ(test::patch_bytes(zip, "images/a~b.png", std::string("images/a\0b.png", 14)), 2u);
  ExportParts read = read_ok(dir.path());
  ASSERT_EQ(read.parts.size(), 1u);
  EXPECT_FALSE(read.parts[0].set);
  EXPECT_EQ(problem_texts(read.parts[0]),
            (std::vector<std::string>{"x-part-1.zip [file]: 'images/a" + std::string(1, '\0') +
                                      "b.png' is not a safe relative path; the zip is refused"}));
}

// Entries are opened by their index: a part replaced after the check must
// not send other bytes under a checked name.
TEST(ExportParts, ReplacedZipIsNotReadUnderTheOldNames) {
  TempDir dir;
  Doc doc = one_resource("r1");
  test::write_zip(dir.path() / "x-part-1.zip", {{"import.json", doc.text()}, {"images/r1.png", "cover"}});
  ExportParts read = read_ok(dir.path());
  ASSERT_EQ(read.parts.size(), 1u);
  ASSERT_TRUE(read.parts[0].set);
  const FileSource& source = read.parts[0].set->source;
  EXPECT_EQ(*source.read_all("images/r1.png"), "cover");

  // Names and contents stay the same and only the order is turned round. The cover was the second
  // entry and import.json now has that place, so reading by the old index alone would return the
  // JSON text as the cover.
  test::write_zip(dir.path() / "x-part-1.zip", {{"images/r1.png", "cover"}, {"import.json", doc.text()}});
  auto moved = source.read_all("images/r1.png");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().message(), "the zip has changed since it was checked");
}

// The name must match in case and have no folder before it. Neither entry does, and the part is
// refused instead of falling back on the nearest match.
TEST(ExportParts, ImportJsonMustBeAtTheTop) {
  TempDir dir;
  Doc doc = one_resource("r1");
  test::write_zip(dir.path() / "x-part-1.zip", {{"Import.json", doc.text()}, {"export/import.json", doc.text()}});
  ExportParts read = read_ok(dir.path());
  ASSERT_EQ(read.parts.size(), 1u);
  EXPECT_FALSE(read.parts[0].set);
  EXPECT_EQ(problem_texts(read.parts[0]),
            (std::vector<std::string>{"x-part-1.zip [file]: import.json is not at the top of the zip"}));
}

TEST(ExportParts, EntryTwiceDamagedAndUnreadable) {
  TempDir dir;
  Doc doc = one_resource("r1");
  test::write_zip(dir.path() / "x-part-1.zip",
                  {{"import.json", doc.text()}, {"images/a.png", "1"}, {"images/b.png", "2"}});
  // The two names are equally long, so the archive stays well formed and differs only in holding
  // the same name twice.
  test::patch_bytes(dir.path() / "x-part-1.zip", "images/b.png", "images/a.png");
  test::write_zip(dir.path() / "x-part-2.zip", {{"import.json", doc.text()}, {"images/zz.png", "1"}});
  // Break the local headers; the central directory stays whole.
  test::patch_bytes(dir.path() / "x-part-2.zip", std::string("PK\x03\x04", 4), std::string("PK\x09\x09", 4));
  // This has no ZIP directory at all, so it fails on opening. The damaged part before it opens and
  // fails only when its entries are checked, hence the different messages.
  dir.write("x-part-3.zip", "not a zip at all");

  ExportParts read = read_ok(dir.path());
  ASSERT_EQ(read.parts.size(), 3u);
  EXPECT_EQ(problem_texts(read.parts[0]),
            (std::vector<std::string>{"x-part-1.zip [file]: 'images/a.png' is in the zip twice; the zip is refused"}));
  ASSERT_EQ(read.parts[1].problems.size(), 1u);
  const std::string& damaged = read.parts[1].problems[0].message;
  EXPECT_TRUE(damaged.starts_with("the zip is damaged (")) << damaged;
  ASSERT_EQ(read.parts[2].problems.size(), 1u);
  const std::string& unreadable = read.parts[2].problems[0].message;
  EXPECT_TRUE(unreadable.starts_with("not a readable zip (")) << unreadable;
  for (const auto& part : read.parts) EXPECT_FALSE(part.set);
}

// A refusal found in directory order wins over a readable import.json.
TEST(ExportParts, ARefusalWinsOverAReadableImportJson) {
  TempDir dir;
  Doc doc = one_resource("r1");
  // The second name differs in its last letter only, so that the patch below can turn it into a
  // repeated import.json without moving a byte.
  test::write_zip(dir.path() / "x-part-1.zip", {{"import.json", doc.text()}, {"import.jsoX", doc.text()}});
  test::patch_bytes(dir.path() / "x-part-1.zip", "import.jsoX", "import.json");
  test::write_zip(dir.path() / "x-part-2.zip", {{"import.json", doc.text()}, {"images/r1.png", "cover"}});
  // Only the second entry's local header loses its signature.
  std::string bytes = read_file(dir.path() / "x-part-2.zip").value();
  // The first entry's signature is at offset 0, so a search from 1 finds that of the second entry.
  // import.json, the first entry, can still be read, and the part must be refused all the same.
  bytes.replace(bytes.find(std::string("PK\x03\x04", 4), 1), 4, std::string("PK\x09\x09", 4));
  test::write_bytes(dir.path() / "x-part-2.zip", bytes);
  ExportParts read = read_ok(dir.path());
  ASSERT_EQ(read.parts.size(), 2u);
  EXPECT_EQ(problem_texts(read.parts[0]),
            (std::vector<std::string>{"x-part-1.zip [file]: 'import.json' is in the zip twice; the zip is refused"}));
  EXPECT_EQ(problem_texts(read.parts[1]),
            (std::vector<std::string>{
                "x-part-2.zip [file]: the zip is damaged (invalid Zip archive: Invalid local file header)"}));
  for (const auto& part : read.parts) EXPECT_FALSE(part.set);
}

// A damaged local header late in a part refuses it: nothing of the refused
// part is seen by the others, and the refusal is the first in directory
// order.
TEST(ExportParts, ADamagedLocalHeaderFoundLateStillRefusesInOrder) {
  // A local header has 30 fixed bytes before the name, so the signature starts 30 bytes ahead of
  // it. The first match is the local one, as the central directory comes at the end of the file.
  // The name must not occur in earlier data, and one that is missing makes replace throw, since
  // the position is then out of range.
  auto damage_header_of = [](const fs::path& zip, const std::string& name) {
    std::string bytes = read_file(zip).value();
    bytes.replace(bytes.find(name) - 30, 4, std::string("PK\x09\x09", 4));
    test::write_bytes(zip, bytes);
  };
  TempDir dir;
  Doc first = one_resource("r1");
  // The bundle has one item here and one in part 2. Once part 2 is refused only 1 of its 2 items
  // is left, too few for a bundle, so the note about it shows that nothing of part 2 was counted.
  first.bundles.push_back(test::bundle_row("b1", {"r1", "r2"}));
  test::write_zip_part(dir.path() / "x-part-1.zip", first);
  test::write_zip_part(dir.path() / "x-part-2.zip", one_resource("r2"), {{"files/late.pdf", "pdf"}});
  damage_header_of(dir.path() / "x-part-2.zip", "files/late.pdf");
  ExportParts read = read_ok(dir.path());
  ASSERT_EQ(read.parts.size(), 2u);
  EXPECT_EQ(problem_texts(read.parts[1]),
            (std::vector<std::string>{
                "x-part-2.zip [file]: the zip is damaged (invalid Zip archive: Invalid local file header)"}));
  EXPECT_FALSE(read.parts[1].set);
  // Part 2's r2 is not there for part 1's bundle.
  ASSERT_EQ(read.notes.size(), 1u);
  EXPECT_NE(read.notes[0].find("bundle b1 left out"), std::string::npos) << read.notes[0];

  // Which refusal comes first is the directory's order.
  struct Case {
    std::vector<ZipItem> entries;
    std::string damaged;
    std::string message;
  };
  // Both cases hold the same two faults in opposite order. A check that went through the names
  // first and the headers afterwards would report the unsafe path in both, and the first case
  // would fail.
  const std::vector<Case> cases = {
      {{{"files/a.pdf", "1"}, {"images/../x.png", "2"}}, "files/a.pdf",
       "the zip is damaged (invalid Zip archive: Invalid local file header)"},
      {{{"images/../x.png", "2"}, {"files/a.pdf", "1"}}, "files/a.pdf",
       "'images/../x.png' is not a safe relative path; the zip is refused"},
  };
  for (const auto& c : cases) {
    TempDir one;
    test::write_zip_part(one.path() / "x-part-1.zip", one_resource("r1"), c.entries);
    damage_header_of(one.path() / "x-part-1.zip", c.damaged);
    ExportParts refused = read_ok(one.path());
    ASSERT_EQ(refused.parts.size(), 1u);
    EXPECT_EQ(problem_texts(refused.parts[0]), (std::vector<std::string>{"x-part-1.zip [file]: " + c.message}));
  }
}

// The ZIP itself is sound here, so the problem is labelled with the path inside the part,
// "x-part-1/...", and not with the name of the ZIP as a refusal is.
TEST(ExportParts, MalformedImportJsonKeepsTheProblemWithThePart) {
  TempDir dir;
  test::write_zip(dir.path() / "x-part-1.zip", {{"import.json", "{not json"}});
  ExportParts read = read_ok(dir.path());
  ASSERT_EQ(read.parts.size(), 1u);
  ASSERT_FALSE(read.parts[0].problems.empty());
  EXPECT_TRUE(read.parts[0].problems[0].file.starts_with("x-part-1/")) << read.parts[0].problems[0].file;
}

// A ZIP bomb as import.json: 600 MiB of zeros in under a megabyte. Its
// size is refused unread, as a set file that large in a folder is; behind a
// small size it is damage found as soon as the entry passes that size.
// Either way the check stays small.
TEST(ExportParts, ImportJsonBombIsNeverInflated) {
  TempDir dir;
  // 600 << 20 is 629145600 bytes, above the 512 MiB limit (536870912), so the announced size alone
  // is enough to turn the file down.
  test::write_zip(dir.path() / "x-part-1.zip", {ZipItem::repeated("import.json", 600ull << 20)});
  fs::copy_file(dir.path() / "x-part-1.zip", dir.path() / "x-part-2.zip");
  // The copy keeps the same packed data but claims 1000 bytes, which passes the size limit. Only
  // counting the bytes while unpacking can catch it.
  test::announce_size(dir.path() / "x-part-2.zip", "import.json", 1000);
  // The peak is reset just before the read, so that memory used in building the two ZIPs does not
  // count towards the 64 MiB allowed below.
  test::reset_peak_memory();
  ExportParts read = read_ok(dir.path());
  EXPECT_LT(test::peak_memory_mib(), 64u);
  ASSERT_EQ(read.parts.size(), 2u);
  // A file that is too large is a problem of import.json, not a refusal of the ZIP. The rules
  // still run on the rows that were read, of which there are none, and so the missing store row is
  // reported as well.
  EXPECT_EQ(problem_texts(read.parts[0]),
            (std::vector<std::string>{
                "x-part-1/import.json [file]: not valid UTF-8 JSON: the file is larger than 512 MiB",
                "x-part-1/import.json stores [file]: at least one store row is needed"}));
  EXPECT_EQ(problem_texts(read.parts[1]),
            (std::vector<std::string>{"x-part-2.zip [file]: the zip is damaged (Invalid checksum)"}));
  EXPECT_FALSE(read.parts[1].set);
}

// The two names agree apart from the ending, so the folder is taken for the extracted ZIP and
// wins, with a note. With differing names, such as x-part-01/ beside x-part-1.zip, the same number
// twice is refused.
TEST(ExportParts, FolderBesideZipOfTheSameNameIsUsed) {
  TempDir dir;
  test::write_zip_part(dir.path() / "x-part-01.zip", one_resource("r1"));
  test::write_folder_part(dir.path() / "x-part-01", one_resource("r1"));
  ExportParts read = read_ok(dir.path());
  ASSERT_EQ(read.parts.size(), 1u);
  EXPECT_FALSE(read.parts[0].is_zip);
  EXPECT_EQ(read.parts[0].path, dir.path() / "x-part-01");
  EXPECT_EQ(read.notes, (std::vector<std::string>{"Part 1 is both a folder and a zip; using the folder x-part-01/."}));
  ASSERT_TRUE(read.parts[0].set);
  EXPECT_FALSE(read.parts[0].set->source.is_zip());
  EXPECT_EQ(read.parts[0].set->part_name, "x-part-01");
}

// An extracted folder without import.json still gets a set, unlike a ZIP without one. What is
// missing is reported as problems under the part's own path.
TEST(ExportParts, FolderPartKeepsItsSetEvenWhenEmpty) {
  TempDir dir;
  fs::create_directories(dir.path() / "x-part-1");
  ExportParts read = read_ok(dir.path());
  ASSERT_EQ(read.parts.size(), 1u);
  EXPECT_TRUE(read.parts[0].set);
  ASSERT_FALSE(read.parts[0].problems.empty());
  for (const auto& problem : read.parts[0].problems) EXPECT_TRUE(problem.file.starts_with("x-part-1/"));
}

TEST(ExportParts, LinksInAnExtractedFolderAreRefused) {
  TempDir dir;
  test::write_folder_part(dir.path() / "x-part-1", one_resource("r1"));
  dir.write("elsewhere/secret.png", "secret");
  // The plain cover has to go first, because create_symlink fails when the path is taken. The
  // resource row still names this path, so the link stands exactly where a cover is expected.
  fs::remove(dir.path() / "x-part-1/images/r1.png");
  fs::create_symlink(dir.path() / "elsewhere/secret.png", dir.path() / "x-part-1/images/r1.png");
  ExportParts read = read_ok(dir.path());
  ASSERT_EQ(read.parts.size(), 1u);
  auto texts = problem_texts(read.parts[0]);
  ASSERT_FALSE(texts.empty());
  // Only the first problem is compared, which leaves room for others that follow from the cover
  // being unusable.
  EXPECT_EQ(texts[0], "x-part-1 [file]: 'images/r1.png' is a link; only plain files are accepted");
}

// Whether anything opened the file since the watch began.
class OpenWatch {
 public:
  // The watch is on the file itself, not on a path to it, so an open through a link counts too. If
  // the setup fails, the expectation fails with it; otherwise a dead watch would look like a file
  // nobody opened. IN_NONBLOCK lets opened() return at once when there are no events.
  explicit OpenWatch(const fs::path& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_ACCESS), 0);
  }
  ~OpenWatch() { close(fd_); }
  // With no event waiting, read returns -1 and the answer is false. Reading takes the events out
  // of the queue, so a second call would report only what happened in between.
  bool opened() const {
    char events[4096];
    return read(fd_, events, sizeof events) > 0;
  }

 private:
  int fd_;
};

// A sold file reached through a link, the file itself or its folder, is
// reported as a link and never opened for its digest, wherever it points.
TEST(ExportParts, ASoldFileBehindALinkIsNeverOpened) {
  for (bool folder_link : {false, true}) {
    TempDir dir;
    Doc doc = one_resource("r1");
    doc.resources[0]["file_path"] = "files/pack.pdf";
    // The digest has the right form, 128 hex digits, but does not belong to the target. Were the
    // file read through the link, a mismatch would add a second problem to the list compared
    // below.
    doc.resources[0]["file_sha512"] = std::string(128, 'a');
    test::write_folder_part(dir.path() / "x-part-1", doc);
    fs::path target = dir.write("elsewhere/pack.pdf", "not the sold file");
    if (folder_link) {
      fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "x-part-1/files");
    } else {
      fs::create_directories(dir.path() / "x-part-1/files");
      fs::create_symlink(target, dir.path() / "x-part-1/files/pack.pdf");
    }
    // The watch starts after the target has been written and linked, so the test's own writing is
    // not taken for an open.
    OpenWatch watch(target);
    ExportParts read = read_ok(dir.path());
    ASSERT_EQ(read.parts.size(), 1u);
    auto texts = problem_texts(read.parts[0]);
    // The list is compared whole: one problem and no more. For a linked folder it names the
    // folder, "files", and not the file reached through it.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         fill("x-part-1 [file]: '{}' is a link; only plain files are accepted",
                              folder_link ? "files" : "files/pack.pdf")}));
    EXPECT_FALSE(watch.opened()) << "through the link of " << (folder_link ? "the folder" : "the file");
  }
}

TEST(ExportParts, ItemsInTwoPartsNameTheFirstPart) {
  TempDir dir;
  for (int n = 1; n <= 3; ++n) {
    Doc doc = one_resource("shared");
    doc.resources.push_back(test::resource_row("own" + std::to_string(n)));
    // The bundle's source_id is that of a resource in part 1, which shows that ids are compared
    // across sections. Both its items are in part 2 itself, so it is not left out for want of
    // items.
    if (n == 2) doc.bundles.push_back(test::bundle_row("own1", {"own2", "shared"}));
    test::write_zip_part(dir.path() / ("x-part-" + std::to_string(n) + ".zip"), doc);
  }
  ExportParts read = read_ok(dir.path());
  ASSERT_EQ(read.parts.size(), 3u);
  // Only the duplicate messages are kept, so that other problems of these rows do not disturb the
  // comparison.
  auto duplicates = [](const JobPart& part) {
    std::vector<std::string> out;
    for (const auto& p : part.problems) {
      if (p.message.starts_with("duplicate source")) out.push_back(p.to_string());
    }
    return out;
  };
  EXPECT_TRUE(duplicates(read.parts[0]).empty());
  EXPECT_EQ(duplicates(read.parts[1]),
            (std::vector<std::string>{
                "x-part-2/import.json resources row 1 [source_id]: duplicate source 'tpt' source_id 'shared' (also in "
                "x-part-1)",
                "x-part-2/import.json bundles row 1 [source_id]: duplicate source 'tpt' source_id 'own1' (also in "
                "x-part-1)"}));
  // "shared" is in parts 1 and 2 as well, yet only the first is named.
  EXPECT_EQ(duplicates(read.parts[2]),
            (std::vector<std::string>{"x-part-3/import.json resources row 1 [source_id]: duplicate source 'tpt' "
                                      "source_id 'shared' (also in x-part-1)"}));
  // Cross-part problems come after every other problem of the part.
  EXPECT_TRUE(read.parts[1].problems.back().message.starts_with("duplicate source"));
}

TEST(ExportParts, BundleItemsInOtherPartsReachTheSetRules) {
  TempDir dir;
  Doc one = one_resource("a");
  Doc two = one_resource("b");
  // Both items are in the export, one in an earlier and one in a later part, so this bundle is
  // kept. The next has only "a" of its three items, so it is left out and its review goes with it.
  two.bundles.push_back(test::bundle_row("bundle", {"a", "c"}));
  two.bundles.push_back(test::bundle_row("gone", {"a", "x", "y"}));
  two.reviews.push_back(test::review_row("gone"));
  Doc three = one_resource("c");
  test::write_zip_part(dir.path() / "x-part-1.zip", one);
  test::write_zip_part(dir.path() / "x-part-2.zip", two);
  test::write_zip_part(dir.path() / "x-part-3.zip", three);
  ExportParts read = read_ok(dir.path());
  ASSERT_EQ(read.parts.size(), 3u);
  ASSERT_TRUE(read.parts[1].set);
  // The bundle with a later part's item stays whole; the rules report it.
  ASSERT_EQ(read.parts[1].set->rows("bundles").size(), 1u);
  EXPECT_EQ(read.parts[1].set->rows("bundles")[0].values["bundle_items"].size(), 2u);
  EXPECT_TRUE(read.parts[1].set->rows("reviews").empty());
  bool later_reported = false;
  for (const auto& problem : read.parts[1].problems) {
    later_reported |= problem.message.find("is in a later part (x-part-3)") != std::string::npos;
  }
  EXPECT_TRUE(later_reported) << testing::PrintToString(problem_texts(read.parts[1]));
  // Exactly two notes: the kept bundle gets none, since its later item is reported as a problem of
  // the part instead.
  ASSERT_EQ(read.notes.size(), 2u);
  EXPECT_TRUE(read.notes[0].starts_with("x-part-2/import.json bundles row 2 [bundle_items]: bundle gone left out"));
  EXPECT_EQ(read.notes[1], "x-part-2/import.json reviews: 1 review(s) of left-out bundles are not uploaded");
}

// ---- Bundles across parts, on parts built in memory ----

JobPart memory_part(const std::string& name, const Doc& doc) {
  // Only the name and the set are filled in. `number` keeps its default, so "earlier" and "later"
  // in the tests below come from the order of the vector.
  JobPart part;
  part.name = name;
  ImportSet set("/tmp", true);
  // Rows are numbered from 1 in each section and the label has the form the reader gives it, since
  // the notes are built from both: label, "row", number.
  auto add = [&](const char* section, const Json& rows) {
    uint64_t n = 0;
    for (const auto& row : rows) set.rows(section).push_back(SetRow{section, row, ++n});
    set.labels[section] = name + "/import.json " + section;
  };
  add("stores", doc.stores);
  add("resources", doc.resources);
  add("bundles", doc.bundles);
  add("reviews", doc.reviews);
  add("q-and-a", doc.questions);
  part.set = std::move(set);
  return part;
}

TEST(BundlesAcrossParts, FindItemPartSaysWhereAndSkipsPartsWithoutSet) {
  Doc a = one_resource("a");
  Doc b = one_resource("b");
  b.bundles.push_back(test::bundle_row("bb", {"a", "b"}));
  Doc c = one_resource("c");
  std::vector<JobPart> parts = {memory_part("x-part-1", a), memory_part("x-part-2", b), memory_part("x-part-3", c)};
  auto others = find_item_part(parts, 1);
  // The part asked about is left out of the result: its own "b" and "bb" are not in it, only "a"
  // and "c".
  EXPECT_EQ(others.size(), 2u);
  EXPECT_EQ(others.at(ItemPair{"tpt", "a"}).relation, "earlier");
  EXPECT_EQ(others.at(ItemPair{"tpt", "a"}).part, "x-part-1");
  EXPECT_EQ(others.at(ItemPair{"tpt", "c"}).relation, "later");
  EXPECT_EQ(others.at(ItemPair{"tpt", "c"}).section, "resources");
  EXPECT_EQ(find_item_part(parts, 0).at(ItemPair{"tpt", "bb"}).section, "bundles");
  // A part without a set, as a refused ZIP is, offers no items, so "c" now counts as absent from
  // the export.
  parts[2].set.reset();
  EXPECT_EQ(find_item_part(parts, 1).count(ItemPair{"tpt", "c"}), 0u);
}

TEST(BundlesAcrossParts, LeftOutTrimmedAndUnchanged) {
  Doc one = one_resource("A");
  one.resources.push_back(test::resource_row("B"));
  Doc two = one_resource("D");
  two.bundles.push_back(test::bundle_row("left", {"A", "X", "Y"}));      // 1 of 3: left out
  two.bundles.push_back(test::bundle_row("trim", {"A", "B", "C", "C"}));  // C twice, missing
  two.bundles.push_back(test::bundle_row("lone", {"Z"}));                 // one item: unchanged
  two.bundles.push_back(test::bundle_row("later", {"D", "E"}));           // E in part 3
  two.bundles.push_back(test::bundle_row("blank", {"A", "Q"}, ""));       // empty source counts as present
  // Index 1 is "trim". It already carries a marker from before, which must be replaced and not
  // joined by a second one.
  two.bundles[1]["name_values"].push_back(Json{{"name", "bundle_items_missing"}, {"value", "old"}});
  two.reviews.push_back(test::review_row("left", "one"));
  two.reviews.push_back(test::review_row("left", "two"));
  two.reviews.push_back(test::review_row("D"));
  two.questions.push_back(test::question_row("left"));
  Doc three = one_resource("E");
  std::vector<JobPart> parts = {memory_part("x-part-1", one), memory_part("x-part-2", two),
                                memory_part("x-part-3", three)};

  // The parts are changed in place; the notes are the only record of what was removed. They come
  // in row order for the bundles, followed by the dropped reviews and questions.
  auto notes = resolve_part_bundles(parts);
  EXPECT_EQ(notes,
            (std::vector<std::string>{
                "x-part-2/import.json bundles row 1 [bundle_items]: bundle left left out: only 1 of its 3 items are in "
                "this export (not in it: X, Y), and a bundle needs 2. Make it in Lessonfair after the upload.",
                "x-part-2/import.json bundles row 2 [bundle_items]: bundle trim is uploaded without 2 item(s) that are "
                "not in this export (C, C); add them to the bundle in Lessonfair once they are there.",
                "x-part-2/import.json reviews: 2 review(s) of left-out bundles are not uploaded",
                "x-part-2/import.json q-and-a: 1 question(s) of left-out bundles are not uploaded"}));
  const auto& bundles = parts[1].set->rows("bundles");
  ASSERT_EQ(bundles.size(), 4u);
  EXPECT_EQ(bundles[0].values["source_id"], "trim");
  // The row keeps its number from the file, 2, though it is now the first in the list. Later
  // messages must still point to the right row of import.json.
  EXPECT_EQ(bundles[0].row, 2u);
  // Four items were listed and C, named twice, is missing twice. A and B remain, just enough for a
  // bundle.
  EXPECT_EQ(bundles[0].values["bundle_items"].size(), 2u);
  const Json& pairs = bundles[0].values["name_values"];
  EXPECT_EQ(pairs.back(), (Json{{"name", "bundle_items_missing"}, {"value", "C, C"}}));
  auto is_marker = [](const Json& p) { return p["name"] == "bundle_items_missing"; };
  EXPECT_EQ(std::count_if(pairs.begin(), pairs.end(), is_marker), 1);
  // The key keeps its place among the row's members.
  auto keys = bundles[0].values.items();
  EXPECT_EQ(std::distance(keys.begin(), keys.end()), 9);
  EXPECT_EQ(bundles[1].values["source_id"], "lone");
  // "later" and "blank" keep both items: E is found in part 3, and Q has an empty source, so it is
  // not looked for as missing.
  EXPECT_EQ(bundles[2].values["bundle_items"].size(), 2u);
  EXPECT_EQ(bundles[3].values["bundle_items"].size(), 2u);
  ASSERT_EQ(parts[1].set->rows("reviews").size(), 1u);
  EXPECT_EQ(parts[1].set->rows("reviews")[0].values["source_id"], "D");
  EXPECT_TRUE(parts[1].set->rows("q-and-a").empty());
}

}  // namespace
}  // namespace lf
