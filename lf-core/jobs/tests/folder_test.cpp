// Folder classification: export parts, a set, or neither, from names,
// entry types and a glance at JSON files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lf/jobs/folder.h"
#include "temp_dir.h"

namespace lf {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Comparing these words with EXPECT_STREQ makes a failed case print the kind by name.
const char* kind_name(FolderKind kind) {
  switch (kind) {
    case FolderKind::Set:
      return "Set";
    case FolderKind::Parts:
      return "Parts";
    case FolderKind::Nothing:
      return "Nothing";
  }
  // Reached only by a value outside the three named kinds, since each case above returns.
  return "?";
}

TEST(ClassifyFolder, ByNamesAndContent) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> folders;
    FolderKind expected;
  };
  // Part numbers must fit 32 bits: 4294967295 counts and 4294967296 does not. The text before
  // "-part-" may not be missing, and "-Part-" does not match, though the extension may be upper
  // case. A zip part must be a file and an extracted one a folder. Parts win over an import.json
  // beside them.
  const std::vector<Case> cases = {
      {{}, {}, FolderKind::Nothing},
      {{{"lessonfair-export-my-store-part-01.zip", ""}, {"import.json", "{}"}}, {}, FolderKind::Parts},
      {{{"x-part-1.ZIP", ""}}, {}, FolderKind::Parts},
      {{{"x-part-1", ""}, {"x-part-1.txt", ""}}, {}, FolderKind::Nothing},
      {{}, {"x-part-01.zip"}, FolderKind::Nothing},
      {{}, {"x-part-01"}, FolderKind::Parts},
      {{{"-part-3.zip", ""}, {"x-part-4294967296.zip", ""}, {"X-Part-01.zip", ""}}, {}, FolderKind::Nothing},
      {{{"x-part-4294967295.zip", ""}}, {}, FolderKind::Parts},
      {{{".x-part-01.zip", ""}}, {}, FolderKind::Parts},
      {{{"notes.json", "[1, 2]"}}, {}, FolderKind::Nothing},
      {{{"notes.json", R"({"format_version": "anything"})"}}, {}, FolderKind::Set},
      {{{"notes.json", R"({"other": 1})"}, {"z.json", R"({"format_version": 1})"}}, {}, FolderKind::Set},
      {{{"import.json", "not even json"}}, {}, FolderKind::Set},
      {{{"notice-acceptance.json", R"({"format_version": 1})"}}, {}, FolderKind::Nothing},
      {{{"resources.csv", ""}}, {}, FolderKind::Set},
      {{}, {"stores.csv"}, FolderKind::Set},
  };
  for (const auto& c : cases) {
    TempDir dir;
    for (const auto& [name, contents] : c.files) dir.write(name, contents);
    for (const auto& name : c.folders) fs::create_directories(dir.path() / name);
    // Labels a failure with the first file, or else the first folder, of the case.
    std::string label = c.files.empty() ? (c.folders.empty() ? "empty" : c.folders[0]) : c.files[0].first;
    EXPECT_STREQ(kind_name(classify_folder(dir.path())), kind_name(c.expected)) << label;
  }
}

// A JSON file nested 100,000 levels deep is not read as a set's file.
TEST(ClassifyFolder, AJsonFileNestedTooDeeplyDoesNotCount) {
  TempDir dir;
  // The format_version member would make this a set's file, so the nesting alone decides the
  // result.
  dir.write("a.json", R"({"format_version": 1, "resources": )" + std::string(100'000, '[') +
                          std::string(100'000, ']') + "}");
  EXPECT_EQ(classify_folder(dir.path()), FolderKind::Nothing);
}

TEST(ClassifyFolder, MissingFolderIsNothing) {
  EXPECT_EQ(classify_folder("/nonexistent/lf-folder"), FolderKind::Nothing);
}

TEST(ClassifyFolder, NamesThatAreNotUnicodeAreIgnored) {
  TempDir dir;
  // The byte 0xff cannot occur in UTF-8; without it the name would be that of a part.
  dir.write("x\xff-part-1.zip", "");
  EXPECT_EQ(classify_folder(dir.path()), FolderKind::Nothing);
}

TEST(ClassifyFolder, LinksAreFollowedAndBrokenOnesSkipped) {
  TempDir dir;
  dir.write("real/target.zip", "");
  // The link has a part's name and its target does not, so the name is taken from the link and the
  // entry type from the target.
  fs::create_symlink(dir.path() / "real/target.zip", dir.path() / "x-part-1.zip");
  EXPECT_EQ(classify_folder(dir.path()), FolderKind::Parts);

  TempDir broken;
  // The target is never created, so the link's matching name is not enough.
  fs::create_symlink(broken.path() / "gone.zip", broken.path() / "x-part-1.zip");
  EXPECT_EQ(classify_folder(broken.path()), FolderKind::Nothing);
}

// A JSON file over 512 MiB counts without being read: a sparse file of
// 600 MB holding no JSON at all.
TEST(ClassifyFolder, LargeJsonFileCountsUnread) {
  TempDir dir;
  auto path = dir.write("big.json", "");
  // 512 MiB is 536,870,912 bytes, so 600,000,000 lies above the limit. Growing the file fills it
  // with zero bytes, which would not parse as JSON.
  fs::resize_file(path, 600'000'000);
  EXPECT_EQ(classify_folder(dir.path()), FolderKind::Set);
}

}  // namespace
}  // namespace lf
