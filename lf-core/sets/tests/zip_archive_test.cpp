// The local header check of a ZIP archive, from the page cache and from the
// disk: both give each entry the same answer, in directory order, one
// entry at a time or all of them at once.
#include "lf/sets/zip_archive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lf/base/safe_file.h"
#include "temp_dir.h"
#include "zip_builder.h"

namespace lf {
namespace {

// Drops the file's pages from the page cache, so that the next reads go to
// the disk (a file system without a cache keeps them; the test still holds).
void evict(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

std::vector<bool> header_answers(const std::filesystem::path& path) {
  auto archive = ZipArchive::open(path.string());
  EXPECT_TRUE(archive.ok());
  std::vector<bool> answers;
  if (!archive) return answers;
  for (uint64_t index = 0; index < archive->entry_count(); ++index) {
    const Status status = archive->local_header(index);
    answers.push_back(status.ok());
    if (!status) {
      EXPECT_EQ(status.error().message(), "invalid Zip archive: Invalid local file header");
    }
  }
  return answers;
}

TEST(ZipLocalHeaders, CachedAndUncachedReadsGiveTheSameAnswers) {
  test::TempDir dir;
  const auto path = dir.path() / "part.zip";
  // Entries far apart: each header on a page of its own, the first ones
  // outside the tail that opening the archive reads.
  std::string big(100000, 'x');
  test::write_zip(path, {{"a.txt", big, test::ZipItem::Method::Stored},
                         {"b.txt", big, test::ZipItem::Method::Stored},
                         {"c.txt", "small"},
                         {"d.txt", big, test::ZipItem::Method::Stored}});
  std::string bytes = read_file(path).value();
  size_t second = bytes.find(std::string("PK\x03\x04", 4), 1);
  bytes.replace(second, 4, std::string("PK\x09\x09", 4));  // b.txt loses its signature
  test::write_bytes(path, bytes);

  const std::vector<bool> expected = {true, false, true, true};
  evict(path);
  EXPECT_EQ(header_answers(path), expected);
  EXPECT_EQ(header_answers(path), expected);
  evict(path);
  auto bad = ZipArchive::open(path.string())->first_bad_local_header();
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->first, 1u);
}

// Many small entries share each read of their headers: the first damaged
// one is found wherever it lies, the window's ends included.
TEST(ZipLocalHeaders, TheFirstBadHeaderAmongManySmallEntries) {
  test::TempDir dir;
  const auto path = dir.path() / "part.zip";
  std::vector<test::ZipItem> items;
  for (int i = 0; i < 400; ++i) {
    items.emplace_back("files/f" + std::to_string(i) + ".pdf", std::string(300 + i, 'a' + i % 26),
                       test::ZipItem::Method::Stored);
  }
  test::write_zip(path, items);
  const std::string original = read_file(path).value();
  EXPECT_FALSE(ZipArchive::open(path.string())->first_bad_local_header());

  std::vector<size_t> headers;  // where each entry's local header starts
  for (size_t at = original.find("PK\x03\x04"); at != std::string::npos; at = original.find("PK\x03\x04", at + 1)) {
    headers.push_back(at);
  }
  ASSERT_EQ(headers.size(), items.size());
  // The first header beyond a 64 KiB read from the first one.
  const size_t edge = static_cast<size_t>(
      std::find_if(headers.begin(), headers.end(), [&](size_t at) { return at + 4 - headers[0] > (64 << 10); }) -
      headers.begin());
  ASSERT_LT(edge, 300u);
  for (size_t damaged : {size_t{0}, size_t{1}, edge - 1, edge, edge + 1, size_t{399}}) {
    SCOPED_TRACE(damaged);
    std::string bytes = original;
    bytes[headers[damaged] + 3] = '\x09';
    if (damaged + 5 < headers.size()) bytes[headers[damaged + 5] + 2] = '\x09';  // a later one counts not
    test::write_bytes(path, bytes);
    auto archive = ZipArchive::open(path.string());
    ASSERT_TRUE(archive);
    auto bad = archive->first_bad_local_header();
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->first, damaged);
    EXPECT_EQ(bad->second.message(), "invalid Zip archive: Invalid local file header");
    std::vector<bool> answers = header_answers(path);
    EXPECT_EQ(std::find(answers.begin(), answers.end(), false) - answers.begin(), static_cast<long>(damaged));
  }
}

}  // namespace
}  // namespace lf
