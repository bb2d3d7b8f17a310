// Subject choices: the questions about "Unknown" subjects, their
// suggestions, and the answers kept in the job folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "lf/base/safe_file.h"
#include "lf/jobs/subjects.h"
#include "temp_dir.h"

namespace lf {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Members go in as source_id, name_values, title, subject. A later test counts on subject being at
// index 3. The fixed source "tpt" becomes the middle piece of each key the tests expect.
Json row_values(const std::string& id, const std::string& subject) {
  return Json{{"source_id", id},
              {"name_values", Json::array({Json{{"name", "source"}, {"value", "tpt"}}})},
              {"title", "Pack " + id},
              {"subject", subject}};
}

// Builds a part in memory, so nothing is written at `path`. Row numbers start again at 1 for
// bundles, as rows are counted within their own section.
JobPart part_with(const std::string& name, const fs::path& path, std::vector<Json> resources,
                  std::vector<Json> bundles = {}) {
  JobPart part;
  part.name = name;
  part.path = path;
  ImportSet set(path, true);
  uint64_t n = 0;
  for (auto& values : resources) set.rows("resources").push_back(SetRow{"resources", std::move(values), ++n});
  n = 0;
  for (auto& values : bundles) set.rows("bundles").push_back(SetRow{"bundles", std::move(values), ++n});
  part.set = std::move(set);
  return part;
}

// A key joins section, source and source id with line feeds, so the same id under "bundles" is a
// different key.
const std::string KEY_A = "resources\ntpt\na";

// Nine rows in the first part and one in the second give seven questions. "unknown" and " Unknown"
// ask nothing because the match is exact, and the second part's row "a" shares its key with the
// first.
TEST(SubjectQuestions, OnlyExactUnknownOnePerKeyWithTitlesAndSuggestions) {
  TempDir dir;
  Json titled_empty = row_values("c", "Unknown");
  titled_empty["title"] = "";
  Json untitled = row_values("d", "Unknown");
  untitled.erase("title");
  Json numbered = row_values("e", "Unknown");
  numbered["title"] = 7;
  Json by_subjects = row_values("f", "Unknown");
  // Neither "Fractions" nor the number 3 is taken, so the suggestion comes from the third item,
  // "Math".
  by_subjects["subjects"] = Json::array({"Fractions", 3, "Math"});
  Json by_topics = row_values("g", "Unknown");
  // A topic counts by the piece before " > ": "Geometry" gives no suggestion, so the next topic
  // supplies "Science".
  by_topics["topics"] = Json::array({"Geometry > Shapes", "Science > Plants"});

  UploadJob job;
  job.folder = dir.path();
  job.multi_part = true;
  job.parts.push_back(part_with("x-part-1", dir.path() / "x-part-1",
                                {row_values("a", "Unknown"), row_values("b", "unknown"), row_values("b2", " Unknown"),
                                 titled_empty, untitled, numbered, by_subjects, by_topics},
                                {row_values("a", "Unknown")}));
  job.parts.push_back(part_with("x-part-2", dir.path() / "x-part-2", {row_values("a", "Unknown")}));

  auto questions = subject_questions(job);
  std::vector<std::string> keys;
  for (const auto& q : questions) keys.push_back(q.key);
  // Questions follow row order within a section, with resources before bundles. The bundle "a"
  // keeps its own question although a resource has the same id.
  EXPECT_EQ(keys, (std::vector<std::string>{KEY_A, "resources\ntpt\nc", "resources\ntpt\nd", "resources\ntpt\ne",
                                            "resources\ntpt\nf", "resources\ntpt\ng", "bundles\ntpt\na"}));
  EXPECT_EQ(questions[0].title, "Pack a");
  EXPECT_FALSE(questions[0].suggestion);
  // An empty title is still text and is kept; only a missing title or one that is not a string
  // becomes "(no title)".
  EXPECT_EQ(questions[1].title, "");
  EXPECT_EQ(questions[2].title, "(no title)");
  EXPECT_EQ(questions[3].title, "(no title)");
  EXPECT_EQ(questions[4].suggestion, "Math");
  EXPECT_EQ(questions[5].suggestion, "Science");
}

TEST(SubjectChoices, SavedAnswersReachEveryRowOfTheKey) {
  TempDir dir;
  UploadJob job;
  job.folder = dir.path();
  job.multi_part = true;
  job.parts.push_back(part_with("x-part-1", dir.path() / "x-part-1.zip", {row_values("a", "Unknown")}));
  job.parts.back().is_zip = true;
  job.parts.push_back(part_with("x-part-2", dir.path() / "x-part-2.zip", {row_values("a", "Unknown")}));
  job.parts.back().is_zip = true;

  // Saving touches only the file. The rows change when subject_questions next runs, which fills in
  // known answers before it lists what is left.
  ASSERT_TRUE(save_subject_choices(dir.path(), {{KEY_A, "Science"}}));
  EXPECT_TRUE(subject_questions(job).empty());
  for (const auto& part : job.parts) EXPECT_EQ(part.set->rows("resources")[0].values["subject"], "Science");
  // The member keeps its place among the row's members.
  EXPECT_EQ(job.parts[0].set->rows("resources")[0].values.items().begin().key(), "source_id");
  // Index 3 is where row_values put subject, so the answer must replace the value in place, not
  // erase the member and add it again.
  auto it = job.parts[0].set->rows("resources")[0].values.begin();
  std::advance(it, 3);
  EXPECT_EQ(*it, "Science");
  EXPECT_TRUE(subject_questions(job).empty());
}

TEST(SubjectChoices, FileFormatMergeAndDroppedNames) {
  TempDir dir;
  dir.write(".lfbulk-subjects.json", R"({"subjects": {"k1": "Maths", "k2": "Art", "k3": 4}})");
  auto loaded = load_subject_choices(dir.path() / ".lfbulk-subjects.json");
  EXPECT_EQ(loaded.path, dir.path() / ".lfbulk-subjects.json");
  // "Maths" is not an accepted subject name and 4 is not a string, so both are dropped one by one
  // without losing "k2".
  EXPECT_EQ(loaded.choices, (std::map<std::string, std::string>{{"k2", "Art"}}));

  // The new answers are merged into the file. "Mathematics" is not accepted, so it does not
  // displace the stored "Art", while "k0\nx" is added.
  ASSERT_TRUE(save_subject_choices(dir.path(), {{"k0\nx", "Math"}, {"k2", "Mathematics"}}));
  EXPECT_EQ(*read_file(dir.path() / ".lfbulk-subjects.json"),
            "{\n  \"subjects\": {\n    \"k0\\nx\": \"Math\",\n    \"k2\": \"Art\"\n  }\n}");
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".lfbulk-subjects-"));
  }

  // An empty file, a wrong top-level type, a wrong "subjects" type and text that is not JSON all
  // load as no answers.
  for (const char* bad : {"", "[1]", "{\"subjects\": []}", "not json"}) {
    dir.write(".lfbulk-subjects.json", bad);
    EXPECT_TRUE(load_subject_choices(dir.path() / ".lfbulk-subjects.json").choices.empty()) << bad;
  }
  EXPECT_TRUE(load_subject_choices(dir.path() / "missing.json").choices.empty());

  // Nested 100,000 levels deep somewhere: the file has no answers.
  dir.write(".lfbulk-subjects.json", R"({"subjects": {"k2": "Art", "k3": )" + std::string(100'000, '[') +
                                         std::string(100'000, ']') + "}}");
  // Even the well-formed "k2" is lost here, unlike above, where one bad value cost only itself.
  EXPECT_TRUE(load_subject_choices(dir.path() / ".lfbulk-subjects.json").choices.empty());
}

TEST(SubjectChoices, ExtractedPartFoldersAnswerButZipsAreNotLookedInto) {
  TempDir dir;
  // In this raw string \n is a JSON escape, so the parsed key equals KEY_A.
  dir.write("x-part-1/.lfbulk-subjects.json", R"({"subjects": {"resources\ntpt\na": "Art"}})");
  UploadJob job;
  job.folder = dir.path();
  job.multi_part = true;
  job.parts.push_back(part_with("x-part-1", dir.path() / "x-part-1", {row_values("a", "Unknown")}));
  EXPECT_TRUE(subject_questions(job).empty());
  EXPECT_EQ(job.parts[0].set->rows("resources")[0].values["subject"], "Art");

  // The job folder's answer comes first.
  job.parts[0].set->rows("resources")[0].values["subject"] = "Unknown";
  // The part folder's file still says "Art", so getting "Music" shows which file wins.
  ASSERT_TRUE(save_subject_choices(dir.path(), {{KEY_A, "Music"}}));
  EXPECT_TRUE(subject_questions(job).empty());
  EXPECT_EQ(job.parts[0].set->rows("resources")[0].values["subject"], "Music");

  // A plain set does not read a part folder's file.
  UploadJob set_job = job;
  // The part's path still leads to the folder with the "Art" answer, and "elsewhere" has no
  // choices file, so the question stays open.
  set_job.multi_part = false;
  set_job.folder = dir.path() / "elsewhere";
  set_job.parts[0].set->rows("resources")[0].values["subject"] = "Unknown";
  EXPECT_EQ(subject_questions(set_job).size(), 1u);
}

TEST(SubjectChoices, ReadOnlyFolderGivesTheSentence) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  TempDir dir;
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
  auto saved = save_subject_choices(dir.path(), {{KEY_A, "Art"}});
  // Write access comes back before the checks, because a failed ASSERT leaves the test at once.
  fs::permissions(dir.path(), fs::perms::owner_all);
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().message().starts_with("Could not save your subject choices (")) << saved.error().message();
}

TEST(SubjectChoices, UnwritableTargetKeepsTheOldFileAndNoTemporary) {
  TempDir dir;
  // A folder in the file's place: the move fails whoever runs the test.
  fs::create_directories(dir.path() / ".lfbulk-subjects.json" / "inside");
  auto saved = save_subject_choices(dir.path(), {{KEY_A, "Art"}});
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().message().starts_with("Could not save your subject choices (")) << saved.error().message();
  EXPECT_TRUE(saved.error().message().ends_with(").")) << saved.error().message();
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
  // The one entry is the blocking folder itself; a leftover temporary file would make two. The
  // iterator does not descend, so "inside" is not counted.
  EXPECT_EQ(entries, 1u);
}

}  // namespace
}  // namespace lf
