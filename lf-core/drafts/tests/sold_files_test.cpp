// The sold-file extensions and the walk that collects such files.
#include "lf/drafts/sold_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "temp_dir.h"

namespace lf {
namespace {

namespace fs = std::filesystem;

// Only the name is judged, so none of these files exists. The last extension decides:
// "notes.tar.zip" is sold and "a.pdf.txt" is not. A leading dot starts a hidden name rather than
// an extension, and a trailing slash is ignored.
TEST(SoldFiles, ExtensionsOfBothGroupsInAnyLetterCase) {
  struct Case {
    const char* name;
    bool sold;
  };
  const Case cases[] = {
      {"a.pdf", true},      {"a.ZIP", true},        {"notes.tar.zip", true}, {"deck.Pptx", true},
      {"x.flipchart", true}, {"x.notebook", true},  {".pdf", false},         {"a.pdf.txt", false},
      {"a.", false},        {"pdf", false},         {"a.png", false},        {"/folder.pdf/", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_sold_file_name(c.name), c.sold) << c.name;
}

// Relative names of what collect_sold_files finds under `root`.
std::vector<std::string> collected(const fs::path& root) {
  std::vector<SoldFile> found;
  collect_sold_files(root, found, 0);
  std::vector<std::string> names;
  // lexically_relative works on the text of the paths and resolves no links, so a file reached
  // through a link keeps the link's name in the result.
  for (const auto& file : found) names.push_back(file.path.lexically_relative(root).string());
  return names;
}

// Files and folders of one level are sorted together by byte value, which puts capitals before
// small letters and "_" before "i". "__MACOSX" is skipped only in capitals, while names beginning
// with "." or "~$" are skipped for files and folders alike.
TEST(SoldFiles, CollectsDepthFirstInByteOrderAndSkipsHiddenNames) {
  test::TempDir dir;
  for (const char* name : {"b.pdf", "Notes.PDF", "a/inner.docx", "a/pic.png", "B/x.zip", ".git/hook.pdf",
                           "~$draft.docx", "__MACOSX/m.pdf", "a/__macosx/kept.pdf", "c.pdf.txt", "~$lock/y.pdf"}) {
    dir.write(name, "x");
  }
  fs::create_directory(dir.path() / "folder.pdf");  // a folder is walked, never collected
  dir.write("folder.pdf/in.key", "x");
  EXPECT_EQ(collected(dir.path()), (std::vector<std::string>{"B/x.zip", "Notes.PDF", "a/__macosx/kept.pdf",
                                                              "a/inner.docx", "b.pdf", "folder.pdf/in.key"}));
}

TEST(SoldFiles, ReadsEightLevelsBelowTheFolderAndFollowsLinks) {
  test::TempDir dir;
  std::string deep;
  // `deep` grows with each round, so every folder lies inside the one before and holds one file:
  // d1/level1.pdf, d1/d2/level2.pdf and so on.
  for (int level = 1; level <= 10; ++level) {
    deep += "d" + std::to_string(level) + "/";
    dir.write(deep + "level" + std::to_string(level) + ".pdf", "x");
  }
  dir.write("elsewhere/linked.pdf", "x");
  fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "d1" / "link");
  fs::create_symlink(dir.path() / "missing.pdf", dir.path() / "d1" / "broken.pdf");

  // From d1: its own files and eight levels of folders below it (d2 to d9),
  // not d10; the linked folder's file where "link" sorts; no broken link.
  auto names = collected(dir.path() / "d1");
  // Nine level files and the linked one make ten. In each folder "d" sorts before "l", so the
  // deepest file comes first and level1.pdf follows the eight below it. The assertion ends the
  // test before names[8] could be read out of range.
  ASSERT_EQ(names.size(), 10u);
  EXPECT_EQ(names.front(), "d2/d3/d4/d5/d6/d7/d8/d9/level9.pdf");
  EXPECT_EQ(names[8], "level1.pdf");
  EXPECT_EQ(names.back(), "link/linked.pdf");

  std::vector<SoldFile> none;
  // A folder that does not exist yields an empty result, not an exception.
  collect_sold_files(dir.path() / "no-such-folder", none, 0);
  EXPECT_TRUE(none.empty());
}

TEST(SoldFiles, EachFolderIsWalkedOnceWhateverLinksLeadToIt) {
  test::TempDir dir;
  dir.write("a/a.pdf", "x");
  dir.write("b/b.pdf", "x");
  // Relative targets are resolved from the folder holding the link, so "a/up" is the root itself
  // and the links form cycles. The first route wins: b is reached through "a/to b", and its turn
  // under the root adds nothing.
  fs::create_directory_symlink("..", dir.path() / "a" / "up");
  fs::create_directory_symlink("../b", dir.path() / "a" / "to b");
  fs::create_directory_symlink("../a", dir.path() / "b" / "to a");
  EXPECT_EQ(collected(dir.path()), (std::vector<std::string>{"a/a.pdf", "a/to b/b.pdf"}));
}

}  // namespace
}  // namespace lf
