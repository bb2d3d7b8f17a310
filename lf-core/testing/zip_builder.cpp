#include "zip_builder.h"

#include <zip.h>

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
      zip_source_t* source = zip_source_buffer(archive, item.data.data(), item.data.size(), 0);
      check(source != nullptr, archive, "zip_source_buffer");
      index = zip_file_add(archive, item.name.c_str(), source, ZIP_FL_ENC_UTF_8);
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
      check(zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, *item.unix_mode << 16) == 0, archive,
            "attributes");
    }
  }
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
  if (from.size() != to.size()) throw std::invalid_argument("patch must keep the length");
  std::string bytes = read_bytes(path);
  size_t count = 0;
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

std::string le32(uint32_t value) { return le16(value & 0xffff) + le16(value >> 16); }

size_t first_entry_data_offset(const std::filesystem::path& path) {
  std::string bytes = read_bytes(path);
  if (bytes.size() < 30 || bytes.compare(0, 4, "PK\x03\x04") != 0) throw std::runtime_error("no local header");
  return 30 + get16(bytes, 26) + get16(bytes, 28);
}

std::string sample_bytes(size_t size, uint32_t seed) {
  static const char* const WORDS[] = {"lesson ", "fair ", "worksheet ", "grade ", "maths ", "reading ",
                                       "phonics\n", "science ", "bundle ", "review\n", "answer ", "key "};
  std::string out;
  out.reserve(size + 16);
  uint32_t state = seed;
  while (out.size() < size) {
    state = state * 1664525u + 1013904223u;
    out += WORDS[(state >> 16) % 12];
    if ((state & 0xff) < 24) out += static_cast<char>('A' + (state >> 8) % 26);
  }
  out.resize(size);
  return out;
}

}  // namespace lf::test
