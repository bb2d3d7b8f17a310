// The draft file: its text, the load's refusals, and saves that are never
// torn, never lost over an unreadable file and never interleaved.
#include "lf/drafts/draft_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "lf/base/safe_file.h"
#include "lf/base/unicode.h"
#include "lf/drafts/set_folder_lock.h"
#include "temp_dir.h"

namespace lf {
namespace {

namespace fs = std::filesystem;

// Runs save_folder_draft and load_folder_draft against real temporary folders and checks both the
// results and the files left behind. The draft made here carries quotes, a backslash, a line break
// and non-ASCII text, so that escaping is exercised on each trip. Its store name is the marker by
// which later tests tell which of several saves landed. The lock tests rest on the note in the set
// folder's lock file, which orders saves within one boot.
FolderDraft small_draft(std::string store = "Maple Room") {
  FolderDraft draft;
  draft.root = "/home/me/Teaching";
  draft.store_name = std::move(store);
  ProductDraft product;
  product.folder = "Unit 1";
  product.source_id = "unit-1";
  product.include = true;
  product.title = "Quote \" backslash \\ line\nbreak, café ✓";
  product.grades = {"3"};
  product.sold_choices = {{"Unit 1/u.pdf", 12, 1700000000}};
  draft.products = {product};
  return draft;
}

// The result is taken without a check, so the file must exist and be readable when this is called.
std::string file_text(const fs::path& path) { return read_file(path).value(); }

// Names in the folder other than `kept`.
std::vector<std::string> other_names(const fs::path& folder, std::vector<std::string> kept) {
  // A directory is iterated in no fixed order, so callers only ask whether the result is empty.
  // That is how they show that a save left no temporary file behind.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    auto name = entry.path().filename().string();
    if (std::find(kept.begin(), kept.end(), name) == kept.end()) names.push_back(name);
  }
  return names;
}

TEST(DraftFile, TextIndentedByTwoSpacesWithNoFinalLineBreak) {
  FolderDraft draft;
  draft.root = "/r";
  draft.skipped = {"Empty"};
  EXPECT_EQ(draft_file_text(draft),
            "{\n"
            "  \"root\": \"/r\",\n"
            "  \"store_name\": \"\",\n"
            "  \"banner\": null,\n"
            "  \"default_price_cents\": 0,\n"
            "  \"products\": [],\n"
            "  \"skipped\": [\n"
            "    \"Empty\"\n"
            "  ],\n"
            "  \"source\": \"\",\n"
            "  \"origin\": null,\n"
            "  \"reviews\": []\n"
            "}");
  const std::string text = draft_file_text(small_draft());
  EXPECT_NE(text.find("\n  \"products\": [\n    {\n      \"folder\": \"Unit 1\",\n"), std::string::npos);
  EXPECT_NE(text.find("\"Quote \\\" backslash \\\\ line\\nbreak, café ✓\""), std::string::npos);
}

TEST(DraftFile, SavedIntoNewFoldersAndLoadedBackEqual) {
  test::TempDir dir;
  // Neither data, folder-sets nor unit-abc exists yet, so the save has to create the whole chain.
  const fs::path set_folder = dir.path() / "data" / "folder-sets" / "unit-abc";
  const FolderDraft draft = small_draft();
  ASSERT_TRUE(save_folder_draft(set_folder, draft));
  EXPECT_EQ(file_text(set_folder / DRAFT_FILE_NAME), draft_file_text(draft));
  auto loaded = load_folder_draft(set_folder);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, draft);

  // A later save replaces the whole content.
  ASSERT_TRUE(save_folder_draft(set_folder, FolderDraft{}));
  // Equality with a default draft shows that nothing of the earlier product or store name survives
  // the second save.
  EXPECT_EQ(load_folder_draft(set_folder), FolderDraft{});
  // The lock file stays in the folder after a save, so it is expected beside the draft.
  EXPECT_TRUE(other_names(set_folder, {std::string(DRAFT_FILE_NAME), std::string(SET_FOLDER_LOCK_FILE)}).empty());
}

TEST(DraftFile, LoadGivesNoneForAnythingButOneWholeDraft) {
  const std::string valid = draft_file_text(small_draft());
  const std::string minimal = R"({"root":"/r","store_name":"","default_price_cents":0,"products":[],"skipped":[]})";
  // Changes the first match in the valid text. The text searched for must be present: otherwise
  // find gives npos and replace throws, so a case cannot pass by changing nothing.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = valid;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Case {
    std::string text;
    bool loads;
  };
  // Spaces, tabs and line breaks around the draft are JSON whitespace and are accepted, but a form
  // feed is not, nor is a byte order mark. Unknown keys are ignored, yet a repeated key refuses
  // the file even within an ignored value. The last case is the array form, with values in
  // declared order: root, store name, banner, price, products, skipped.
  const Case cases[] = {
      {valid, true},
      {valid + " \t\r\n", true},
      {"\n" + valid, true},
      {minimal, true},  // no source, origin, banner or reviews
      {"", false},
      {" \n\t", false},
      {"\xEF\xBB\xBF" + valid, false},
      {valid + "x", false},
      {valid + "\f", false},
      {valid + "{}", false},
      {replaced("\"grades\"", "\"extra\": {\"deep\": [1, {\"a\": null}]},\n      \"grades\""), true},
      {replaced("\"root\"", "\"root\": \"/twice\",\n  \"root\""), false},
      {replaced("\"grades\"", "\"x\": {\"a\": 1, \"a\": 2},\n      \"grades\""), false},  // inside an unknown value
      {replaced("\"skipped\": [],", ""), false},
      {replaced("\"sold_choices\"", "\"sold_choices_gone\""), false},  // the whole file, not only the product
      {replaced("\"source\": \"\"", "\"source\": null"), false},
      {replaced("\"default_price_cents\": 0", "\"default_price_cents\": 2.5"), false},
      {replaced("café", "caf\xE9"), false},  // not UTF-8
      {"[" + std::string(R"("/r","",null,0,[],[])") + "]", true},
  };
  for (const auto& c : cases) {
    // A new folder for each case keeps one case's file from answering for the next.
    test::TempDir dir;
    dir.write(std::string(DRAFT_FILE_NAME), c.text);
    EXPECT_EQ(load_folder_draft(dir.path()).has_value(), c.loads) << c.text;
  }

  test::TempDir dir;
  EXPECT_FALSE(load_folder_draft(dir.path() / "missing"));
  EXPECT_FALSE(load_folder_draft(dir.path()));
  // Until here the folder had no draft file. Now the name exists but belongs to a folder, which
  // must also give none.
  fs::create_directory(dir.path() / DRAFT_FILE_NAME);
  EXPECT_FALSE(load_folder_draft(dir.path()));
  test::TempDir fifo_dir;
  // Opening a FIFO for reading normally blocks until a writer comes, and none ever does here. A
  // load that opened it that way would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((fifo_dir.path() / DRAFT_FILE_NAME).c_str(), 0644), 0);
  EXPECT_FALSE(load_folder_draft(fifo_dir.path()));  // refused, not waited on
}

TEST(DraftFile, SaveFailuresKeepTheirTexts) {
  test::TempDir dir;
  // A regular file stands where a parent folder is needed, so the set folder cannot be made. This
  // error arrives as the bare system text, without the "could not save your changes" wording of
  // the next failure.
  dir.write("blocker", "a file where a folder should be");
  auto no_folder = save_folder_draft(dir.path() / "blocker" / "set", small_draft());
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error().message(), "Not a directory (os error 20)");

  const fs::path set_folder = dir.path() / "set";
  dir.write("set/import.json", "{}");
  // A file cannot take the place of a folder with the same name, so the save fails although the
  // set folder is usable. The checks below show that the neighbour file and the blocking folder
  // are untouched and no temporary file remains.
  fs::create_directory(set_folder / DRAFT_FILE_NAME);
  auto in_the_way = save_folder_draft(set_folder, small_draft());
  ASSERT_FALSE(in_the_way);
  EXPECT_EQ(in_the_way.error().message(), "could not save your changes (Is a directory (os error 21))");
  EXPECT_EQ(file_text(set_folder / "import.json"), "{}");
  EXPECT_TRUE(fs::is_directory(set_folder / DRAFT_FILE_NAME));
  EXPECT_TRUE(other_names(set_folder, {"import.json", std::string(DRAFT_FILE_NAME), std::string(SET_FOLDER_LOCK_FILE)})
                  .empty());
}

// A write that fails part-way: the file size limit stops it after a few bytes.
class FileSizeLimit {
 public:
  // The limit holds for the whole process, not only for the draft file, so an object of this class
  // should live just around the write under test. Anything else that writes past the limit
  // meanwhile fails too.
  explicit FileSizeLimit(rlim_t bytes) {
    // By default SIGXFSZ ends the process. Once it is ignored, the write that passes the limit
    // returns EFBIG (error 27), which the save can report.
    previous_signal_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    // Starts from the current values so that only the soft limit is lowered. The hard limit stays,
    // which lets the destructor raise the soft one again without special rights.
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The limit is lifted before the signal's handling is restored, so at no point does the low
  // limit stand with the deadly default action.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previous_signal_);
  }

 private:
  // What was in force before, kept so that the destructor can put back exactly that.
  rlimit previous_{};
  void (*previous_signal_)(int);
};

TEST(DraftFile, AWriteThatFailsPartWayLeavesTheOldFileWhole) {
  test::TempDir dir;
  const FolderDraft old_draft = small_draft("Old");
  ASSERT_TRUE(save_folder_draft(dir.path(), old_draft));
  const std::string old_text = file_text(dir.path() / DRAFT_FILE_NAME);

  FolderDraft big = small_draft("New");
  // Two hundred products make a text far longer than the limit set below, so the new draft cannot
  // fit.
  big.products.resize(200, big.products[0]);
  // Declared outside the block so that the result can be checked after the limit is gone. The
  // test's own output is then not cut short by it.
  Status saved;
  {
    // The limit is above the old file's size, so the write gets under way and stops after old size
    // + 100 bytes. A save that wrote straight over the old file would leave it damaged here.
    FileSizeLimit limit(old_text.size() + 100);
    saved = save_folder_draft(dir.path(), big);
  }
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message(), "could not save your changes (File too large (os error 27))");
  EXPECT_EQ(file_text(dir.path() / DRAFT_FILE_NAME), old_text);
  EXPECT_TRUE(other_names(dir.path(), {std::string(DRAFT_FILE_NAME), std::string(SET_FOLDER_LOCK_FILE)}).empty());
}

TEST(DraftFile, AnUnreadableDraftIsKeptBesideTheNewOne) {
  test::TempDir dir;
  const fs::path kept = dir.path() / UNREADABLE_DRAFT_FILE_NAME;
  // A copy kept from an earlier time is already there. The newly found unreadable draft takes its
  // place, so just the latest one is kept.
  dir.write(std::string(UNREADABLE_DRAFT_FILE_NAME), "an older copy");
  dir.write(std::string(DRAFT_FILE_NAME), "{\"root\": \"/r\", \"store_name\": \"edited by hand\"");  // torn
  ASSERT_TRUE(save_folder_draft(dir.path(), small_draft()));
  EXPECT_EQ(file_text(kept), "{\"root\": \"/r\", \"store_name\": \"edited by hand\"");
  EXPECT_EQ(load_folder_draft(dir.path()), small_draft());

  // A draft that loads is simply replaced; the kept copy stays as it was.
  ASSERT_TRUE(save_folder_draft(dir.path(), small_draft("Next")));
  EXPECT_EQ(load_folder_draft(dir.path())->store_name, "Next");
  EXPECT_EQ(file_text(kept), "{\"root\": \"/r\", \"store_name\": \"edited by hand\"");

  // The file the last save wrote, changed in place since: looked at again.
  dir.write(std::string(DRAFT_FILE_NAME), "{\"changed\": true}");
  ASSERT_TRUE(save_folder_draft(dir.path(), small_draft("Last")));
  EXPECT_EQ(file_text(kept), "{\"changed\": true}");
  EXPECT_EQ(load_folder_draft(dir.path())->store_name, "Last");
}

TEST(DraftFile, ASaveWaitsForTheSetFoldersWriter) {
  test::TempDir dir;
  ASSERT_TRUE(save_folder_draft(dir.path(), small_draft("First")));
  // Atomic because the saver thread sets it while this thread reads it.
  std::atomic<bool> landed = false;
  // Declared outside the block so that it can be joined after the lock is released. A join inside
  // would wait for a save that is itself waiting for the lock.
  std::thread saver;
  {
    auto lock = SetFolderLock::acquire(dir.path());
    ASSERT_TRUE(lock);
    saver = std::thread([&] {
      EXPECT_TRUE(save_folder_draft(dir.path(), small_draft("Second")));
      landed = true;
    });
    // Gives the other thread ample time to reach the lock. A save that ignored the lock would have
    // landed by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(landed);
    // Loading works while the lock is held, so readers do not wait for writers.
    EXPECT_EQ(load_folder_draft(dir.path())->store_name, "First");
  }
  saver.join();
  EXPECT_EQ(load_folder_draft(dir.path())->store_name, "Second");
}

TEST(DraftFile, ASaveThatBeganBeforeTheLastOneThatLandedLeavesTheNewerDraft) {
  test::TempDir dir;
  ASSERT_TRUE(save_folder_draft(dir.path(), small_draft("First")));
  // The kernel ends the boot id with a line break, which must go before it can be compared with
  // the note.
  const std::string boot(trim_space(read_file("/proc/sys/kernel/random/boot_id").value()));
  const fs::path note = dir.path() / SET_FOLDER_LOCK_FILE;
  // The note is the boot id, a space and a number that orders saves within that boot.
  EXPECT_TRUE(file_text(note).starts_with(boot + " "));

  // As if a save that began after every other had landed just now.
  dir.write(std::string(SET_FOLDER_LOCK_FILE), boot + " 9223372036854775807");
  // The overtaken save still reports success: a newer draft is in place, so nothing went wrong for
  // the caller. Only the load shows that its content was not written.
  EXPECT_TRUE(save_folder_draft(dir.path(), small_draft("Older")));
  EXPECT_EQ(load_folder_draft(dir.path())->store_name, "First");

  // A note from another boot, or one that cannot be read, orders nothing.
  for (const char* other : {"another-boot 9223372036854775807", "garbage", ""}) {
    // The note is written anew each round, so a round does not depend on what the previous save
    // noted. The note's text doubles as the store name, which makes the last round save an empty
    // name.
    dir.write(std::string(SET_FOLDER_LOCK_FILE), other);
    ASSERT_TRUE(save_folder_draft(dir.path(), small_draft(other)));
    EXPECT_EQ(load_folder_draft(dir.path())->store_name, other);
  }
}

TEST(DraftFile, OverlappingSavesEachLandWhole) {
  test::TempDir dir;
  std::vector<std::thread> savers;
  std::atomic<int> failures = 0;
  for (int i = 0; i < 8; ++i) {
    savers.emplace_back([&, i] {
      FolderDraft draft = small_draft("Store " + std::to_string(i));
      // The drafts have 50, 60 and so on up to 120 products. Their texts differ in length, so a
      // short one written over a long one in place would leave a tail that no longer loads.
      draft.products.resize(50 + 10 * i, draft.products[0]);
      for (int round = 0; round < 10; ++round) {
        // Failures are counted and checked after the joins. A save that a newer one has overtaken
        // reports success, so it does not count as a failure.
        if (!save_folder_draft(dir.path(), draft)) ++failures;
        // Every load meanwhile sees one whole draft.
        if (!load_folder_draft(dir.path())) ++failures;
      }
    });
  }
  for (auto& saver : savers) saver.join();
  EXPECT_EQ(failures, 0);
  // A kept copy here would mean that some save had met a half-written draft and taken it for an
  // unreadable one.
  EXPECT_FALSE(fs::exists(dir.path() / UNREADABLE_DRAFT_FILE_NAME));
  EXPECT_TRUE(other_names(dir.path(), {std::string(DRAFT_FILE_NAME), std::string(SET_FOLDER_LOCK_FILE)}).empty());
}

}  // namespace
}  // namespace lf
