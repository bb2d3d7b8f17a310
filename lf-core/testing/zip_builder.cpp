/*
 * Writes ZIP files through libzip and then, where a test needs something libzip would not write,
 * edits the finished bytes. An item's content comes from its own data or from a callback that
 * makes repeated bytes on demand, so a huge entry needs no huge buffer. The patching helpers each
 * read the whole file, change bytes without moving any, and write it back, so offsets in the
 * archive stay valid. They must run after write_zip has returned, since libzip produces the file
 * on close.
 */
#include "zip_builder.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "lf/sets/zip_archive.h"

namespace lf::test {

namespace {

void check(bool ok, zip_t* archive, const char* what) {
  if (ok) return;
  throw std::runtime_error(std::string(what) + ": " + zip_strerror(archive));
}

zip_int32_t method_code(ZipItem::Method method) {
  switch (method) {
    case ZipItem::Method::Stored: return ZIP_CM_STORE;
    case ZipItem::Method::Bzip2: return ZIP_CM_BZIP2;
    case ZipItem::Method::Deflate: break;
  }
  return ZIP_CM_DEFLATE;
}

// The bytes of a repeated item, handed to libzip as it asks for them.
struct RepeatedBytes {
  uint64_t size;
  char byte;
  uint64_t given = 0;
  zip_error_t error;
};

// The callback through which libzip pulls a repeated item. The state belongs to libzip once the
// source has been made, and the FREE command deletes it.
zip_int64_t repeated_source(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* bytes = static_cast<RepeatedBytes*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      // Each opening starts again from the first byte, so the source can be read more than once.
      bytes->given = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      // With a size of 10 and requests for 4, the reads give 4, 4, 2 and then 0, which tells
      // libzip that the data has ended.
      const uint64_t count = std::min<uint64_t>(length, bytes->size - bytes->given);
      std::memset(data, bytes->byte, static_cast<size_t>(count));
      bytes->given += count;
      return static_cast<zip_int64_t>(count);
    }
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
      auto* stat = static_cast<zip_stat_t*>(data);
      zip_stat_init(stat);
      stat->size = bytes->size;
      // libzip trusts only the fields whose bit is set in valid, so the size has to be announced
      // here.
      stat->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&bytes->error, data, length);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&bytes->error);
      delete bytes;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default: return -1;
  }
}

zip_source_t* item_source(zip_t* archive, const ZipItem& item) {
  // The final 0 leaves the buffer with the caller and nothing is copied, so the items must stay
  // unchanged until zip_close; write_zip holds them for that long.
  if (item.repeat_size == 0) return zip_source_buffer(archive, item.data.data(), item.data.size(), 0);
  // Only the first character of data is repeated, and at(0) throws when data is empty.
  auto* bytes = new RepeatedBytes{item.repeat_size, item.data.at(0), 0, {}};
  zip_error_init(&bytes->error);
  zip_source_t* source = zip_source_function(archive, repeated_source, bytes);
  // Without a source libzip never sends FREE, so the state is released here.
  if (source == nullptr) {
    zip_error_fini(&bytes->error);
    delete bytes;
  }
  return source;
}

void put32(std::string& bytes, size_t at, uint32_t value) { bytes.replace(at, 4, le32(value)); }

uint16_t get16(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}

}  // namespace

void write_zip(const std::filesystem::path& path, const std::vector<ZipItem>& items) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) throw std::runtime_error("zip_open failed: " + std::to_string(code));
  for (const ZipItem& item : items) {
    zip_int64_t index;
    if (item.directory) {
      index = zip_dir_add(archive, item.name.c_str(), ZIP_FL_ENC_UTF_8);
      check(index >= 0, archive, "zip_dir_add");
    } else {
      zip_source_t* source = item_source(archive, item);
      check(source != nullptr, archive, "zip source");
      index = zip_file_add(archive, item.name.c_str(), source, ZIP_FL_ENC_UTF_8);
      // Ownership passes to the archive only when the add succeeds, so a refused source is freed
      // before check throws.
      if (index < 0) zip_source_free(source);
      check(index >= 0, archive, "zip_file_add");
      check(zip_set_file_compression(archive, index, method_code(item.method), 1) == 0, archive, "compression");
    }
    auto at = static_cast<zip_uint64_t>(index);
    if (item.encrypted) {
      check(zip_file_set_encryption(archive, at, ZIP_EM_TRAD_PKWARE, "secret") == 0, archive, "encryption");
    }
    for (const auto& [id, bytes] : item.extra_fields) {
      check(zip_file_extra_field_set(archive, at, id, ZIP_EXTRA_FIELD_NEW,
                                     reinterpret_cast<const zip_uint8_t*>(bytes.data()),
                                     static_cast<zip_uint16_t>(bytes.size()), ZIP_FL_LOCAL | ZIP_FL_CENTRAL) == 0,
            archive, "extra field");
    }
    if (item.unix_mode) {
      // The Unix mode belongs in the upper 16 bits of the external attributes: 0644, which is
      // 0x1A4, becomes 0x01A40000.
      check(zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, *item.unix_mode << 16) == 0, archive,
            "attributes");
    }
  }
  // Contents are read, compressed and written here, so errors from an item's source also surface
  // at this point. A failed close leaves the archive open, and the reason must be copied before
  // the discard frees it.
  if (zip_close(archive) != 0) {
    std::string reason = zip_strerror(archive);
    zip_discard(archive);
    throw std::runtime_error("zip_close: " + reason);
  }
}

std::shared_ptr<const ZipIndex> zip_index(const std::filesystem::path& path) {
  auto index = index_zip_files(path.string());
  if (!index) throw std::runtime_error("index: " + index.error().message());
  return std::make_shared<const ZipIndex>(std::move(*index));
}

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

size_t patch_bytes(const std::filesystem::path& path, std::string_view from, std::string_view to) {
  // A different length would shift what follows and break the offsets that the ZIP directory
  // stores.
  if (from.size() != to.size()) throw std::invalid_argument("patch must keep the length");
  std::string bytes = read_bytes(path);
  size_t count = 0;
  // The search goes on after the replacement, so matches do not overlap and the new text is not
  // searched again. The count lets a test confirm how many places changed.
  for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size())) {
    bytes.replace(at, to.size(), to);
    ++count;
  }
  write_bytes(path, bytes);
  return count;
}

std::string le16(uint16_t value) {
  return std::string{static_cast<char>(value & 0xff), static_cast<char>(value >> 8)};
}

// Low half first, so 0x12345678 becomes the bytes 78 56 34 12.
std::string le32(uint32_t value) { return le16(value & 0xffff) + le16(value >> 16); }

// Makes an entry claim another uncompressed size while its data stays as it is. The claim is
// changed in both the local header and the directory record, so the two still agree.
void announce_size(const std::filesystem::path& path, std::string_view name, uint32_t size) {
  std::string bytes = read_bytes(path);
  size_t patched = 0;
  // A local header holds the name's length at offset 26, the name at 30
  // and the uncompressed size at 22; a directory record at 28, 46 and 24.
  auto patch = [&](std::string_view signature, size_t name_length_at, size_t name_at, size_t size_at) {
    for (size_t at = bytes.find(signature); at != std::string::npos; at = bytes.find(signature, at + 4)) {
      // The bounds are tested first, because the later reads rely on them. Comparing the length
      // too keeps "a.txt" from matching an entry named "a.txt.bak".
      if (at + name_at + name.size() > bytes.size() || get16(bytes, at + name_length_at) != name.size() ||
          bytes.compare(at + name_at, name.size(), name) != 0) {
        continue;
      }
      put32(bytes, at + size_at, size);
      ++patched;
    }
  };
  patch(std::string_view("PK\x03\x04", 4), 26, 30, 22);
  patch(std::string_view("PK\x01\x02", 4), 28, 46, 24);
  // One local header and one directory record are expected; a missing or repeated name throws
  // before the file is rewritten.
  if (patched != 2) throw std::runtime_error("announce_size: the entry is not found once in each place");
  write_bytes(path, bytes);
}

size_t first_entry_data_offset(const std::filesystem::path& path) {
  std::string bytes = read_bytes(path);
  if (bytes.size() < 30 || bytes.compare(0, 4, "PK\x03\x04") != 0) throw std::runtime_error("no local header");
  // The fixed header takes 30 bytes, followed by the name and the extra field, whose lengths are
  // at 26 and 28. For import.json without extra fields the data starts at 41.
  return 30 + get16(bytes, 26) + get16(bytes, 28);
}

// Text that compresses, but not to almost nothing; the same size and seed give the same bytes.
std::string sample_bytes(size_t size, uint32_t seed) {
  static const char* const WORDS[] = {"lesson ", "fair ", "worksheet ", "grade ", "maths ", "reading ",
                                       "phonics\n", "science ", "bundle ", "review\n", "answer ", "key "};
  std::string out;
  out.reserve(size + 16);
  uint32_t state = seed;
  while (out.size() < size) {
    state = state * 1664525u + 1013904223u;
    out += WORDS[(state >> 16) % 12];
    // A stray capital follows when the low byte is below 24, which breaks up the repeated words. A
    // round adds at most 11 characters, so the overshoot fits in the 16 reserved, and resize cuts
    // it off.
    if ((state & 0xff) < 24) out += static_cast<char>('A' + (state >> 8) % 26);
  }
  out.resize(size);
  return out;
}

}  // namespace lf::test
