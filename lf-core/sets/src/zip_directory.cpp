#include "lf/sets/zip_directory.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "lf/base/unicode.h"

namespace lf {

namespace {

constexpr size_t END_RECORD_SIZE = 22;
constexpr size_t LOCATOR_SIZE = 20;
constexpr size_t END64_SIZE = 56;
constexpr size_t RECORD_SIZE = 46;
constexpr size_t MAX_COMMENT_SIZE = 0xffff;
// A comment full of end record signatures could otherwise have the whole
// directory read once for each of them.
constexpr int MOST_END_RECORD_TRIES = 4;

constexpr uint16_t UTF8_NAME_FLAG = 1 << 11;
constexpr uint16_t AES_METHOD = 99;
constexpr uint16_t ZIP64_FIELD = 0x0001;
constexpr uint16_t AES_FIELD = 0x9901;
constexpr uint16_t UNICODE_PATH_FIELD = 0x7075;

Error invalid_data(std::string text) { return Error(ErrorKind::InvalidData, std::move(text)); }
Error not_a_zip() { return invalid_data("invalid Zip archive: Not a zip archive"); }
Error inconsistent() { return invalid_data("invalid Zip archive: Zip archive inconsistent"); }
Error multi_disk() { return invalid_data("unsupported Zip archive: Multi-disk zip archives not supported"); }
// The system's text of a failed read is not kept, as for the rest of the archive.
Error read_failed() { return invalid_data("i/o error"); }

uint64_t get_le(const unsigned char* at, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | at[i];
  return value;
}

// Exactly `length` bytes at `offset`; a read error or an early end of the
// file is a failed read.
Status read_exactly(int fd, uint64_t offset, size_t length, std::string& out) {
  out.resize(length);
  size_t done = 0;
  while (done < length) {
    ssize_t n = ::pread(fd, out.data() + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return read_failed();
    done += static_cast<size_t>(n);
  }
  return {};
}

const unsigned char* bytes_of(const std::string& text, size_t at = 0) {
  return reinterpret_cast<const unsigned char*>(text.data()) + at;
}

// What the end records say of the directory.
struct Directory {
  uint64_t entries = 0;
  uint64_t size = 0;
  uint64_t offset = 0;
};

// The directory named by the end record that starts at `end_at` in the
// file, whose bytes from there on are `end` (the ZIP64 records before it
// are read when its locator is there).
Result<Directory> directory_of(int fd, uint64_t end_at, const unsigned char* end) {
  Directory directory{get_le(end + 10, 2), get_le(end + 12, 4), get_le(end + 16, 4)};
  bool several_disks = get_le(end + 4, 2) != 0 || get_le(end + 6, 2) != 0 || get_le(end + 8, 2) != directory.entries;
  uint64_t records_end = end_at;  // where the directory must end at the latest
  std::string locator;
  if (end_at >= LOCATOR_SIZE && read_exactly(fd, end_at - LOCATOR_SIZE, LOCATOR_SIZE, locator) &&
      std::memcmp(locator.data(), "PK\x06\x07", 4) == 0) {
    const unsigned char* at = bytes_of(locator);
    if (get_le(at + 4, 4) != 0 || get_le(at + 16, 4) > 1) return multi_disk();
    const uint64_t end64_at = get_le(at + 8, 8);
    if (end64_at > end_at - LOCATOR_SIZE || end_at - LOCATOR_SIZE - end64_at < END64_SIZE) return inconsistent();
    std::string end64;
    LF_RETURN_IF_ERROR(read_exactly(fd, end64_at, END64_SIZE, end64));
    const unsigned char* record = bytes_of(end64);
    if (std::memcmp(record, "PK\x06\x06", 4) != 0) return inconsistent();
    directory = Directory{get_le(record + 32, 8), get_le(record + 40, 8), get_le(record + 48, 8)};
    several_disks = get_le(record + 16, 4) != 0 || get_le(record + 20, 4) != 0 ||
                    get_le(record + 24, 8) != directory.entries;
    records_end = end64_at;
  }
  if (several_disks) return multi_disk();
  if (directory.offset > records_end || directory.size > records_end - directory.offset ||
      directory.entries > directory.size / RECORD_SIZE) {
    return inconsistent();
  }
  return directory;
}

// The extra field `id` among `fields`, if there is one. A field whose
// length runs past the end ends the search.
std::optional<std::string_view> extra_field(std::string_view fields, uint16_t id) {
  size_t at = 0;
  while (fields.size() - at >= 4) {
    const auto* header = reinterpret_cast<const unsigned char*>(fields.data() + at);
    const size_t length = get_le(header + 2, 2);
    if (fields.size() - at - 4 < length) return std::nullopt;
    if (get_le(header, 2) == id) return fields.substr(at + 4, length);
    at += 4 + length;
  }
  return std::nullopt;
}

// The upper half of code page 437 (the lower half is ASCII), as Unicode
// maps it.
constexpr char16_t CP437_HIGH[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC,
    0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310,
    0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C,
    0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF,
    0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2,
    0x25A0, 0x00A0,
};

std::string from_cp437(std::string_view raw) {
  std::string out;
  out.reserve(raw.size() * 2);
  for (char c : raw) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out.push_back(c);
    } else {
      append_utf8(out, CP437_HIGH[byte - 0x80]);
    }
  }
  return out;
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The entry's name as callers read it, or an inconsistency when it claims
// to be UTF-8 and is not.
Result<std::string> entry_name(std::string_view raw, uint16_t flags, std::string_view extras) {
  if ((flags & UTF8_NAME_FLAG) != 0 && !is_ascii(raw) && !is_valid_utf8(raw)) return inconsistent();
  if (auto field = extra_field(extras, UNICODE_PATH_FIELD); field && field->size() >= 5 && (*field)[0] == 1) {
    const auto* check = reinterpret_cast<const unsigned char*>(field->data() + 1);
    const uLong crc = ::crc32(0, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uInt>(raw.size()));
    std::string_view unicode = field->substr(5);
    if (get_le(check, 4) == crc && is_valid_utf8(unicode)) return std::string(unicode);
  }
  if (is_ascii(raw) || is_valid_utf8(raw)) return std::string(raw);
  return from_cp437(raw);
}

// Values the record saturates live in its ZIP64 field, in this order.
Status apply_zip64(std::string_view extras, uint64_t& size, uint64_t& compressed, uint64_t& offset) {
  const bool wants_size = size == 0xffffffff;
  const bool wants_compressed = compressed == 0xffffffff;
  const bool wants_offset = offset == 0xffffffff;
  if (!wants_size && !wants_compressed && !wants_offset) return {};
  auto field = extra_field(extras, ZIP64_FIELD);
  if (!field) return inconsistent();
  size_t at = 0;
  for (auto [wanted, value] : {std::pair{wants_size, &size}, {wants_compressed, &compressed}, {wants_offset, &offset}}) {
    if (!wanted) continue;
    if (field->size() - at < 8) return inconsistent();
    *value = get_le(reinterpret_cast<const unsigned char*>(field->data() + at), 8);
    at += 8;
  }
  return {};
}

// An AES marker's field gives the method the entry's data really has.
Status apply_aes(std::string_view extras, ZipRecord& record) {
  if (record.method != AES_METHOD) return {};
  auto field = extra_field(extras, AES_FIELD);
  if (!field || field->size() < 7 || field->substr(2, 2) != "AE") return inconsistent();
  record.aes = true;
  record.method = static_cast<uint16_t>(get_le(reinterpret_cast<const unsigned char*>(field->data() + 5), 2));
  return {};
}

// The record at `at` in the directory's bytes; `at` moves past it.
Result<ZipRecord> next_record(const std::string& bytes, size_t& at) {
  if (bytes.size() - at < RECORD_SIZE || std::memcmp(bytes.data() + at, "PK\x01\x02", 4) != 0) return inconsistent();
  const unsigned char* fixed = bytes_of(bytes, at);
  const size_t name_length = get_le(fixed + 28, 2);
  const size_t extras_length = get_le(fixed + 30, 2);
  const size_t comment_length = get_le(fixed + 32, 2);
  if (bytes.size() - at - RECORD_SIZE < name_length + extras_length + comment_length) return inconsistent();
  std::string_view raw_name(bytes.data() + at + RECORD_SIZE, name_length);
  std::string_view extras(bytes.data() + at + RECORD_SIZE + name_length, extras_length);
  at += RECORD_SIZE + name_length + extras_length + comment_length;

  ZipRecord record;
  record.flags = static_cast<uint16_t>(get_le(fixed + 8, 2));
  record.method = static_cast<uint16_t>(get_le(fixed + 10, 2));
  record.crc = static_cast<uint32_t>(get_le(fixed + 16, 4));
  record.compressed_size = get_le(fixed + 20, 4);
  record.entry.size = get_le(fixed + 24, 4);
  record.local_offset = get_le(fixed + 42, 4);
  LF_RETURN_IF_ERROR(apply_zip64(extras, record.entry.size, record.compressed_size, record.local_offset));
  LF_RETURN_IF_ERROR(apply_aes(extras, record));
  auto name = entry_name(raw_name, record.flags, extras);
  if (!name) return std::move(name).error();
  record.entry.name = std::move(*name);
  record.entry.encrypted = (record.flags & 1) != 0 || record.aes;
  record.entry.host_system = fixed[5];
  record.entry.external_attributes = static_cast<uint32_t>(get_le(fixed + 38, 4));
  return record;
}

Result<std::vector<ZipRecord>> records_of(int fd, const Directory& directory) {
  std::string bytes;
  LF_RETURN_IF_ERROR(read_exactly(fd, directory.offset, directory.size, bytes));
  std::vector<ZipRecord> records;
  records.reserve(directory.entries);
  size_t at = 0;
  for (uint64_t i = 0; i < directory.entries; ++i) {
    auto record = next_record(bytes, at);
    if (!record) return std::move(record).error();
    records.push_back(std::move(*record));
  }
  return records;
}

}  // namespace

Result<std::vector<ZipRecord>> read_zip_directory(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return read_failed();
  const auto file_size = static_cast<uint64_t>(info.st_size);
  if (file_size < END_RECORD_SIZE) return not_a_zip();
  // The end record lies in the last bytes, before a comment of at most
  // 65,535 bytes. Candidates are tried from the end of the file, a few at
  // most; the first whose directory reads wins, else the error of the last
  // in the file.
  const uint64_t tail_size = std::min<uint64_t>(file_size, END_RECORD_SIZE + MAX_COMMENT_SIZE);
  const uint64_t tail_at = file_size - tail_size;
  std::string tail;
  LF_RETURN_IF_ERROR(read_exactly(fd, tail_at, tail_size, tail));
  std::optional<Error> first_error;
  int tries = 0;
  for (size_t at = tail_size - END_RECORD_SIZE + 1; at-- > 0 && tries < MOST_END_RECORD_TRIES;) {
    if (std::memcmp(tail.data() + at, "PK\x05\x06", 4) != 0) continue;
    ++tries;
    auto records = [&]() -> Result<std::vector<ZipRecord>> {
      auto directory = directory_of(fd, tail_at + at, bytes_of(tail, at));
      if (!directory) return std::move(directory).error();
      return records_of(fd, *directory);
    }();
    if (records) return records;
    if (!first_error) first_error = std::move(records).error();
  }
  if (first_error) return std::move(*first_error);
  return not_a_zip();
}

}  // namespace lf
