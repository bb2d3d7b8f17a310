// ZIP fixtures written with libzip's writer, and small byte patches that
// damage them on purpose (a wrong CRC, a cut deflate stream ...).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lf/sets/files.h"

namespace lf::test {

struct ZipItem {
  enum class Method { Deflate, Stored, Bzip2 };

  ZipItem(std::string name, std::string data, Method method = Method::Deflate)
      : name(std::move(name)), data(std::move(data)), method(method) {}
  // `size` bytes of `byte`, made while the archive is written and never
  // held in memory: a ZIP bomb, deflated.
  static ZipItem repeated(std::string name, uint64_t size, char byte = '\0') {
    ZipItem item(std::move(name), std::string(1, byte));
    item.repeat_size = size;
    return item;
  }
  static ZipItem folder(std::string name) {
    ZipItem item(std::move(name), "");
    item.directory = true;
    return item;
  }
  ZipItem& encrypt() {
    encrypted = true;
    return *this;
  }
  ZipItem& mode(uint32_t value) {
    unix_mode = value;
    return *this;
  }
  // An extra field, in the local header and the directory record.
  ZipItem& extra(uint16_t id, std::string bytes) {
    extra_fields.emplace_back(id, std::move(bytes));
    return *this;
  }

  std::string name;
  std::string data;  // for a repeated item, its one byte
  Method method;
  uint64_t repeat_size = 0;           // not 0: a repeated item
  bool encrypted = false;             // traditional PKWARE, password "secret"
  std::optional<uint32_t> unix_mode;  // e.g. 0120777 for a link; host system Unix
  bool directory = false;             // a folder entry; `data` unused
  std::vector<std::pair<uint16_t, std::string>> extra_fields;
};

// Writes the items in order; throws std::runtime_error when libzip fails.
void write_zip(const std::filesystem::path& path, const std::vector<ZipItem>& items);

// The index a Zip FileSource wants, of every file entry; throws on failure.
std::shared_ptr<const ZipIndex> zip_index(const std::filesystem::path& path);

std::string read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, std::string_view bytes);
// Replaces every occurrence of `from` in the file by `to` (same length);
// answers how many were replaced.
size_t patch_bytes(const std::filesystem::path& path, std::string_view from, std::string_view to);
std::string le16(uint16_t value);
std::string le32(uint32_t value);

// Makes the local header and the directory record of entry `name` give
// `size` as its uncompressed size, so the entry inflates past what they say.
void announce_size(const std::filesystem::path& path, std::string_view name, uint32_t size);

// Where the data of the archive's first entry begins (after its local header).
size_t first_entry_data_offset(const std::filesystem::path& path);

// Bytes that neither compress to nothing nor look random: text-like runs
// from a fixed seed, so fixtures are the same on every run.
std::string sample_bytes(size_t size, uint32_t seed = 1);

}  // namespace lf::test
