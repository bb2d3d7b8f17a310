/*
 * Exercises one lookup-and-read interface over three kinds of source: a plain folder, a folder
 * with redirected names, and a ZIP part read through a ready-made index. The cases write real
 * files into a temporary folder, build a source over them, then compare sizes, bytes, digests and
 * exact errors. Streams are emptied by a shared helper that keeps what arrived before a failure,
 * so damaged archives can be checked for both their good prefix and their error. For ZIP parts the
 * order matters: the archive is written before its index is taken, and several cases damage the
 * file only after that. The thread counts cover the whole process, so they are compared with a
 * baseline taken just before a stream is opened.
 */
#include "lf/sets/files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <filesystem>
#include <thread>
#include <vector>

#include "lf/base/digest.h"
#include "lf/base/text.h"
#include "lf/sets/zip_archive.h"
#include "peak_memory.h"
#include "temp_dir.h"
#include "zip_builder.h"

namespace lf {

// Google Test finds this by argument-dependent lookup, which does not see into the unnamed
// namespace below, so it has to stay directly in lf. The kind is printed as its number.
void PrintTo(const Error& error, std::ostream* out) {
  *out << "Error(" << static_cast<int>(error.kind()) << ", \"" << error.message() << "\")";
}

namespace {

namespace fs = std::filesystem;
using test::ZipItem;

// Reads a stream to its end, keeping every byte delivered before an error.
struct Drained {
  // Holds what arrived before the end or the error, so a failed stream can still be compared with
  // a prefix of the expected text.
  std::string bytes;
  // Empty when the stream ended with a read of 0 bytes.
  std::optional<Error> error;
  // The largest count a single read returned, for checking the limit on a piece independently of
  // the buffer size.
  size_t largest_read = 0;
};

// The buffer size is the upper limit of one read, so a test of the stream's own limit has to pass
// a buffer larger than that limit.
Drained drain(ByteStream& stream, size_t buffer_size = 64 << 10) {
  Drained out;
  std::vector<char> buffer(buffer_size);
  for (;;) {
    auto n = stream.read(buffer.data(), buffer.size());
    if (!n) {
      out.error = n.error();
      return out;
    }
    // A count of 0 is the end of the stream, not a pause, so nothing is read after it.
    if (*n == 0) return out;
    out.largest_read = std::max(out.largest_read, *n);
    out.bytes.append(buffer.data(), *n);
  }
}

size_t thread_count() {
  size_t count = 0;
  // Linux lists one directory here for each thread of the process, the main thread included.
  for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// The thread count once it has stayed the same for 20 ms: readers of streams
// that earlier tests finished end within microseconds.
size_t quiet_thread_count() {
  size_t count = thread_count();
  // One changed count sets the run back to 0. After 10,000 polls, at least 10 seconds, the last
  // count is returned even if it never held still for 20 polls in a row.
  for (int same = 0, polls = 0; same < 20 && polls < 10'000; ++polls) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    size_t now = thread_count();
    same = now == count ? same + 1 : 0;
    count = now;
  }
  return count;
}

// Waits (briefly, by polling) until the process has `expected` threads.
bool threads_settle_at(size_t expected) {
  // The steady clock keeps the 10-second limit unaffected by changes to the system time.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The count is taken before the deadline is looked at, so a process already at the expected
  // number returns at once without sleeping.
  while (thread_count() != expected) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// ---- Folder and LinkedFolder ----------------------------------------------

class FolderSourceTest : public ::testing::Test {
 protected:
  // Lays out one of each thing a name can meet: a file, an empty file, a folder with a picture's
  // name, a link to a file and a link to nothing. The file outside.txt lies beside the set, not in
  // it, so only a redirect or an escape from the folder could reach it.
  FolderSourceTest() {
    set_ = dir_.path() / "set";
    dir_.write("set/images/a.png", "picture");
    dir_.write("set/files/empty.pdf", "");
    dir_.write("outside.txt", "not in the set");
    fs::create_directories(set_ / "images/folder.png");
    fs::create_symlink(set_ / "images/a.png", set_ / "images/link.png");
    fs::create_symlink(set_ / "images/gone.png", set_ / "images/broken.png");
  }

  test::TempDir dir_;
  fs::path set_;
};

TEST_F(FolderSourceTest, PlainFilesLinksAndFolders) {
  FileSource source = FileSource::folder(set_);
  struct Case {
    const char* name;
    // No value means the name must count as absent, which the loop checks through both file_size
    // and has_file.
    std::optional<uint64_t> size;
  };
  // The link reports 7, the length of "picture", so it is the target that is measured and not the
  // link. A folder and a broken link count as absent, just as a missing name does.
  const Case cases[] = {
      {"images/a.png", 7},      {"files/empty.pdf", 0},     {"images/link.png", 7},
      {"images/broken.png", {}}, {"images/folder.png", {}}, {"images/missing.png", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(source.file_size(c.name), c.size);
    EXPECT_EQ(source.has_file(c.name), c.size.has_value());
  }
  EXPECT_EQ(source.disk_path("images/a.png"), set_ / "images/a.png");
  EXPECT_EQ(*source.read_all("images/link.png"), "picture");
}

TEST_F(FolderSourceTest, OpenFailsWithTheSystemsError) {
  FileSource source = FileSource::folder(set_);
  // A folder is absent to has_file, yet opening it reports what the system said about it, so
  // callers can tell it from a missing file.
  auto folder = source.open("images/folder.png");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message(), "Is a directory (os error 21)");
  auto missing = source.read_all("images/missing.png");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), Error(ErrorKind::NotFound, "No such file or directory (os error 2)"));
  EXPECT_FALSE(source.sha512("images/broken.png"));
  EXPECT_FALSE(sha512_file(set_ / "images/folder.png"));
}

TEST_F(FolderSourceTest, DigestsMatchTheFileOnDisk) {
  FileSource source = FileSource::folder(set_);
  EXPECT_EQ(*source.sha512("images/a.png"), sha512_hex("picture"));
  EXPECT_EQ(*source.sha512("files/empty.pdf"), sha512_hex(""));
  // 512 bits at 4 bits per hex digit make 128 characters, for an empty file too.
  EXPECT_EQ(source.sha512("files/empty.pdf")->size(), 128u);
  EXPECT_EQ(*sha512_file(set_ / "images/a.png"), sha512_hex("picture"));
  auto opened = source.open("images/a.png");
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->size, 7u);
}

TEST_F(FolderSourceTest, LinksRedirectNamesAndFallBackToTheFolder) {
  // The first entry points to a file that does not exist while the folder has a good one of that
  // name. The second names something the folder lacks, so it can only be read through the map.
  auto links = std::make_shared<const LinkMap>(LinkMap{
      {"images/a.png", set_ / "images/gone.png"},    // the folder's own a.png is not consulted
      {"files/book.pdf", dir_.path() / "outside.txt"},
  });
  FileSource source = FileSource::linked_folder(set_, links);
  EXPECT_FALSE(source.has_file("images/a.png"));
  EXPECT_EQ(source.file_size("images/a.png"), std::nullopt);
  EXPECT_FALSE(source.read_all("images/a.png"));
  // 14 is the length of "not in the set", the text of the file outside the folder.
  EXPECT_EQ(source.file_size("files/book.pdf"), 14u);
  EXPECT_EQ(*source.read_all("files/book.pdf"), "not in the set");
  EXPECT_EQ(source.disk_path("files/book.pdf"), dir_.path() / "outside.txt");
  EXPECT_EQ(source.file_size("files/empty.pdf"), 0u);  // not linked: the folder's file

  FileSource copy = source;  // copies share the one map
  // Comparing the addresses, not the contents, shows that copying a source does not copy its map.
  const auto& shared = std::get<FileSource::LinkedFolder>(copy.variant()).links;
  EXPECT_EQ(shared.get(), links.get());
}

// ---- Unsafe names, every variant -------------------------------------------

TEST(FileSourceNames, UnsafeNamesAreNeverLookedUp) {
  test::TempDir dir;
  dir.write("outside.txt", "secret");
  dir.write("set/a..b.png", "dots");
  dir.write("set/x", "x");
  fs::path set = dir.path() / "set";
  fs::path zip_path = dir.path() / "part.zip";
  // The names a..b.png and x exist in the set, so refusing them cannot come from a missing file.
  // The name with a NUL inside is built with its length, since a plain literal would end at "x";
  // passed on as a C string it would open the real file x.
  const std::string unsafe[] = {"", "/etc/hostname", "../outside.txt", "images/../../outside.txt",
                                "a..b.png", "images\\a.png", std::string("x\0y", 3),
                                (dir.path() / "outside.txt").string()};
  std::vector<ZipItem> items;
  for (const auto& name : unsafe) {
    // The empty name and the one with a NUL are left out of the archive; the others are stored
    // under their unsafe names.
    if (!name.empty() && name.find('\0') == std::string::npos) items.emplace_back(name, "zip data");
  }
  test::write_zip(zip_path, items);
  auto index = test::zip_index(zip_path);
  // Makes sure the unsafe name really is in the index. Otherwise the refusals below could be
  // failed lookups and would say nothing about the check on names.
  ASSERT_EQ(index->count("../outside.txt"), 1u);
  // The map, too, holds an unsafe name, with a target that exists, so only the name itself can be
  // the reason for refusing it.
  auto links = std::make_shared<const LinkMap>(LinkMap{{"../outside.txt", dir.path() / "outside.txt"}});

  const FileSource sources[] = {FileSource::folder(set), FileSource::linked_folder(set, links),
                                FileSource::zip(zip_path.string(), index)};
  for (const FileSource& source : sources) {
    for (const auto& name : unsafe) {
      SCOPED_TRACE(testing::Message() << "zip " << source.is_zip() << " name '" << name << "'");
      EXPECT_FALSE(source.has_file(name));
      EXPECT_EQ(source.file_size(name), std::nullopt);
      EXPECT_EQ(source.disk_path(name), std::nullopt);
      auto opened = source.open(name);
      ASSERT_FALSE(opened);
      // InvalidInput rather than NotFound: the name is judged before any lookup.
      EXPECT_EQ(opened.error().kind(), ErrorKind::InvalidInput);
      EXPECT_EQ(source.read_all(name).error().kind(), ErrorKind::InvalidInput);
      EXPECT_EQ(source.sha512(name).error().kind(), ErrorKind::InvalidInput);
    }
  }
  EXPECT_EQ(FileSource::folder(set).open("../outside.txt").error().message(),
            "'../outside.txt' is not a safe relative path");
}

// ---- Zip --------------------------------------------------------------------

class ZipSourceTest : public ::testing::Test {
 protected:
  fs::path zip_path(const char* name = "part.zip") const { return dir_.path() / name; }

  // The index is taken from the file just written, so positions and sizes agree with the archive.
  // Tests that need an index at odds with its archive build the source themselves.
  FileSource make_zip(const std::vector<ZipItem>& items, const char* name = "part.zip") const {
    test::write_zip(zip_path(name), items);
    return FileSource::zip(zip_path(name).string(), test::zip_index(zip_path(name)));
  }

  test::TempDir dir_;
};

TEST_F(ZipSourceTest, ReadsStoredAndDeflatedEntries) {
  const std::string text = test::sample_bytes(200'000);
  // Both methods appear with an empty entry as well, because a deflated empty entry still has
  // compressed bytes to inflate while a stored one has none.
  FileSource source = make_zip({
      {"import.json", "{\"format_version\": 1}", ZipItem::Method::Stored},
      ZipItem::folder("images/"),
      {"images/cover.png", text},
      {"files/empty.pdf", "", ZipItem::Method::Stored},
      {"files/empty-deflated.pdf", ""},
  });
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {{"import.json", "{\"format_version\": 1}"},
                        {"images/cover.png", text},
                        {"files/empty.pdf", ""},
                        {"files/empty-deflated.pdf", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(source.has_file(c.name));
    EXPECT_EQ(source.file_size(c.name), c.bytes.size());
    // An entry has no file of its own on disk, so a caller that needs a path gets no value here
    // even though has_file is true.
    EXPECT_EQ(source.disk_path(c.name), std::nullopt);
    auto bytes = source.read_all(c.name);
    ASSERT_TRUE(bytes) << bytes.error().message();
    EXPECT_EQ(*bytes, c.bytes);
    EXPECT_EQ(*source.sha512(c.name), sha512_hex(c.bytes));
  }
  EXPECT_FALSE(source.has_file("images"));  // folder entries are not indexed
}

TEST_F(ZipSourceTest, NamesAreExactAndCaseSensitive) {
  FileSource source = make_zip({{"images/Cover.png", "x"}});
  EXPECT_TRUE(source.has_file("images/Cover.png"));
  for (const char* name : {"images/cover.png", "Images/Cover.png", "images/Cover.png/", "images//Cover.png"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(source.has_file(name));
    EXPECT_EQ(source.file_size(name), std::nullopt);
    // The message is the bare name that was asked for, without any system text.
    EXPECT_EQ(source.open(name).error(), Error(ErrorKind::NotFound, name));
    EXPECT_EQ(source.sha512(name).error(), Error(ErrorKind::NotFound, name));
  }
  // The archive on disk does hold this entry, but the index given is empty: names are looked up in
  // the index, not in the archive.
  FileSource empty = FileSource::zip(zip_path().string(), std::make_shared<const ZipIndex>());
  EXPECT_EQ(empty.read_all("images/Cover.png").error(), Error(ErrorKind::NotFound, "images/Cover.png"));
}

TEST_F(ZipSourceTest, ThePartsDirectoryIsReadOnceForEveryReaderOfEveryCopy) {
  std::vector<ZipItem> items;
  // Lengths run from 3000 to 3039, so the bytes of another entry could not pass for the right
  // ones.
  for (int i = 0; i < 40; ++i) items.emplace_back(fill("images/p{}.png", i), test::sample_bytes(3000 + i, i));
  const FileSource source = make_zip(items);
  EXPECT_EQ(source.zip_directory_reads(), 0u);  // nothing read before the first open
  std::vector<std::thread> readers;
  // One slot for each thread, so the counts need no lock; they are read only after the joins.
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([copy = source, t, &wrong, &items] {
      // Steps of two from different starts make the threads overlap: threads 0 and 2 share the
      // even entries from 2 to 38, threads 1 and 3 the odd ones from 3 to 39. That is 20 + 20 + 19
      // + 19 = 78 reads for one reading of the directory.
      for (int i = t; i < 40; i += 2) {
        auto bytes = copy.read_all(items[i].name);
        wrong[t] += !bytes || *bytes != items[i].data;
      }
    });
  }
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
  EXPECT_TRUE(source.sha512("images/p7.png"));
  EXPECT_EQ(source.zip_directory_reads(), 1u);
  EXPECT_EQ(FileSource::folder(dir_.path()).zip_directory_reads(), 0u);
}

TEST_F(ZipSourceTest, APartChangedOnDiskIsReadAfresh) {
  FileSource source = make_zip({{"import.json", "{\"a\": 1}"}, {"images/a.png", "first"}});
  EXPECT_EQ(*source.read_all("import.json"), "{\"a\": 1}");
  auto reading = source.open("images/a.png");  // a stream open while the part is replaced
  ASSERT_TRUE(reading);

  // Replaced by another file (as libzip writes one: a new file renamed over it).
  test::write_zip(zip_path(), {{"import.json", "{\"b\": 2}"}, {"images/a.png", "second"}});
  EXPECT_EQ(*source.read_all("import.json"), "{\"b\": 2}");
  EXPECT_EQ(*source.read_all("images/a.png"), "second");
  // One reading for the first file and one for its replacement; the second read after the change
  // reuses the new directory.
  EXPECT_EQ(source.zip_directory_reads(), 2u);
  EXPECT_EQ(drain(*reading->stream).bytes, "first");  // it reads what it opened

  // Written over in place, with another length.
  test::write_zip(dir_.path() / "other.zip", {{"import.json", "{\"c\": 33}"}, {"images/a.png", "third"}});
  // Writing the bytes of another archive into the same path changes the file in place, unlike the
  // replacement above.
  test::write_bytes(zip_path(), test::read_bytes(dir_.path() / "other.zip"));
  EXPECT_EQ(*source.read_all("import.json"), "{\"c\": 33}");
  EXPECT_EQ(source.zip_directory_reads(), 3u);

  // Removed: the system's error, not the bytes of the file that was.
  fs::remove(zip_path());
  EXPECT_EQ(source.read_all("import.json").error().kind(), ErrorKind::NotFound);
}

TEST_F(ZipSourceTest, LargeEntryStreamsInPiecesOfAtMostOneMebibyte) {
  // The extra 12345 bytes leave a last piece shorter than the rest, so the end does not fall on a
  // piece boundary.
  const std::string big = test::sample_bytes((3 << 20) + 12345, 7);
  FileSource source = make_zip({{"files/big.pdf", big}, {"files/big-stored.pdf", big, ZipItem::Method::Stored}});
  dir_.write("unpacked.pdf", big);
  for (const char* name : {"files/big.pdf", "files/big-stored.pdf"}) {
    SCOPED_TRACE(name);
    auto opened = source.open(name);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->size, big.size());
    // The 4 MiB buffer could take the whole entry in one read, so the limit of 1 MiB checked below
    // has to come from the stream.
    Drained got = drain(*opened->stream, 4 << 20);
    EXPECT_FALSE(got.error);
    EXPECT_TRUE(got.bytes == big);
    EXPECT_LE(got.largest_read, size_t{1} << 20);
    EXPECT_EQ(*source.sha512(name), *sha512_file(dir_.path() / "unpacked.pdf"));
  }
}

TEST_F(ZipSourceTest, ManyEntriesAreFoundByTheirPosition) {
  // More than 65535 entries: the archive needs its ZIP64 end records.
  std::vector<ZipItem> items;
  for (int i = 0; i < 70000; ++i) items.emplace_back("images/p" + std::to_string(i) + ".png", std::to_string(i * 7));
  FileSource source = make_zip(items);
  const auto& index = *std::get<FileSource::Zip>(source.variant()).entries;
  ASSERT_EQ(index.size(), 70000u);
  EXPECT_EQ(index.at("images/p69999.png").index, 69999u);
  // 65536 is the first position that does not fit in 16 bits. Cut to 16 bits it would become 0,
  // and the entry would read "0" instead of "458752"; 69999 would become 4463.
  for (int i : {0, 1, 777, 65536, 69999}) {
    EXPECT_EQ(*source.read_all("images/p" + std::to_string(i) + ".png"), std::to_string(i * 7));
  }
}

TEST_F(ZipSourceTest, LinkAttributesAreReportedAndTheEntryReadsAsData) {
  FileSource source = make_zip({ZipItem("images/a.png", "target.png", ZipItem::Method::Stored).mode(0120777),
                                ZipItem("images/b.png", "plain").mode(0100644)});
  auto archive = ZipArchive::open(zip_path().string());
  ASSERT_TRUE(archive);
  ASSERT_EQ(archive->entry_count(), 2u);
  auto link = archive->entry(0);
  ASSERT_TRUE(link);
  EXPECT_EQ(link->name, "images/a.png");
  EXPECT_EQ(link->host_system, 3);
  // The upper 16 bits hold the Unix mode: 0120777 is 0xA1FF, and its top four bits, 0xA000, mark a
  // symbolic link.
  EXPECT_EQ(link->external_attributes >> 16 & 0xF000, 0xA000u);
  EXPECT_EQ(archive->entry(1)->external_attributes >> 16, 0100644u);
  EXPECT_EQ(*source.read_all("images/a.png"), "target.png");  // never followed
}

// Large entries stream from a reader thread, small ones are inflated when
// opened: both end the same way.
TEST_F(ZipSourceTest, WrongCrcDeliversEveryByteThenFails) {
  // 2,500,000 bytes is above the 1 MiB piece and 5,000 below it, so both ways of reading meet both
  // methods.
  for (auto [size, method] : {std::pair{size_t{2'500'000}, ZipItem::Method::Deflate},
                              std::pair{size_t{2'500'000}, ZipItem::Method::Stored},
                              std::pair{size_t{5'000}, ZipItem::Method::Deflate},
                              std::pair{size_t{5'000}, ZipItem::Method::Stored}}) {
    SCOPED_TRACE(fill("{} bytes, method {}", size, static_cast<int>(method)));
    const std::string text = test::sample_bytes(size, 3);
    test::write_zip(zip_path(), {{"files/a.pdf", text, method}});
    // Taken before the damage. The patch changes neither names, positions nor sizes, so the index
    // still fits.
    auto index = test::zip_index(zip_path());
    uint32_t crc = 0;
    {
      auto archive = ZipArchive::open(zip_path().string());
      ASSERT_TRUE(archive);
      auto data = archive->open_data(0);
      ASSERT_TRUE(data);
      crc = data->crc();
    }
    // The CRC sits in the local header and the directory; damage both.
    ASSERT_EQ(test::patch_bytes(zip_path(), test::le32(crc), test::le32(crc ^ 0x1)), 2u);

    FileSource source = FileSource::zip(zip_path().string(), index);
    auto opened = source.open("files/a.pdf");
    ASSERT_TRUE(opened);
    Drained got = drain(*opened->stream);
    EXPECT_TRUE(got.bytes == text);
    ASSERT_TRUE(got.error);
    EXPECT_EQ(*got.error, Error(ErrorKind::InvalidData, "Invalid checksum"));
    EXPECT_EQ(*opened->stream->read(nullptr, 0), 0u);  // the thread is gone: the end
    EXPECT_EQ(source.sha512("files/a.pdf").error().message(), "Invalid checksum");
    EXPECT_EQ(source.read_all("files/a.pdf").error().message(), "Invalid checksum");
  }
}

TEST_F(ZipSourceTest, DamagedDeflateStreamsEndInAnError) {
  const std::string text = test::sample_bytes(600'000, 5);
  test::write_zip(zip_path(), {{"files/a.pdf", text}});
  const std::string original = test::read_bytes(zip_path());
  const size_t data_at = test::first_entry_data_offset(zip_path());
  auto index = test::zip_index(zip_path());
  // Each damage is written in place at the same size, perhaps within the
  // file system's clock tick: a part changed that way is beyond telling, so
  // each is read through a source of its own.
  auto source = [&] { return FileSource::zip(zip_path().string(), index); };

  // A reserved block type in the first block header.
  std::string corrupt = original;
  // Deflate reads bits from the lowest up: in 0xff the first bit says "last block" and the next
  // two, both 1, give block type 3, which is reserved.
  corrupt[data_at] = static_cast<char>(0xff);
  test::write_bytes(zip_path(), corrupt);
  EXPECT_EQ(source().read_all("files/a.pdf").error(), Error(ErrorKind::InvalidInput, "corrupt deflate stream"));

  // Compressed size cut to a third, in the local header and the directory.
  std::string cut = original;
  // The first local header starts the file and keeps the compressed size in bytes 18 to 21, lowest
  // byte first. The top byte is widened to unsigned before the shift, since 0x80 or more shifted
  // by 24 would not fit a signed int.
  const uint32_t compressed = static_cast<uint32_t>(
      static_cast<uint8_t>(cut[18]) | static_cast<uint8_t>(cut[19]) << 8 | static_cast<uint8_t>(cut[20]) << 16 |
      static_cast<uint32_t>(static_cast<uint8_t>(cut[21])) << 24);
  const std::string from = test::le32(compressed);
  const std::string to = test::le32(compressed / 3);
  // The new value is as long as the old one, so no offset in the archive moves; the search goes on
  // after the four bytes just written.
  for (size_t at = cut.find(from); at != std::string::npos; at = cut.find(from, at + 4)) cut.replace(at, 4, to);
  test::write_bytes(zip_path(), cut);
  auto opened = source().open("files/a.pdf");
  ASSERT_TRUE(opened);
  Drained got = drain(*opened->stream);
  ASSERT_TRUE(got.error);
  EXPECT_EQ(*got.error, Error(ErrorKind::UnexpectedEof, "incomplete deflate stream"));
  EXPECT_TRUE(text.compare(0, got.bytes.size(), got.bytes) == 0);  // what came was right
  EXPECT_LT(got.bytes.size(), text.size());
}

// A long entry of mostly literals, the slowest kind to inflate, streams
// whole on its one reader thread, which ends when the stream is dropped
// half-way; damaged, it ends in an error.
TEST_F(ZipSourceTest, LongEntriesOfLiteralsStreamOnOneReaderThread) {
  std::mt19937 random(21);
  std::string plain(23 << 20, '\0');
  // Gives 64 different characters, '0' to 'o', at about 6 bits each. Deflate can hardly go below
  // 6/8 of the size, so 23 MiB stay around 17 MiB, and the damage made 10 MiB into the data
  // further down falls inside the entry. The fixed seed repeats the same text on every run.
  for (auto& byte : plain) byte = static_cast<char>('0' + random() % 64);
  FileSource source = make_zip({{"files/plain.pdf", plain}});
  // Counted after the archive is written and before anything is opened, so that later differences
  // come from the streams.
  const size_t before = quiet_thread_count();
  {
    auto opened = source.open("files/plain.pdf");
    ASSERT_TRUE(opened);
    Drained got = drain(*opened->stream, 1 << 20);
    EXPECT_FALSE(got.error) << got.error->message();
    EXPECT_TRUE(got.bytes == plain);
  }
  {
    auto opened = source.open("files/plain.pdf");
    ASSERT_TRUE(opened);
    std::vector<char> some(3 << 20);
    ASSERT_TRUE(opened->stream->read(some.data(), some.size()));
    // The entry is far longer than what was read, so its reader must still be alive, and there
    // must be only one.
    EXPECT_EQ(thread_count(), before + 1);
  }
  EXPECT_TRUE(threads_settle_at(before)) << thread_count() << " threads, " << before << " before";

  std::string damaged = test::read_bytes(zip_path());
  const size_t data_at = test::first_entry_data_offset(zip_path());
  // Flips one bit of the entry's data. The directory stays as it was, so the entry is still found
  // and opened.
  damaged[data_at + (10 << 20)] = static_cast<char>(damaged[data_at + (10 << 20)] ^ 0x10);
  test::write_bytes(zip_path(), damaged);
  auto opened = source.open("files/plain.pdf");
  ASSERT_TRUE(opened);
  Drained got = drain(*opened->stream, 1 << 20);
  ASSERT_TRUE(got.error);
  // A flipped bit can leave an impossible code, which stops the inflating, or codes that decode to
  // other bytes, which only the checksum at the end shows. Either error is right.
  EXPECT_TRUE(*got.error == Error(ErrorKind::InvalidInput, "corrupt deflate stream") ||
              *got.error == Error(ErrorKind::InvalidData, "Invalid checksum"))
      << got.error->message();
}

// An entry that reads on past the size its records give (a ZIP bomb behind
// a small size) is cut off there: the bytes within that size, then the
// error, without reading the rest.
TEST_F(ZipSourceTest, AnEntryLongerThanItsRecordsSayEndsWhereItPassesThem) {
  const std::string text = test::sample_bytes(3 << 20, 9);
  const ZipItem entries[] = {ZipItem::repeated("files/bomb.pdf", 256 << 20),
                             ZipItem("files/long.pdf", text, ZipItem::Method::Stored)};
  for (const ZipItem& item : entries) {
    SCOPED_TRACE(item.name);
    test::write_zip(zip_path(), {item});
    // Has to come before the index is taken, so that the index carries the false size of 1000 as
    // well.
    test::announce_size(zip_path(), item.name, 1000);
    FileSource source = FileSource::zip(zip_path().string(), test::zip_index(zip_path()));
    // Starts the measurement after the archive is built, so that only opening and reading count
    // towards the peak.
    test::reset_peak_memory();
    auto opened = source.open(item.name);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->size, 1000u);
    Drained got = drain(*opened->stream);
    // A repeated item is zeros and has a repeat size; the other is compared with the start of its
    // own text.
    EXPECT_TRUE(got.bytes == (item.repeat_size ? std::string(1000, '\0') : text.substr(0, 1000)));
    ASSERT_TRUE(got.error);
    EXPECT_EQ(*got.error, Error(ErrorKind::InvalidData, "Invalid checksum"));
    EXPECT_EQ(source.read_all(item.name).error(), Error(ErrorKind::InvalidData, "Invalid checksum"));
    // The first entry would unfold to 256 MiB, so a peak below 64 MiB shows that it was not held
    // whole.
    EXPECT_LT(test::peak_memory_mib(), 64u);
  }
}

TEST_F(ZipSourceTest, EntryProblemsSurfaceAtTheFirstRead) {
  test::write_zip(zip_path(), {ZipItem("files/locked.pdf", "secret text").encrypt(),
                               {"files/bz.pdf", test::sample_bytes(1000), ZipItem::Method::Bzip2},
                               {"files/ok.pdf", "fine"}});
  // A copy that can be changed, to which an entry at position 3 is added; the archive has only
  // positions 0 to 2.
  auto index = std::make_shared<ZipIndex>(*test::zip_index(zip_path()));
  (*index)["files/ghost.pdf"] = ZipEntry{3, 10};  // beyond the directory
  FileSource source = FileSource::zip(zip_path().string(), index);
  struct Case {
    const char* name;
    const char* message;
  };
  const Case cases[] = {
      {"files/locked.pdf", "unsupported Zip archive: Password required to decrypt file"},
      {"files/bz.pdf", "unsupported Zip archive: Compression method not supported"},
      {"files/ghost.pdf", "specified file not found in archive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto opened = source.open(c.name);
    ASSERT_TRUE(opened);  // the directory itself reads fine
    // Asking for 0 bytes is enough to bring out the error, and the null buffer is not written to.
    auto n = opened->stream->read(nullptr, 0);
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error(), Error(ErrorKind::InvalidData, c.message));
  }
  EXPECT_EQ(*source.read_all("files/ok.pdf"), "fine");
  auto archive = ZipArchive::open(zip_path().string());
  EXPECT_TRUE(archive->entry(0)->encrypted);
  EXPECT_FALSE(archive->entry(2)->encrypted);
}

TEST_F(ZipSourceTest, AesMarkerWithoutTheEncryptedBitIsAWrongPassword) {
  // libzip writes no AES entry here: mark a stored one by hand. The field
  // says AE-2, "AE", 256 bits, stored; id and method are patched to AES.
  test::write_zip(zip_path(), {ZipItem("files/a.pdf", "plain bytes", ZipItem::Method::Stored)
                                   .extra(0x7777, std::string("\x02\x00" "AE" "\x03\x00\x00", 7))});
  std::string bytes = test::read_bytes(zip_path());
  const size_t central = bytes.find("PK\x01\x02");
  ASSERT_NE(central, std::string::npos);
  // The compression method sits 8 bytes into a local header but 10 bytes into a directory record,
  // which has an extra version field before it.
  for (size_t at : {size_t{8}, central + 10}) bytes.replace(at, 2, test::le16(99));
  test::write_bytes(zip_path(), bytes);
  // The header id becomes 0x9901, stored lowest byte first. Matching the length 7 along with the
  // id keeps the pattern specific, and two matches mean the local and the directory copy were both
  // changed.
  ASSERT_EQ(test::patch_bytes(zip_path(), std::string("\x77\x77\x07\x00", 4), std::string("\x01\x99\x07\x00", 4)), 2u);

  auto archive = ZipArchive::open(zip_path().string());
  ASSERT_TRUE(archive) << archive.error().message();
  EXPECT_TRUE(archive->entry(0)->encrypted);
  FileSource source = FileSource::zip(zip_path().string(), test::zip_index(zip_path()));
  EXPECT_EQ(source.read_all("files/a.pdf").error(), Error(ErrorKind::InvalidData, "provided password is incorrect"));
}

TEST_F(ZipSourceTest, BadLocalHeaderIsAnInvalidArchive) {
  FileSource source = make_zip({{"import.json", "{}"}});
  // Only the local header loses its signature; the directory stays readable, so the entry is still
  // found and the failure comes from reading it.
  ASSERT_EQ(test::patch_bytes(zip_path(), std::string("PK\x03\x04", 4), "XX\x03\x04"), 1u);
  auto got = source.read_all("import.json");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), ErrorKind::InvalidData);
  // rfind with position 0 matches only at the start, so this checks the prefix and leaves the rest
  // of the message open.
  EXPECT_EQ(got.error().message().rfind("invalid Zip archive: ", 0), 0u) << got.error().message();
}

TEST_F(ZipSourceTest, ArchiveProblemsSurfaceAtOpen) {
  // Written by hand as position 0 and size 2, because neither file below can supply an index. The
  // name has to be in it, or the lookup would fail before the archive is opened.
  auto index = std::make_shared<const ZipIndex>(ZipIndex{{"import.json", {0, 2}}});
  auto missing = FileSource::zip((dir_.path() / "gone.zip").string(), index).open("import.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), Error(ErrorKind::NotFound, "No such file or directory (os error 2)"));

  dir_.write("text.zip", "this is no archive at all, only some text that is long enough");
  auto not_zip = FileSource::zip((dir_.path() / "text.zip").string(), index).open("import.json");
  ASSERT_FALSE(not_zip);
  EXPECT_EQ(not_zip.error(), Error(ErrorKind::InvalidData, "invalid Zip archive: Not a zip archive"));
}

// An entry smaller than a piece needs no reader thread: it is whole by the
// time it is opened.
TEST_F(ZipSourceTest, SmallEntriesAreReadWithoutAThread) {
  // One byte less than the 1 MiB piece, the largest entry that is read without a thread.
  const std::string text = test::sample_bytes((1 << 20) - 1, 4);
  FileSource source = make_zip({{"files/small.pdf", text}});
  const size_t before = quiet_thread_count();
  auto opened = source.open("files/small.pdf");
  ASSERT_TRUE(opened);
  EXPECT_EQ(thread_count(), before);
  // At most 1000 bytes a read means at least 1049 reads for 1,048,575 bytes, so the stream must
  // keep its place across many small reads.
  Drained got = drain(*opened->stream, 1000);
  EXPECT_FALSE(got.error);
  EXPECT_TRUE(got.bytes == text);
  EXPECT_EQ(*source.sha512("files/small.pdf"), sha512_hex(text));
}

TEST_F(ZipSourceTest, DroppingAStreamEndsItsThread) {
  // 8 MiB is far more than the 100 bytes read below, so the stream is dropped with most of its
  // entry undelivered.
  FileSource source = make_zip({{"files/big.pdf", std::string(8 << 20, 'x'), ZipItem::Method::Stored}});
  const size_t before = quiet_thread_count();
  {
    auto opened = source.open("files/big.pdf");
    ASSERT_TRUE(opened);
    char first[100];
    ASSERT_EQ(*opened->stream->read(first, sizeof first), sizeof first);
    EXPECT_EQ(thread_count(), before + 1);  // the reader, now filling the channel or waiting for room
  }
  EXPECT_TRUE(threads_settle_at(before)) << thread_count() << " threads, " << before << " before";
}

TEST_F(ZipSourceTest, StreamsOfOneSourceDoNotInterfere) {
  const std::string text = test::sample_bytes(3 << 20, 11);
  // The second entry is the first one shifted by 1000 bytes, so a stream that took bytes from the
  // other's position would give a wrong result.
  FileSource source = make_zip({{"files/a.pdf", text, ZipItem::Method::Stored},
                                {"files/b.pdf", text.substr(1000), ZipItem::Method::Stored}});
  std::vector<std::thread> readers;
  // Ints rather than bools: std::vector<bool> packs its values into shared words, and threads
  // writing neighbouring ones would race.
  std::vector<int> good(6, 0);
  for (int i = 0; i < 6; ++i) {
    readers.emplace_back([&, i] {
      const char* name = i % 2 ? "files/b.pdf" : "files/a.pdf";
      auto bytes = source.read_all(name);
      good[i] = bytes && *bytes == (i % 2 ? text.substr(1000) : text);
    });
  }
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(good, std::vector<int>(6, 1));
}

TEST_F(ZipSourceTest, ReadAllReservesAtMost64MiBWhateverTheIndexSays) {
  test::write_zip(zip_path(), {{"import.json", "{}"}});
  // Claims 10 GB for an entry of 2 bytes. The size from the index serves as a hint for reserving
  // memory, and the read ends where the entry's data ends, without an error for the difference.
  auto index = std::make_shared<const ZipIndex>(ZipIndex{{"import.json", {0, 10'000'000'000ull}}});
  FileSource source = FileSource::zip(zip_path().string(), index);
  EXPECT_EQ(source.file_size("import.json"), 10'000'000'000ull);
  auto bytes = source.read_all("import.json");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, "{}");
  // The lower limit shows that the capped amount is reserved; the upper one leaves room for the
  // string to round its capacity up a little.
  EXPECT_GE(bytes->capacity(), size_t{64} << 20);
  EXPECT_LT(bytes->capacity(), size_t{65} << 20);
}

}  // namespace
}  // namespace lf
