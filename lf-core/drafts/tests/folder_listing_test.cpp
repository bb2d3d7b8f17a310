// Listing the teacher's folders: what counts as a file or a folder, the
// order, walks that meet links back up or in a loop, and the listings kept
// for one scan.
#include "lf/drafts/folder_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "folder_tree.h"

namespace lf {
namespace {

namespace fs = std::filesystem;

// Builds small folder trees on disk and checks what the listing functions report for them.
// list_entries reads one folder, FolderListings keeps such readings for reuse, and
// list_files_recursive goes down through them while a FolderWalk remembers which folders were
// entered. Folders are told apart by their id, not their path, which is what stops a walk that
// meets links. These first helpers turn entries into plain names and relative paths that can be
// compared.
std::vector<std::string> names(const std::pmr::vector<DiskEntry>& entries) {
  std::vector<std::string> out;
  for (const DiskEntry& entry : entries) out.emplace_back(entry.name());
  return out;
}

std::vector<std::string> relative(const fs::path& root, const std::vector<const DiskEntry*>& files) {
  std::vector<std::string> out;
  // The path is shortened as text, without asking the disk. A file reached through a link
  // therefore keeps the link's name, which the loop test relies on.
  for (const DiskEntry* file : files) out.push_back(fs::path(file->path).lexically_relative(root).string());
  return out;
}

DiskEntry folder_entry(const fs::path& path) {
  // A starting point for walks. Size and time are left at zero, and the folder must exist, since
  // its id is taken without a check.
  return {std::pmr::string(path.native()), 0, 0, folder_id(path).value()};
}

TEST(FolderListing, OnlyFoldersAndRegularFilesInByteOrder) {
  test::FolderTree tree;
  tree.files({"b.pdf", "B.pdf", "a.pdf", ".git/hook.pdf", "~$lock.docx", "Thumbs.db", "desktop.INI", "__MACOSX/x.pdf",
              "Sub/s.pdf", "sub/s.pdf"});
  // The name looks like a picture, but a FIFO is not a regular file, so the type on disk decides.
  // The link to nowhere.pdf is dropped because it leads to nothing.
  tree.fifo("cover.png");
  tree.link("gone.pdf", "nowhere.pdf");
  tree.link("same.pdf", "a.pdf");
  tree.link("Linked", "Sub");
  const FolderEntries entries = list_entries(tree.root_text());
  // Capital letters have smaller byte values than small ones, so B.pdf comes before a.pdf. The
  // link same.pdf is listed under its own name.
  EXPECT_EQ(names(entries.files), (std::vector<std::string>{"B.pdf", "a.pdf", "b.pdf", "same.pdf"}));
  EXPECT_EQ(names(entries.folders), (std::vector<std::string>{"Linked", "Sub", "sub"}));
  EXPECT_EQ(entries.folders[0].id, entries.folders[1].id) << "a link is the folder it leads to";
  EXPECT_NE(entries.folders[1].id, entries.folders[2].id);

  EXPECT_TRUE(list_entries((tree.root() / "missing").native()).files.empty());
  // Listing a path that is a file gives nothing, just as for a missing folder.
  EXPECT_TRUE(list_entries((tree.root() / "a.pdf").native()).files.empty());
}

TEST(FolderListing, SizesAndWholeSecondsWithTimesBefore1970AsZero) {
  test::FolderTree tree;
  tree.file("new.pdf", 1700000123, "12345");
  // One day before the start of 1970, which the listing reports as 0 and not as -86400.
  tree.file("old.pdf", -86400);
  const FolderEntries entries = list_entries(tree.root_text());
  ASSERT_EQ(entries.files.size(), 2u);
  EXPECT_EQ(entries.files[0].size, 5u);
  EXPECT_EQ(entries.files[0].modified, 1700000123);
  EXPECT_EQ(entries.files[1].modified, 0);
}

TEST(FolderListing, WalkReadsALinkToAnAncestorAndALoopOfTwoLinksOnce) {
  test::FolderTree tree;
  tree.files({"Unit/images/a.png", "Unit/images/deep/b.png", "Loop A/a.png", "Loop B/b.png"});
  // From Unit/images this leads two levels up, to the root of the tree.
  tree.link("Unit/images/up", "../..");
  tree.link("Loop A/to B", "../Loop B");
  tree.link("Loop B/to A", "../Loop A");
  FolderListings listings;

  // The walk counts the folders above it as entered.
  std::vector<const DiskEntry*> found;
  // With the root and Unit already entered, the link "up" is not followed. Otherwise the walk
  // would start again from the root.
  FolderWalk above{folder_id(tree.root()).value(), folder_id(tree.root() / "Unit").value()};
  list_files_recursive(listings, folder_entry(tree.root() / "Unit/images"), found, above);
  EXPECT_EQ(relative(tree.root(), found), (std::vector<std::string>{"Unit/images/a.png", "Unit/images/deep/b.png"}));

  found.clear();
  // This walk starts empty, so the walk itself has to record Loop A as entered. It goes through
  // "to B", then finds that "to A" leads back to a known folder and stops.
  FolderWalk walk;
  list_files_recursive(listings, folder_entry(tree.root() / "Loop A"), found, walk);
  EXPECT_EQ(relative(tree.root(), found), (std::vector<std::string>{"Loop A/a.png", "Loop A/to B/b.png"}));
}

TEST(FolderListing, WalkStopsThirtyTwoLevelsDown) {
  test::FolderTree tree;
  std::string path;
  // Makes 41 nested folders with one file in each, so the number of files found equals the number
  // of folders read.
  for (int level = 0; level <= 40; ++level) {
    path += "d/";
    tree.file(path + "f.pdf");
  }
  std::vector<const DiskEntry*> found;
  FolderListings listings;
  FolderWalk walk;
  list_files_recursive(listings, folder_entry(tree.root() / "d"), found, walk);
  // The starting folder is level 0, so its file comes on top of one for each of the MAX_WALK_DEPTH
  // levels below it.
  EXPECT_EQ(found.size(), static_cast<size_t>(MAX_WALK_DEPTH + 1));
}

TEST(FolderListing, NewestFileTakesTheFirstPathAmongEqualTimes) {
  // As plain text "/r/b x.pdf" would sort before "/r/b/x.pdf", because a space is a smaller byte
  // than a slash. Comparing by path component turns that round, so the test can tell the two
  // orders apart.
  const DiskEntry a{"/r/b/x.pdf", 0, 100, {}};
  const DiskEntry b{"/r/b x.pdf", 0, 100, {}};
  const DiskEntry c{"/r/a.pdf", 0, 50, {}};
  EXPECT_EQ(newest_file({}), nullptr);
  EXPECT_EQ(newest_file({&c, &b}), &b);
  // Component by component: "b" sorts before "b x".
  EXPECT_EQ(newest_file({&b, &a, &c}), &a);
}

TEST(FolderListing, ListingsAnswerFromWhatTheyListed) {
  test::FolderTree tree;
  tree.files({"Unit/u.pdf", "Unit/.hidden.png"});
  tree.fifo("Unit/pipe.png");
  FolderListings listings;
  const FolderEntries& first = listings.entries((tree.root() / "Unit").native());
  // Comparing addresses shows that both calls return the same stored object. The trailing slash
  // does not make it a different folder.
  EXPECT_EQ(&listings.entries((tree.root() / "Unit/").native()), &first) << "listed once";
  // Added after Unit was listed, so the kept listing does not know of it.
  tree.file("Unit/later.pdf");

  EXPECT_TRUE(listings.names_file(tree.root() / "Unit/u.pdf"));
  EXPECT_FALSE(listings.names_file(tree.root() / "Unit/later.pdf")) << "the listing of this scan answers";
  EXPECT_TRUE(listings.names_file(tree.root() / "Unit/.hidden.png")) << "left out of a listing is still there";
  // The pipe was there when Unit was listed, but like the folder below it is not a regular file,
  // so it does not count as one.
  EXPECT_FALSE(listings.names_file(tree.root() / "Unit/pipe.png"));
  EXPECT_FALSE(listings.names_file(tree.root() / "Unit"));
  // Other has not been listed in this scan, so there is no kept listing that could be out of date.
  tree.file("Other/o.pdf");
  EXPECT_TRUE(listings.names_file(tree.root() / "Other/o.pdf")) << "a folder not listed is asked on disk";
  EXPECT_FALSE(listings.names_file(tree.root() / "Other"));
}

}  // namespace
}  // namespace lf
