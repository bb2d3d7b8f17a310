// Upload jobs: opening a folder, the check report and its chain, the
// places of issues, the job's parts record and fingerprint.
#include <gtest/gtest.h>

#include <filesystem>

#include "export_fixture.h"
#include "lf/base/digest.h"
#include "lf/jobs/job.h"
#include "lf/jobs/subjects.h"
#include "temp_dir.h"

namespace lf {
namespace {

namespace fs = std::filesystem;
using test::Doc;
using test::TempDir;

// The default subject raises no question; tests pass another one, such as "Unknown", to get one.
Doc one_resource(const std::string& id, const std::string& subject = "Math") {
  Doc doc;
  doc.resources.push_back(test::resource_row(id, subject));
  return doc;
}

// Reports with ADD_FAILURE because the ASSERT macros can only be used in functions that return
// void. The test runs on with a job that has no parts, which is why several tests assert the part
// count before they index.
UploadJob open_ok(const fs::path& path) {
  auto job = open_job(path);
  if (!job) {
    ADD_FAILURE() << job.error().message();
    return {};
  }
  return std::move(*job);
}

std::string refusal(const fs::path& path) {
  auto job = open_job(path);
  // This word is none of the refusal sentences, so a folder that opens against expectation shows
  // up as a plain mismatch of text.
  if (job) return "opened";
  return job.error().message();
}

TEST(OpenJob, PlainSetIsOnePart) {
  TempDir dir;
  test::write_folder_part(dir.path() / "my-set", one_resource("r1"));
  UploadJob job = open_ok(dir.path() / "my-set");
  EXPECT_FALSE(job.multi_part);
  EXPECT_EQ(job.folder, dir.path() / "my-set");
  ASSERT_EQ(job.parts.size(), 1u);
  const JobPart& part = job.parts[0];
  EXPECT_EQ(part.name, "my-set");
  EXPECT_EQ(part.number, 1u);
  EXPECT_FALSE(part.is_zip);
  // A plain set keeps its progress inside its own folder, so the upload lock of the job and of its
  // single part fall on the same file.
  EXPECT_EQ(part.progress_path, dir.path() / "my-set/.lfbulk-state.json");
  ASSERT_TRUE(part.set);
  EXPECT_EQ(part.set->rows("resources").size(), 1u);
  EXPECT_TRUE(part.problems.empty()) << part.problems.front().to_string();
}

TEST(OpenJob, PartNameIsTheLastComponent) {
  TempDir dir;
  test::write_folder_part(dir.path() / "my-set", one_resource("r1"));
  // With a slash at the end, the path's filename() is empty, so the name has to come from the last
  // component that has text.
  UploadJob job = open_ok(dir.path().string() + "/my-set/");
  ASSERT_EQ(job.parts.size(), 1u);
  EXPECT_EQ(job.parts[0].name, "my-set");
}

// A set that cannot be parsed is not refused: the part still has a set, and what is wrong goes
// into its problems for the check report to show.
TEST(OpenJob, MalformedSetStillOpensWithItsProblem) {
  TempDir dir;
  dir.write("import.json", "{broken");
  UploadJob job = open_ok(dir.path());
  ASSERT_EQ(job.parts.size(), 1u);
  EXPECT_TRUE(job.parts[0].set);
  EXPECT_FALSE(job.parts[0].problems.empty());
}

// Both exports count as multi-part although they hold one part. A zip's progress lies beside it
// under a name made from the part's, while an extracted part keeps its progress inside its own
// folder. That is why locking an upload goes by each part's progress path as well as the job's
// folder.
TEST(OpenJob, OnePartExportsKeepTheirProgressWhereThePartLies) {
  TempDir zip;
  test::write_zip_part(zip.path() / "shop-part-01.zip", one_resource("r1"));
  UploadJob zipped = open_ok(zip.path());
  EXPECT_TRUE(zipped.multi_part);
  ASSERT_EQ(zipped.parts.size(), 1u);
  EXPECT_EQ(zipped.parts[0].progress_path, zip.path() / ".lfbulk-state-shop-part-01.json");

  TempDir folder;
  test::write_folder_part(folder.path() / "shop-part-01", one_resource("r1"));
  UploadJob extracted = open_ok(folder.path());
  EXPECT_TRUE(extracted.multi_part);
  ASSERT_EQ(extracted.parts.size(), 1u);
  EXPECT_EQ(extracted.parts[0].progress_path, folder.path() / "shop-part-01/.lfbulk-state.json");
}

TEST(OpenJob, RefusalSentences) {
  struct Case {
    std::vector<std::string> files;
    std::string text;
  };
  // Gaps are looked for below the highest number present: from 1, 4 and 6 the missing ones are 2,
  // 3 and 5, written "2-3, 5", with neighbours joined into a range. One missing part gets the
  // singular sentence. Parts are compared by number, so part-1 and part-01 clash. A hidden zip
  // gets a sentence of its own, since the folder is classed as parts but no part is taken from it.
  const std::vector<Case> cases = {
      {{"notes.txt"}, "This folder has no Shelfpack parts and no Lessonfair set in it."},
      {{".x-part-01.zip"},
       "This folder has no Shelfpack parts (files named like lessonfair-export-my-store-part-01.zip)."},
      {{"a-part-1.zip", "b-part-2.zip"},
       "This folder holds parts of more than one export (a, b). Put each export's parts in a folder of their own."},
      {{"a-part-1.zip", "a-part-01.zip"},
       "Part 1 is here more than once (a-part-01.zip, a-part-1.zip). Keep one of them."},
      {{"a-part-00.zip", "a-part-1.zip"}, "a-part-00 is numbered 0; part numbers start at 01."},
      {{"a-part-1.zip", "a-part-4.zip", "a-part-6.zip"},
       "Parts 2-3, 5 are missing. Find them in your Downloads and put them in this folder."},
      {{"a-part-1.zip", "a-part-2.zip", "a-part-3.zip", "a-part-4.zip", "a-part-5.zip", "a-part-6.zip",
        "a-part-7.zip", "a-part-8.zip", "a-part-9.zip", "a-part-11.zip"},
       "Part 10 is missing. Find it in your Downloads and put it in this folder."},
      {{"a-part-1.zip", "a-part-4.zip", "a-part-7.zip"},
       "Parts 2-3, 5-6 are missing. Find them in your Downloads and put them in this folder."},
  };
  for (const auto& c : cases) {
    TempDir dir;
    for (const auto& name : c.files) dir.write(name, "");
    EXPECT_EQ(refusal(dir.path()), c.text);
  }
}

TEST(CheckIssue, PlacesFromLabels) {
  struct Case {
    std::string file;
    std::optional<uint64_t> row;
    std::string place;
  };
  // What stands before a slash gives the part, and the file name or the word after import.json
  // gives the section. "+7" reads as part 7, while 4294967296 does not fit 32 bits and gives no
  // part. Without a row a problem belongs to the whole export or part, except for stores, where it
  // is "Your store". The place starts with a capital unless a part comes before it.
  const std::vector<Case> cases = {
      {"resources.csv", 3, "Product 3"},
      {"import.json stores", std::nullopt, "Your store"},
      {"import.json stores", 2, "Store 2"},
      {"import.json", std::nullopt, "The whole export"},
      {"import.json bundles", 4, "Bundle 4"},
      {"reviews.csv.csv", 1, "Review 1"},
      {"import.json q-and-a", 9, "Question 9"},
      {"import.json resources", std::nullopt, "The whole export"},
      {"lessonfair-export-my-store-part-02/import.json resources", 5, "Part 2, product 5"},
      {"lessonfair-export-my-store-part-02/import.json", std::nullopt, "Part 2, the whole part"},
      {"lessonfair-export-my-store-part-02/import.json stores", std::nullopt, "Part 2, your store"},
      {"x-part-+7/import.json reviews", 1, "Part 7, review 1"},
      {"x-part-4294967296/import.json reviews", 1, "Review 1"},
      {"lessonfair-export-my-store-part-02.zip", std::nullopt, "The whole export"},
      {"x-part-3/resources.csv", 4, "Part 3, product 4"},
      {"x-part-3/stores.csv", std::nullopt, "Part 3, your store"},
  };
  for (const auto& c : cases) {
    CheckIssue issue = issue_of(SetProblem(c.file, c.row, "field", "msg"));
    EXPECT_EQ(issue.place, c.place) << c.file;
    EXPECT_EQ(issue.message, "msg");
  }
  // The detail keeps the file label as it came and leaves out the row when there is none, as the
  // second check shows.
  EXPECT_EQ(issue_of(SetProblem("resources.csv", 3, "title", "is empty")).detail,
            "resources.csv row 3 [title]: is empty");
  EXPECT_EQ(issue_of(SetProblem("x.zip", std::nullopt, "file", "bad")).detail, "x.zip [file]: bad");
}

TEST(CheckReport, JsonMembersInOrderWithoutSpaces) {
  CheckReport report;
  report.kind = "parts";
  report.parts = 2;
  // Seven different numbers, so two totals written under each other's names would change the text.
  report.totals = {1, 2, 3, 4, 5, 6, 7};
  report.issues.push_back({"Product 1", "m", "d"});
  report.notes = {"n"};
  // The key holds real line breaks, which must come out as a backslash and an n; in the raw string
  // below those are two plain characters. A missing suggestion is written as null, not left out.
  report.subjects.push_back({"resources\ntpt\na", "T", std::nullopt});
  report.subjects.push_back({"k", "U", "Math"});
  EXPECT_EQ(report_text(report),
            R"({"kind":"parts","parts":2,"totals":{"stores":1,"products":2,"bundles":3,"reviews":4,"questions":5,)"
            R"("files":6,"bytes":7},"issues":[{"place":"Product 1","message":"m","detail":"d"}],"notes":["n"],)"
            R"("subjects":[{"key":"resources\ntpt\na","title":"T","suggestion":null},)"
            R"({"key":"k","title":"U","suggestion":"Math"}]})");
}

// An unknown subject would normally come back as a question. As long as a part has problems no
// question is asked, but the totals are still worked out.
TEST(PlanJob, ProblemsStopBeforeQuestionsButTotalsStillCount) {
  TempDir dir;
  Doc doc = one_resource("r1", "Unknown");
  doc.resources.push_back(test::resource_row("r2"));
  doc.resources[1]["cover_path"] = "images/r1.png";  // the same cover twice counts once
  test::write_folder_part(dir.path() / "set", doc);
  UploadJob job = open_ok(dir.path() / "set");
  // Added by hand after the folder was opened, so the report has to take the part's problems as
  // they stand when plan_job is called.
  job.parts[0].problems.emplace_back("import.json resources", 1, "title", "made up");

  CheckReport report = plan_job(job);
  EXPECT_EQ(report.kind, "set");
  EXPECT_EQ(report.parts, 1u);
  ASSERT_FALSE(report.issues.empty());
  EXPECT_EQ(report.issues.back().detail, "import.json resources row 1 [title]: made up");
  EXPECT_TRUE(report.subjects.empty());
  EXPECT_EQ(report.totals.stores, 1u);
  EXPECT_EQ(report.totals.products, 2u);
  EXPECT_EQ(report.totals.files, 1u);
  // The cover is 10 bytes long: the byte 0x89 and the nine characters after it. Two rows name it,
  // and counting it per row would give 2 files and 20 bytes.
  EXPECT_EQ(report.totals.bytes, std::string("\x89PNG cover").size());
}

TEST(PlanJob, UnansweredQuestionThenAnsweredAndCheckedOnce) {
  TempDir dir;
  test::write_folder_part(dir.path() / "set", one_resource("r1", "Unknown"));
  UploadJob job = open_ok(dir.path() / "set");
  // A subject that is not known is no problem of the set at opening; it first shows up when the
  // job is planned.
  ASSERT_TRUE(job.parts[0].problems.empty()) << job.parts[0].problems.front().to_string();

  CheckReport asked = plan_job(job);
  EXPECT_TRUE(asked.issues.empty());
  ASSERT_EQ(asked.subjects.size(), 1u);
  // The key is made of the section, the source and the source_id, joined by line breaks.
  EXPECT_EQ(asked.subjects[0].key, "resources\ntpt\nr1");
  EXPECT_EQ(asked.totals.products, 1u);

  // The answer goes to the job's folder, not into the job in memory; the next plan_job on the same
  // job picks it up from there.
  ASSERT_TRUE(save_subject_choices(job.folder, {{asked.subjects[0].key, "Art"}}));
  CheckReport checked = plan_job(job);
  EXPECT_TRUE(checked.subjects.empty());
  EXPECT_TRUE(checked.issues.empty()) << checked.issues.front().detail;
  // Planning puts the chosen subject into the job's own row, so later steps that use this job see
  // "Art" and not "Unknown".
  EXPECT_EQ(job.parts[0].set->rows("resources")[0].values["subject"], "Art");
  // A check must leave no progress behind, or a folder that was only looked at would seem to have
  // an upload under way.
  EXPECT_FALSE(fs::exists(dir.path() / "set/.lfbulk-state.json"));
}

TEST(PlanJob, SchemaFindingsAreReportedOnceWithTheRowsNumber) {
  TempDir dir;
  Doc doc = one_resource("r1");
  doc.resources.push_back(test::resource_row("r2"));
  // An upper-case cover extension passes the set rules but not the schema.
  doc.resources[1]["cover_path"] = "images/r2.PNG";
  test::write_folder_part(dir.path() / "set", doc);
  dir.write("set/images/r2.PNG", "png");
  UploadJob job = open_ok(dir.path() / "set");
  ASSERT_TRUE(job.parts[0].problems.empty()) << job.parts[0].problems.front().to_string();

  CheckReport first = plan_job(job);
  ASSERT_FALSE(first.issues.empty());
  for (const auto& issue : first.issues) EXPECT_EQ(issue.place, "Product 2") << issue.detail;
  // Planning the same job again must find the same things in the same order: findings added to the
  // job by the first pass would come out twice here.
  CheckReport second = plan_job(job);
  // An ASSERT, because the loop below indexes both lists by the length of the first.
  ASSERT_EQ(second.issues.size(), first.issues.size());
  for (size_t i = 0; i < first.issues.size(); ++i) EXPECT_EQ(second.issues[i].detail, first.issues[i].detail);
}

// The three good parts hold one store and one product each. Products add up to 3, but stores take
// the largest count of a part, 1, since the parts of an export repeat the same store.
TEST(PlanJob, StoresAreTheLargestPartAndPartsWithoutSetAddNothing) {
  TempDir dir;
  for (int n = 1; n <= 3; ++n) {
    test::write_zip_part(dir.path() / ("x-part-" + std::to_string(n) + ".zip"), one_resource("r" + std::to_string(n)));
  }
  // Not a zip at all, so this part has no set. It still counts as one of the 4 parts and gives the
  // single issue. Its place is the whole export, as for a bare zip name in the table of places.
  dir.write("x-part-4.zip", "damaged");
  UploadJob job = open_ok(dir.path());
  CheckReport report = plan_job(job);
  EXPECT_EQ(report.kind, "parts");
  EXPECT_EQ(report.parts, 4u);
  EXPECT_EQ(report.totals.stores, 1u);
  EXPECT_EQ(report.totals.products, 3u);
  EXPECT_EQ(report.totals.files, 3u);
  ASSERT_EQ(report.issues.size(), 1u);
  EXPECT_EQ(report.issues[0].place, "The whole export");
}

// What the parts find comes in part order, each part's findings in its own
// order.
TEST(PlanJob, IssuesOfManyPartsComeInPartOrder) {
  TempDir dir;
  for (int n = 1; n <= 5; ++n) {
    const std::string id = "r" + std::to_string(n);
    Doc doc = one_resource(id + "a");
    // Rows 1 and 2 of every part get a fault each, so a report that mixed the parts or sorted by
    // kind of fault would not match the list below.
    doc.resources[0]["price_cents"] = -1;
    doc.resources.push_back(test::resource_row(id + "b", "Nope"));
    // The source_id repeats row 1 of part 2. The duplicate is reported at the later part, where it
    // is met second, and the message names the part that had it first.
    if (n == 4) doc.resources.push_back(test::resource_row("r2a"));
    test::write_zip_part(dir.path() / ("x-part-" + std::to_string(n) + ".zip"), doc);
  }
  UploadJob job = open_ok(dir.path());
  std::vector<std::string> details;
  // The temporary report lives as long as the loop because the range is a direct member of it.
  // Reaching the issues through a function that returns a reference would not extend its life
  // before C++23.
  for (const auto& issue : plan_job(job).issues) details.push_back(issue.detail);
  std::vector<std::string> expected;
  for (int n = 1; n <= 5; ++n) {
    const std::string label = "x-part-" + std::to_string(n) + "/import.json resources";
    expected.push_back(label + " row 1 [price_cents]: must not be negative");
    // The odd subject is listed as an issue here, next to other problems; in the earlier test,
    // where it stood alone, it came back as a question.
    expected.push_back(label + " row 2 [subject]: 'Nope' is not a format v1 subject");
    if (n == 4) expected.push_back(label + " row 3 [source_id]: duplicate source 'tpt' source_id 'r2a' (also in x-part-2)");
  }
  EXPECT_EQ(details, expected);
}

TEST(PlanJob, SchemaFindingsOfManyPartsComeInPartOrder) {
  TempDir dir;
  std::vector<std::string> expected;
  for (int n = 1; n <= 6; ++n) {
    const std::string id = "r" + std::to_string(n);
    Doc doc = one_resource(id + "a");
    doc.resources.push_back(test::resource_row(id + "b"));
    // Upper-case extensions pass the set rules but not the schema.
    doc.resources[0]["cover_path"] = "images/" + id + "a.PNG";
    doc.resources[1]["cover_path"] = "images/" + id + "b.JPG";
    test::write_zip_part(dir.path() / ("x-part-" + std::to_string(n) + ".zip"), doc);
  }
  UploadJob job = open_ok(dir.path());
  // The set rules must find nothing, so that what plan_job reports below comes from the schema.
  for (const auto& part : job.parts) ASSERT_TRUE(part.problems.empty()) << part.problems.front().to_string();
  std::vector<std::string> places;
  for (const auto& issue : plan_job(job).issues) {
    // One row may give several findings. Folding neighbours with the same place leaves the order
    // alone to be compared, and a place that came back later would still appear a second time and
    // fail.
    if (places.empty() || places.back() != issue.place) places.push_back(issue.place);
  }
  std::vector<std::string> parts_in_order;
  for (int n = 1; n <= 6; ++n) {
    parts_in_order.push_back("Part " + std::to_string(n) + ", product 1");
    parts_in_order.push_back("Part " + std::to_string(n) + ", product 2");
  }
  EXPECT_EQ(places, parts_in_order);
}

// A large part's findings come in row order, and a file that many rows name
// counts once.
TEST(PlanJob, LargePartReadsAsOnePass) {
  TempDir dir;
  Doc doc;
  std::vector<std::string> expected;
  for (int n = 1; n <= 2500; ++n) {
    const std::string id = "r" + std::to_string(n);
    Json row = test::resource_row(id);
    row["file_path"] = "files/shared.pdf";
    // Every 97th row gets a finding: 97, 194 and so on up to 2425, which makes 25 places spread
    // over the part. Work split into blocks and joined in the wrong order would show.
    if (n % 97 == 0) {
      // Upper-case extensions pass the set rules but not the schema.
      row["cover_path"] = "images/" + id + ".PNG";
      expected.push_back("Product " + std::to_string(n));
    }
    doc.resources.push_back(std::move(row));
  }
  test::write_folder_part(dir.path() / "set", doc);
  dir.write("set/files/shared.pdf", "sixteen bytes...");
  UploadJob job = open_ok(dir.path() / "set");
  ASSERT_TRUE(job.parts[0].problems.empty()) << job.parts[0].problems.front().to_string();

  CheckReport report = plan_job(job);
  std::vector<std::string> places;
  for (const auto& issue : report.issues) {
    if (places.empty() || places.back() != issue.place) places.push_back(issue.place);
  }
  EXPECT_EQ(places, expected);
  EXPECT_EQ(report.totals.products, 2500u);
  // 2500 covers, one for each row, and the one shared PDF.
  EXPECT_EQ(report.totals.files, 2501u);
  // 2500 covers of 10 bytes and the 16 bytes of the shared file, 25,016 in all. Counting the PDF
  // once per row would add 40,000 instead of 16.
  EXPECT_EQ(report.totals.bytes, 2500u * std::string("\x89PNG cover").size() + 16u);
  // The rows lent to the plan's bodies are back in place.
  EXPECT_EQ(job.parts[0].set->rows("resources")[2499].values["source_id"], "r2500");
}

TEST(JobProgress, PartsRecordOnlyForExports) {
  TempDir dir;
  UploadJob set_job;
  set_job.folder = dir.path();
  dir.write(".lfbulk-parts-state.json", "garbage");
  // Two levels of result: the call succeeds, but holds no record, because a plain set has none.
  // The garbage in the file is therefore not looked at.
  auto none = load_parts_state(set_job, "http://gw");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  UploadJob export_job = set_job;
  export_job.multi_part = true;
  // The same file makes the call itself fail once the job is an export: a record that cannot be
  // read is not taken for a fresh start.
  EXPECT_FALSE(load_parts_state(export_job, "http://gw"));
  fs::remove(dir.path() / ".lfbulk-parts-state.json");
  auto fresh = load_parts_state(export_job, "http://gw");
  ASSERT_TRUE(fresh);
  // With no file there is a record after all, one whose "parts" is empty, so callers can fill it
  // in without a case of their own for the first run.
  ASSERT_TRUE(*fresh);
  EXPECT_TRUE((*fresh)->data["parts"].empty());
}

TEST(JobFingerprint, NamesTheFilesOfTheJob) {
  TempDir a;
  a.write("one/stores.csv", "s");
  a.write("one/resources.csv", "r1");
  // Builds a job by hand, without open_job, so that the name and the multi-part flag can be
  // changed while the files stay the same. The folder is the part's own; the job's folder is the
  // one above it.
  auto job_of = [](const fs::path& folder, bool multi, const std::string& name) {
    UploadJob job;
    job.folder = folder.parent_path();
    job.multi_part = multi;
    JobPart part;
    part.name = name;
    part.set.emplace(folder, false);
    job.parts.push_back(std::move(part));
    return job;
  };
  std::string base = package_fingerprint(job_of(a.path() / "one", false, "one"));
  // For a plain set the digest covers the contents one after the other, "s" from stores.csv and
  // then "r1" from resources.csv. Neither the file names nor the folder go in, so the moved copy
  // below gives the same value.
  EXPECT_EQ(base, "sha256:" + sha256_hex("sr1"));

  TempDir b;
  b.write("moved/stores.csv", "s");
  b.write("moved/resources.csv", "r1");
  EXPECT_EQ(package_fingerprint(job_of(b.path() / "moved", false, "moved")), base);
  b.write("moved/resources.csv", "r2");
  EXPECT_NE(package_fingerprint(job_of(b.path() / "moved", false, "moved")), base);

  std::string multi = package_fingerprint(job_of(a.path() / "one", true, "x-part-1"));
  // In an export the part's name and a zero byte come before its contents: 8 + 1 + 3 = 12 bytes.
  // The length has to be given, since a string built from the literal alone would stop at the zero
  // byte.
  EXPECT_EQ(multi, "sha256:" + sha256_hex(std::string("x-part-1\0sr1", 12)));
  // The files are the same, so the part's name alone must change the fingerprint.
  EXPECT_NE(package_fingerprint(job_of(a.path() / "one", true, "y-part-1")), multi);

  UploadJob unread = job_of(a.path() / "one", true, "x-part-1");
  unread.parts[0].set.reset();
  EXPECT_EQ(package_fingerprint(unread), "sha256:" + sha256_hex(""));
}

}  // namespace
}  // namespace lf
