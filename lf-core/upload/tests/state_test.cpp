// Progress and parts files: opening, the address check, recording, the
// written form, and that a kill between saves never leaves a torn file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "lf/base/safe_file.h"
#include "lf/upload/state.h"
#include "temp_dir.h"

namespace lf {
namespace {

// Only compared as text in these tests; nothing connects to it.
constexpr std::string_view ADDRESS = "http://127.0.0.1:8080";

std::string file_text(const std::filesystem::path& path) { return read_file(path).value(); }

int stray_temp_files(const std::filesystem::path& folder) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    // With start position 0, rfind can match only at the beginning of the name. The record
    // ".lfbulk-state.json" is not counted, because a dot and not a dash follows "state".
    if (entry.path().filename().string().rfind(".lfbulk-state-", 0) == 0) ++count;
  }
  return count;
}

TEST(ProgressFile, FreshRecordSavesSevenSortedMembers) {
  test::TempDir dir;
  auto path = dir.path() / ".lfbulk-state.json";
  auto file = ProgressFile::open(path, ADDRESS);
  ASSERT_TRUE(file);
  EXPECT_FALSE(std::filesystem::exists(path));  // opening writes nothing
  // The members are the six targets plus the address. They are written sorted, with two spaces of
  // indent and no line break at the end, and the comparison below is exact to the byte.
  ASSERT_TRUE(save_progress(path, file->data));
  EXPECT_EQ(file_text(path),
            "{\n"
            "  \"bundles\": {},\n"
            "  \"q-and-a\": {},\n"
            "  \"resources\": {},\n"
            "  \"reviews\": {},\n"
            "  \"store pages\": {},\n"
            "  \"stores\": {},\n"
            "  \"target\": \"http://127.0.0.1:8080\"\n"
            "}");
  EXPECT_EQ(stray_temp_files(dir.path()), 0);
}

TEST(ProgressFile, AddressWithSuffixOpensAndIsWrittenPlain) {
  test::TempDir dir;
  auto path = dir.write(".lfbulk-state.json",
                        R"({"target": "http://127.0.0.1:8080|acct-7", "version": 3,
                            "resources": {"tpt\nA": {"status": "done", "resource_id": "r1"}}})");
  // Text after a "|" behind the address is accepted when opening.
  auto file = ProgressFile::open(path, ADDRESS);
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->is_done("resources", "tpt\nA"));
  // record() saves by itself, so the file can be read right after it. The save keeps the old
  // resources entry but drops the suffix and the unknown "version" member.
  ASSERT_TRUE(file->record("stores", "main", Json{{"status", "done"}, {"store_id", "s1"}}));
  Json saved = Json::parse(file_text(path));
  EXPECT_EQ(saved["target"], ADDRESS);
  EXPECT_FALSE(saved.contains("version"));
  EXPECT_EQ(saved["resources"]["tpt\nA"]["resource_id"], "r1");
}

TEST(ProgressFile, RefusesUnreadableAndForeignRecords) {
  struct Case {
    const char* content;
    const char* sentence;
  };
  // A list or a text that breaks off is unreadable, while a sound object with a missing or other
  // target is foreign. The address ending in 80800 begins with the expected one, so it shows that
  // a matching start is not enough.
  const Case cases[] = {
      {"[]", "could not be read. Remove it to start this upload over."},
      {R"({"target": "http://127.0.0.1:8080", "stores": {)", "could not be read. Remove it to start this upload over."},
      {R"({"stores": {}})", "belongs to a different Lessonfair address."},
      {R"({"target": "https://gateway.example"})", "belongs to a different Lessonfair address."},
      {R"({"target": "http://127.0.0.1:80800"})", "belongs to a different Lessonfair address."},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    auto path = dir.write("state.json", c.content);
    auto file = ProgressFile::open(path, ADDRESS);
    ASSERT_FALSE(file) << c.content;
    // The whole sentence is compared, path included, because a user has to know which file to
    // remove.
    EXPECT_EQ(file.error().message(), "The progress file " + path.string() + " " + c.sentence) << c.content;
  }
}

TEST(ProgressFile, IsDoneOnlyForDoneAndAlreadyPresent) {
  auto file = ProgressFile::in_memory(ADDRESS);
  // Only the first two are done. The others cover another status, no status, a status that is a
  // number, and an entry that is plain text instead of an object.
  file.data["resources"] = Json{{"a", {{"status", "done"}}},
                                {"b", {{"status", "already-present"}}},
                                {"c", {{"status", "failed"}}},
                                {"d", {{"resource_id", "r"}}},
                                {"e", {{"status", 1}}},
                                {"f", "done"}};
  // A section of the wrong type and an unknown section must both answer no and not throw.
  file.data["reviews"] = Json::array();
  EXPECT_TRUE(file.is_done("resources", "a"));
  EXPECT_TRUE(file.is_done("resources", "b"));
  for (auto key : {"c", "d", "e", "f", "zzz"}) EXPECT_FALSE(file.is_done("resources", key)) << key;
  EXPECT_FALSE(file.is_done("reviews", "a"));
  EXPECT_FALSE(file.is_done("nowhere", "a"));
}

TEST(ProgressFile, RecordReplacesInPlaceAndSavesSortedMembers) {
  test::TempDir dir;
  auto path = dir.path() / "state.json";
  auto file = ProgressFile::open(path, ADDRESS).value();
  ASSERT_TRUE(file.record("resources", "k1", Json{{"status", "failed"}}));
  ASSERT_TRUE(file.record("resources", "k2", Json{{"status", "done"}}));
  // The whole entry for "k1" is replaced, not merged, and keeps its place before "k2". The members
  // are given as status, import_id, a, to show that the file sorts them.
  ASSERT_TRUE(file.record("resources", "k1", Json{{"status", "done"}, {"import_id", nullptr}, {"a", 1}}));
  auto& resources = file.data["resources"];
  ASSERT_EQ(resources.size(), 2u);
  EXPECT_EQ(resources.begin().key(), "k1");
  EXPECT_NE(file_text(path).find("\"k1\": {\n      \"a\": 1,\n      \"import_id\": null,\n      \"status\": \"done\"\n"),
            std::string::npos)
      << file_text(path);
}

TEST(ProgressFile, TargetThatIsNotAnObjectIsKeptAndDropsEntries) {
  test::TempDir dir;
  auto path = dir.write("state.json", R"({"target": "http://127.0.0.1:8080", "reviews": [1, 2]})");
  auto file = ProgressFile::open(path, ADDRESS).value();
  // The call succeeds and saves, yet the entry goes nowhere: the list is not turned into an
  // object, so what the file held is not lost.
  ASSERT_TRUE(file.record("reviews", "x#1", Json{{"status", "done"}}));
  EXPECT_EQ(Json::parse(file_text(path))["reviews"], Json::parse("[1, 2]"));
}

TEST(ProgressFile, InMemoryRecordNeverTouchesDisk) {
  test::TempDir dir;
  auto file = ProgressFile::in_memory(ADDRESS);
  // An empty path marks a record without a file. record() then changes only the data and still
  // reports success.
  EXPECT_TRUE(file.path.empty());
  ASSERT_TRUE(file.record("stores", "main", Json{{"status", "done"}}));
  EXPECT_TRUE(file.is_done("stores", "main"));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(SaveProgress, FailedSaveKeepsOldFileAndLeavesNoTemporary) {
  test::TempDir dir;
  // A folder in the way of the rename: the move fails after the write.
  auto path = dir.path() / "in-the-way";
  // The child makes the folder non-empty, so the rename cannot replace it.
  std::filesystem::create_directories(path / "child");
  Status saved = save_progress(path, Json{{"target", ADDRESS}});
  ASSERT_FALSE(saved);
  // The text in brackets is the system's reason and can differ between machines, so only the parts
  // before and after it are compared.
  EXPECT_EQ(saved.error().message().rfind("The progress file " + path.string() + " could not be saved (", 0), 0u)
      << saved.error().message();
  EXPECT_NE(saved.error().message().find("). Free some disk space, then try again."), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(path / "child"));
  EXPECT_EQ(stray_temp_files(dir.path()), 0);

  // Saving does not create missing folders; it fails.
  auto missing_folder = dir.path() / "no-such-folder" / "state.json";
  EXPECT_FALSE(save_progress(missing_folder, Json::object()));
}

TEST(PartsState, ReadsExactAddressAndPartDone) {
  test::TempDir dir;
  // A file that does not exist is no error: it gives a fresh state with the address and no parts.
  auto fresh = read_parts_state(dir.path() / "none.json", ADDRESS);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->data, Json::parse(R"({"target": "http://127.0.0.1:8080", "parts": {}})"));

  auto path = dir.write("parts.json", R"({"target": "http://127.0.0.1:8080", "extra": 1, "parts": {
      "a-part-1": {"number": 1, "status": "done"}, "a-part-2": {"number": 2, "status": "already-present"}}})");
  auto state = read_parts_state(path, ADDRESS);
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->data.contains("extra"));
  EXPECT_TRUE(part_done(*state, "a-part-1"));
  // For parts only "done" counts. "already-present", which is_done accepts for progress records,
  // is not enough here.
  EXPECT_FALSE(part_done(*state, "a-part-2"));
  EXPECT_FALSE(part_done(*state, "a-part-3"));

  // The address must match exactly, so the "|x" suffix that ProgressFile::open lets through is
  // refused. The parts member must be an object; a list makes the state unreadable.
  const char* refused[][2] = {
      {R"({"target": "http://127.0.0.1:8080|x", "parts": {}})", "belongs to a different Lessonfair address."},
      {R"({"parts": {}})", "belongs to a different Lessonfair address."},
      {R"({"target": "http://127.0.0.1:8080", "parts": []})", "could not be read. Remove it to start this upload over."},
      {"nonsense", "could not be read. Remove it to start this upload over."},
  };
  for (const auto& c : refused) {
    auto bad = dir.write("bad.json", c[0]);
    auto result = read_parts_state(bad, ADDRESS);
    ASSERT_FALSE(result) << c[0];
    EXPECT_EQ(result.error().message(), "The progress file " + bad.string() + " " + c[1]);
  }
}

// A record in the chosen folder may come with a download: one nested
// 100,000 levels deep (about 200 KB) is refused by its depth, not walked.
TEST(ProgressRecords, ARecordNestedTooDeeplyCannotBeRead) {
  test::TempDir dir;
  // The brackets are balanced, so this is valid JSON and only its depth can be the reason for
  // refusing it.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  const std::string progress =
      R"({"target": "http://127.0.0.1:8080", "resources": {"tpt\nr1": )" + deep + "}}";
  const std::string parts = R"({"target": "http://127.0.0.1:8080", "parts": {"x-part-1": )" + deep + "}}";
  auto progress_path = dir.write(".lfbulk-state.json", progress);
  auto parts_path = dir.write(".lfbulk-parts-state.json", parts);
  auto opened = ProgressFile::open(progress_path, ADDRESS);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(),
            "The progress file " + progress_path.string() + " could not be read. Remove it to start this upload over.");
  auto read = read_parts_state(parts_path, ADDRESS);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(),
            "The progress file " + parts_path.string() + " could not be read. Remove it to start this upload over.");

  // 512 levels in all still read, and are written back whole.
  const std::string deepest = std::string(510, '[') + std::string(510, ']');
  dir.write(".lfbulk-state.json", R"({"target": "http://127.0.0.1:8080", "reviews": {"a": )" + deepest + "}}");
  auto kept = ProgressFile::open(progress_path, ADDRESS);
  ASSERT_TRUE(kept) << kept.error().message();
  // The new entry is in another section, but each save writes the whole record, so the deep value
  // has to pass through the writer too.
  ASSERT_TRUE(kept->record("stores", "s", Json{{"status", "done"}}));
  auto again = ProgressFile::open(progress_path, ADDRESS);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->data["reviews"], kept->data["reviews"]);
}

// The child records entries "k0", "k1", ... one save each and is killed at
// some moment; the file must then hold exactly the first n entries for some
// n, never a torn text.
void expect_whole_prefix(const std::filesystem::path& path, int at_least, int at_most) {
  auto text = read_file(path);
  ASSERT_TRUE(text);
  // With exceptions switched off, a torn text gives a discarded value, which is not an object. The
  // next check then fails and prints the text.
  Json data = Json::parse(*text, nullptr, false);
  ASSERT_TRUE(data.is_object()) << *text;
  const Json& resources = data["resources"];
  int n = static_cast<int>(resources.size());
  EXPECT_GE(n, at_least);
  EXPECT_LE(n, at_most);
  int i = 0;
  for (auto it = resources.begin(); it != resources.end(); ++it, ++i) {
    // The keys are expected in the order they were recorded. Sorted as text, "k10" would come
    // before "k2" and fail here.
    EXPECT_EQ(it.key(), "k" + std::to_string(i));
  }
}

// Runs in the forked child and must never return, or the child would go on with the parent's
// tests. _Exit skips destructors, so the child does not clean up the parent's temporary folder.
// Codes 2 and 3 tell a failed open from a failed save.
[[noreturn]] void record_forever(const std::filesystem::path& path, int abort_after) {
  auto file = ProgressFile::open(path, ADDRESS);
  if (!file) std::_Exit(2);
  // Each child starts at 0 again. Over an existing record it first replaces k0, k1 and so on in
  // place, then adds new ones, so the keys stay without gaps across rounds.
  for (int i = 0;; ++i) {
    if (!file->record("resources", "k" + std::to_string(i), Json{{"status", "done"}, {"n", i}})) std::_Exit(3);
    // Since i + 1 is at least 1, passing -1 means the child runs until it is killed.
    if (i + 1 == abort_after) std::abort();
  }
}

TEST(ProgressFile, AbortAfterTheNthSaveLeavesTheNthRecord) {
  test::TempDir dir;
  for (int n : {1, 2, 7}) {
    auto path = dir.path() / ("abort-" + std::to_string(n) + ".json");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) record_forever(path, n);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // True only if a signal ended the child. An exit with code 2 or 3 fails here, before the file
    // is looked at.
    ASSERT_TRUE(WIFSIGNALED(status));
    // Both bounds are n: the save before the abort must be there in full, and nothing beyond it.
    expect_whole_prefix(path, n, n);
  }
}

TEST(ProgressFile, KillAtAnyMomentLeavesAWholeRecord) {
  test::TempDir dir;
  auto path = dir.path() / ".lfbulk-state.json";
  int seen = 0;
  // All rounds share one file. From the second round on it already exists, so the kill may also
  // land while the child is still opening it.
  for (int round = 0; round < 25; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) record_forever(path, -1);
    // Let the child get past its first save, then strike at a varying moment
    // (a fraction of a millisecond, so most kills land inside a save).
    while (!std::filesystem::exists(path)) std::this_thread::yield();
    // The wait grows by 97 microseconds a round, 50 in round 0 and 147 in round 1, so the kills
    // fall at different points of the work.
    std::this_thread::sleep_for(std::chrono::microseconds(50 + 97 * round));
    ::kill(child, SIGKILL);
    int status = 0;
    // The child has to be gone before the file is read, so that no save changes it meanwhile.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Each round reopens the record and continues from where it stood.
    auto text = read_file(path).value();
    Json data = Json::parse(text, nullptr, false);
    ASSERT_TRUE(data.is_object()) << "round " << round << ": " << text;
    int n = static_cast<int>(data["resources"].size());
    // Entries are replaced or added but not removed, so the count may stand still but not fall.
    EXPECT_GE(n, seen);
    // The upper bound is only a number too large to reach, as nobody knows how far the child got.
    expect_whole_prefix(path, seen, 1 << 30);
    seen = n;
  }
}

}  // namespace
}  // namespace lf
