// The local header check of a ZIP archive, from the page cache and from the
// disk: both give each entry the same answer, in directory order.
#include "lf/sets/zip_archive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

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
}

}  // namespace
}  // namespace lf
