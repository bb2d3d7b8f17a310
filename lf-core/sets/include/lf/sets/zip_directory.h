// Reading a ZIP archive's central directory straight from its file: the end
// records (ZIP64 ones included) and one record per entry. Every offset and
// length is checked against the file and the directory before it is used.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lf/base/result.h"

namespace lf {

// One entry of the central directory, as callers see it.
struct ZipDirectoryEntry {
  // As stored; read as UTF-8 when it is valid UTF-8, else as CP437 (a
  // Unicode path field whose check matches the stored name takes its place).
  std::string name;
  uint64_t size = 0;  // uncompressed
  bool encrypted = false;  // encrypted in any way, an AES marker included
  uint8_t host_system = 0;  // 3 is Unix
  uint32_t external_attributes = 0;
};

// Everything the directory says of one entry that reading it needs.
struct ZipRecord {
  ZipDirectoryEntry entry;
  uint16_t flags = 0;   // general purpose bits; bit 0: encrypted
  uint16_t method = 0;  // for an entry with an AES marker, the method the marker names
  bool aes = false;     // stored with the AES marker (method 99)
  uint32_t crc = 0;
  uint64_t compressed_size = 0;
  uint64_t local_offset = 0;  // where its local header starts
};

// The records of the archive open on `fd`, in directory order. Errors: the system's I/O error when the file cannot be
// read, "invalid Zip archive: Not a zip archive" without end records,
// "unsupported Zip archive: Multi-disk zip archives not supported", and
// "invalid Zip archive: Zip archive inconsistent" for a directory that does
// not fit the file or itself.
Result<std::vector<ZipRecord>> read_zip_directory(int fd);

}  // namespace lf
