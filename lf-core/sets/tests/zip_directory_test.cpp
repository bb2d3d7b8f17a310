// Reading the central directory: archives libzip wrote read as libzip reads
// them, and hand-made ones show the names, ZIP64 fields, end records and
// damage that libzip's writer never makes.
#include "lf/sets/zip_directory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <string>
#include <variant>
#include <vector>

#include "lf/sets/zip_archive.h"
#include "temp_dir.h"
#include "zip_builder.h"

namespace lf {
namespace {

using test::le16;
using test::le32;

// The low 32 bits go first, so 0x100000002 becomes le32(2) followed by le32(1).
std::string le64(uint64_t value) { return le32(static_cast<uint32_t>(value)) + le32(static_cast<uint32_t>(value >> 32)); }

// The length counts the payload alone, without the four bytes of id and length: two le64 values
// give 16 in a block of 20 bytes. It has 16 bits, so a payload must stay below 65536.
std::string field(uint16_t id, const std::string& bytes) {
  return le16(id) + le16(static_cast<uint16_t>(bytes.size())) + bytes;
}

// One entry of a hand-made archive: stored, its name and extra field as given.
struct RawEntry {
  std::string name;
  // Bit 0 marks an encrypted entry, bit 11 a name in UTF-8. The value is only written to the
  // headers; neither name nor data changes with it.
  uint16_t flags = 0;
  // Written as given while the data stays plain, so 99 makes an entry that claims AES without
  // being encrypted.
  uint16_t method = 0;
  std::string extra = {};  // in the local header and the directory record
  bool saturated_size = false;  // 0xffffffff in the record's size fields
  std::string data = "data";
};

struct RawZip {
  std::string bytes;
  // Tests patch fields relative to this offset: the disk number is at +4, the two entry counts at
  // +8 and +10, the directory's size at +12.
  size_t end_at = 0;  // where the end record starts
};

// One pass writes the local entries and collects their directory records, which can only follow
// once all the data is out. With "a.txt" and "b.txt" the entries take 39 bytes each, the directory
// starts at 78 with 102 bytes, and the end record starts at 180.
RawZip raw_zip(const std::vector<RawEntry>& entries, const std::string& comment = "") {
  std::string out;
  std::string directory;
  for (const RawEntry& e : entries) {
    const uint32_t crc = static_cast<uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
    // The saturated value lands in both size fields of both headers. The real size is then found
    // only in a ZIP64 extra field, which the caller has to supply.
    const uint32_t size = e.saturated_size ? 0xffffffff : static_cast<uint32_t>(e.data.size());
    const std::string sizes = le32(crc) + le32(size) + le32(size);
    const std::string lengths = le16(static_cast<uint16_t>(e.name.size())) + le16(static_cast<uint16_t>(e.extra.size()));
    // Must be taken before the entry is appended, since the directory record has to point at the
    // local header's signature.
    const uint32_t local_at = static_cast<uint32_t>(out.size());
    out += "PK\x03\x04" + le16(20) + le16(e.flags) + le16(e.method) + le32(0) + sizes + lengths + e.name + e.extra +
           e.data;
    // The high byte of 0x031e names Unix as the host system, which is why the upper half of the
    // external attributes holds a file mode, here a regular file with 0644.
    directory += "PK\x01\x02" + le16(0x031e) + le16(20) + le16(e.flags) + le16(e.method) + le32(0) + sizes + lengths +
                 le16(0) + le16(0) + le16(0) + le32(0100644u << 16) + le32(local_at) + e.name + e.extra;
  }
  const uint16_t count = static_cast<uint16_t>(entries.size());
  const uint32_t directory_at = static_cast<uint32_t>(out.size());
  out += directory;
  RawZip zip;
  // Read after the directory is appended and before the end record is, so it is also where the
  // directory stops.
  zip.end_at = out.size();
  out += "PK\x05\x06" + le16(0) + le16(0) + le16(count) + le16(count) + le32(static_cast<uint32_t>(directory.size())) +
         le32(directory_at) + le16(static_cast<uint16_t>(comment.size())) + comment;
  zip.bytes = std::move(out);
  return zip;
}

// The entry names, or the error text.
using Read = std::variant<std::vector<std::string>, std::string>;

// A failed open yields the error text as the other alternative of the variant, so an empty archive
// and a refused one never compare equal.
Read read_names(const std::filesystem::path& path) {
  auto archive = ZipArchive::open(path.string());
  if (!archive) return archive.error().message();
  std::vector<std::string> names;
  for (uint64_t i = 0; i < archive->entry_count(); ++i) names.push_back(archive->entry(i)->name);
  return names;
}

// What libzip makes of the same file, names as its guess decodes them.
Read libzip_names(const std::filesystem::path& path) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (archive == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // Copied into a string because the error object owns the text and zip_error_fini releases it.
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
  }
  std::vector<std::string> names;
  // Flags of 0 ask libzip to guess each name's encoding. The names belong to the archive, so they
  // are copied before it is discarded.
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) names.emplace_back(zip_get_name(archive, i, 0));
  zip_discard(archive);
  return names;
}

// The field carries a version byte, the CRC of the stored name and the UTF-8 name. It applies only
// while that CRC matches the header's name; a nonzero `crc_change` flips bits in it, as if the
// entry had been renamed without updating the field.
std::string unicode_path(const std::string& stored, const std::string& utf8, uint32_t crc_change = 0) {
  const uint32_t crc =
      static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(stored.data()), static_cast<uInt>(stored.size())));
  return field(0x7075, std::string("\x01", 1) + le32(crc ^ crc_change) + utf8);
}

TEST(ZipDirectory, NamesReadAsLibzipReadsThem) {
  using Names = std::vector<std::string>;
  struct Case {
    const char* label;
    RawEntry entry;
    std::string name;
  };
  // In the cp437 case the bytes 0x81 and 0x9b are no valid UTF-8, so they read as "ü" and "¢", two
  // bytes each in the result.
  const Case cases[] = {
      {"ascii", {"files/a.pdf"}, "files/a.pdf"},
      {"utf-8 without its flag", {"images/\xc3\xa9t\xc3\xa9.png"}, "images/\xc3\xa9t\xc3\xa9.png"},
      {"utf-8 with its flag", {"images/\xc3\xa9.png", 1 << 11}, "images/\xc3\xa9.png"},
      {"cp437", {"files/\x81\x9b.pdf"}, "files/\xc3\xbc\xc2\xa2.pdf"},
      {"unicode path field", {"files/x.pdf", 0, 0, unicode_path("files/x.pdf", "files/\xe2\x82\xac.pdf")},
       "files/\xe2\x82\xac.pdf"},
      {"unicode path field of another name", {"files/x.pdf", 0, 0, unicode_path("files/x.pdf", "files/y.pdf", 1)},
       "files/x.pdf"},
      {"zip64 size field", {"files/big.pdf", 0, 0, field(1, le64(4) + le64(4)), true}, "files/big.pdf"},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto path = dir.path() / "names.zip";
    test::write_bytes(path, raw_zip({c.entry}).bytes);
    EXPECT_EQ(read_names(path), Read(Names{c.name}));
    // Checking libzip against the same literal shows that the expected name is its reading too,
    // not just ours.
    EXPECT_EQ(libzip_names(path), Read(Names{c.name}));
  }
}

TEST(ZipDirectory, EveryUpperCp437ByteReadsAsLibzipReadsIt) {
  std::vector<RawEntry> entries;
  // A lone byte from 0x80 up is never valid UTF-8, so each of these 128 names has to go through
  // the code page.
  for (int byte = 0x80; byte <= 0xff; ++byte) entries.push_back({"files/" + std::string(1, static_cast<char>(byte))});
  test::TempDir dir;
  const auto path = dir.path() / "cp437.zip";
  test::write_bytes(path, raw_zip(entries).bytes);
  EXPECT_EQ(read_names(path), libzip_names(path));
}

TEST(ZipDirectory, AWrittenArchiveReadsAsLibzipReadsIt) {
  test::TempDir dir;
  const auto path = dir.path() / "part.zip";
  test::write_zip(path, {{"import.json", "{}"},
                         test::ZipItem::folder("images/"),
                         {"images/\xc3\xa9.png", test::sample_bytes(5000), test::ZipItem::Method::Stored},
                         test::ZipItem("files/a.pdf", test::sample_bytes(70000)).mode(0100600),
                         test::ZipItem("files/link.pdf", "a.pdf").mode(0120777),
                         test::ZipItem("files/locked.pdf", "secret text").encrypt(),
                         {"files/bz.pdf", test::sample_bytes(1000), test::ZipItem::Method::Bzip2}});
  int code = 0;
  zip_t* theirs = zip_open(path.c_str(), ZIP_RDONLY, &code);
  ASSERT_NE(theirs, nullptr);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // The descriptor stays the caller's to close, and the records are used after that.
  auto ours = read_zip_directory(fd);
  ::close(fd);
  ASSERT_TRUE(ours) << ours.error().message();
  ASSERT_EQ(static_cast<zip_int64_t>(ours->size()), zip_get_num_entries(theirs, 0));
  // Both sides are matched by index, so this also checks that the records come in directory order.
  for (size_t i = 0; i < ours->size(); ++i) {
    const ZipRecord& record = (*ours)[i];
    SCOPED_TRACE(record.entry.name);
    zip_stat_t stat;
    ASSERT_EQ(zip_stat_index(theirs, i, 0, &stat), 0);
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    ASSERT_EQ(zip_file_get_external_attributes(theirs, i, 0, &system, &attributes), 0);
    EXPECT_EQ(record.entry.name, stat.name);
    EXPECT_EQ(record.entry.size, stat.size);
    EXPECT_EQ(record.compressed_size, stat.comp_size);
    EXPECT_EQ(record.crc, stat.crc);
    EXPECT_EQ(record.method, stat.comp_method);
    EXPECT_EQ(record.entry.encrypted, stat.encryption_method != ZIP_EM_NONE);
    EXPECT_EQ(record.entry.host_system, system);
    EXPECT_EQ(record.entry.external_attributes, attributes);
  }
  // Discarded only now because `stat.name` points into libzip's archive during the loop.
  zip_discard(theirs);
}

TEST(ZipDirectory, EndRecordsAndDamage) {
  using Names = std::vector<std::string>;
  const std::string not_a_zip = "invalid Zip archive: Not a zip archive";
  const std::string inconsistent = "invalid Zip archive: Zip archive inconsistent";
  const RawZip plain = raw_zip({{"a.txt"}, {"b.txt"}});
  // Overwrites bytes in a copy without changing its length, so every other offset in the archive
  // still holds.
  auto patched = [&](size_t at, const std::string& bytes) {
    std::string out = plain.bytes;
    out.replace(at, bytes.size(), bytes);
    return out;
  };
  // A signature inside the comment is tried first and found wanting.
  const RawZip commented = raw_zip({{"a.txt"}}, std::string("note PK\x05\x06") + "and then some more text of this comment");
  // A few false ones are tried and given up; more make no archive.
  std::string false_ends;
  // Read as an end record, each of these has the letters "an" where the disk number belongs. That
  // is nonzero, hence the multi-disk error expected below.
  for (int i = 0; i < 4; ++i) false_ends += std::string("PK\x05\x06") + "and then some more text";
  const RawZip crowded = raw_zip({{"a.txt"}}, false_ends);
  struct Case {
    const char* label;
    std::string bytes;
    Read expected;
  };
  // The patched values contradict the layout of `plain`: three entries are claimed where two
  // records exist, and a directory of 1000 bytes from offset 78 would run far past the end record
  // at 180.
  const Case cases[] = {
      {"plain", plain.bytes, Names{"a.txt", "b.txt"}},
      {"comment crowded with false end records", crowded.bytes,
       "unsupported Zip archive: Multi-disk zip archives not supported"},
      {"only an end record", raw_zip({}).bytes, Names{}},
      {"comment with a false end record", commented.bytes, Names{"a.txt"}},
      {"empty file", "", not_a_zip},
      {"text", "this is no archive at all, only some text that is long enough", not_a_zip},
      {"cut before its end record", plain.bytes.substr(0, plain.end_at + 10), not_a_zip},
      {"more entries than records", patched(plain.end_at + 8, le16(3) + le16(3)), inconsistent},
      {"directory past its end record", patched(plain.end_at + 12, le32(1000)), inconsistent},
      {"a record without its signature", patched(plain.bytes.find("PK\x01\x02"), "PK\x09\x09"), inconsistent},
      {"on a second disk", patched(plain.end_at + 4, le16(1)),
       "unsupported Zip archive: Multi-disk zip archives not supported"},
      {"utf-8 flag on other bytes", raw_zip({{"files/\x81.pdf", 1 << 11}}).bytes, inconsistent},
      {"zip64 size without its field", raw_zip({{"files/big.pdf", 0, 0, "", true}}).bytes, inconsistent},
      {"aes marker without its field", raw_zip({{"files/a.pdf", 1, 99}}).bytes, inconsistent},
      // libzip reads a NUL as a space; a stored name is kept as it is, so the
      // export reader refuses it as unsafe.
      {"nul in a name", raw_zip({{std::string("files/a\0b.pdf", 13)}}).bytes, Names{std::string("files/a\0b.pdf", 13)}},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto path = dir.path() / "end.zip";
    test::write_bytes(path, c.bytes);
    EXPECT_EQ(read_names(path), c.expected);
  }
}

TEST(ZipDirectory, Zip64EndRecordsNameTheDirectory) {
  // A hand-made ZIP64 end record and locator before the end record, which
  // says 0xffff entries and 0xffffffff for the directory's place and size.
  RawZip zip = raw_zip({{"a.txt"}, {"b.txt"}});
  const uint64_t directory_at = zip.bytes.find("PK\x01\x02");
  // Nothing lies between the directory and the end record, so the difference is its exact size.
  const uint64_t directory_size = zip.end_at - directory_at;
  std::string out = zip.bytes.substr(0, zip.end_at);
  const uint64_t end64_at = out.size();
  // The 44 counts what follows the signature and the size field itself: 56 bytes in all, less 12.
  out += "PK\x06\x06" + le64(44) + le16(45) + le16(45) + le32(0) + le32(0) + le64(2) + le64(2) + le64(directory_size) +
         le64(directory_at);
  // The locator has to sit directly before the end record, where readers look for it; it gives the
  // ZIP64 record's offset and a total of one disk.
  out += "PK\x06\x07" + le32(0) + le64(end64_at) + le32(1);
  out += "PK\x05\x06" + le16(0) + le16(0) + le16(0xffff) + le16(0xffff) + le32(0xffffffff) + le32(0xffffffff) + le16(0);
  test::TempDir dir;
  const auto path = dir.path() / "zip64.zip";
  test::write_bytes(path, out);
  EXPECT_EQ(read_names(path), Read(std::vector<std::string>{"a.txt", "b.txt"}));

  // The locator points at bytes that are no ZIP64 end record.
  std::string broken = out;
  // Only the signature changes, so the locator still points to the right place. The saturated end
  // record gives no usable directory position to fall back on, and the archive is refused.
  broken.replace(end64_at, 4, "PK\x09\x09");
  test::write_bytes(path, broken);
  EXPECT_EQ(read_names(path), Read(std::string("invalid Zip archive: Zip archive inconsistent")));
}

}  // namespace
}  // namespace lf
