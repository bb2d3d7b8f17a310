// A ZIP archive opened for reading: its central directory, read once when
// it is opened, and the raw data of one entry at a time. Errors carry the
// texts callers show: "invalid Zip archive: {}", "unsupported Zip archive:
// {}", "specified file not found in archive", "provided password is
// incorrect", "i/o error". The directory never changes once read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lf/base/result.h"
#include "lf/sets/files.h"
#include "lf/sets/zip_directory.h"

namespace lf {

// The still compressed bytes of one entry, found through its local header.
// It reads the archive's file: the archive must outlive it.
class ZipEntryData {
 public:
  enum class Method { Stored, Deflate };

  Method method() const { return method_; }
  uint32_t crc() const { return crc_; }
  uint64_t size() const { return size_; }  // uncompressed, as the directory says
  uint64_t raw_left() const { return left_; }  // raw bytes not yet read

  // Up to `length` raw bytes; 0 once the entry's data is used up (also when
  // the archive file ends early). A failed read of the file is the system's
  // I/O error.
  Result<size_t> read(char* buffer, size_t length);

 private:
  friend class ZipArchive;
  ZipEntryData(int fd, uint64_t offset, Method method, uint32_t crc, uint64_t size, uint64_t compressed_size)
      : fd_(fd), next_(offset), left_(compressed_size), method_(method), crc_(crc), size_(size) {}

  int fd_;          // the archive's
  uint64_t next_;   // where the next raw byte lies in the file
  uint64_t left_;   // raw bytes not yet read
  Method method_;
  uint32_t crc_;
  uint64_t size_;
};

// What tells one state of a file on disk from another: a file replaced or
// written to since differs in at least one of these (a rewrite of the same
// size within the file system's clock tick aside).
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modified_ns = 0;

  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of the file at `path` now, links followed.
Result<FileStamp> stamp_file(const std::string& path);

class ZipArchive {
 public:
  // Opens the file (the system's I/O error when that fails) and reads its
  // central directory (an invalid-data error when that fails).
  static Result<ZipArchive> open(const std::string& path);

  // The file as it was when it was opened, before its directory was read:
  // a file that changed since has another stamp.
  const FileStamp& stamp() const { return stamp_; }
  uint64_t entry_count() const { return records_.size(); }
  Result<ZipDirectoryEntry> entry(uint64_t index) const;
  // The entry's data, after the checks a plain read needs: the index is in
  // the directory, the entry is not encrypted, it is stored or deflated, it
  // bears no AES marker and its local header carries its signature.
  Result<ZipEntryData> open_data(uint64_t index) const;
  // Whether the entry's local header can be read and carries its signature
  // (the error open_data would give); encrypted entries included.
  Status local_header(uint64_t index) const;
  // The first entry, in directory order, whose local header local_header
  // refuses, with that error; none when every header is fine. Headers
  // that lie close together are read together, so an archive of many small
  // entries is checked in few reads.
  std::optional<std::pair<uint64_t, Error>> first_bad_local_header() const;

 private:
  class UniqueFd {
   public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    UniqueFd& operator=(UniqueFd&&) = delete;
    UniqueFd(const UniqueFd&) = delete;
    int get() const { return fd_; }

   private:
    int fd_;
  };
  ZipArchive(UniqueFd fd, FileStamp stamp, std::vector<ZipRecord> records)
      : fd_(std::move(fd)), stamp_(stamp), records_(std::move(records)) {}

  UniqueFd fd_;
  FileStamp stamp_;
  std::vector<ZipRecord> records_;  // in directory order
};

// The whole uncompressed content of entry `index`, which must still bear
// `name` (without trailing "/"), checked as a stream of it is: the errors
// are those that stream would end in.
Result<std::string> read_zip_entry(const ZipArchive& archive, uint64_t index, std::string_view name);

// Every file entry of the archive (names not ending in "/") by name, as a
// Zip FileSource wants its index; a later entry of a repeated name wins.
Result<ZipIndex> index_zip_files(const std::string& path);

}  // namespace lf
