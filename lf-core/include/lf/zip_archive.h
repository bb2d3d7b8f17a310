// A ZIP archive opened for reading (libzip underneath): its central directory,
// read once when it is opened, and the raw data of one entry at a time.
// Errors carry the texts callers show: "invalid Zip archive: {}",
// "unsupported Zip archive: {}", "specified file not found in archive",
// "provided password is incorrect", "i/o error". One ZipArchive is used by
// one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lf/files.h"
#include "lf/result.h"

struct zip;
struct zip_file;

namespace lf {

// One entry of the central directory.
struct ZipDirectoryEntry {
  // As stored; read as UTF-8 when it is valid UTF-8, else as CP437.
  std::string name;
  uint64_t size = 0;  // uncompressed
  bool encrypted = false;  // encrypted in any way, an AES marker included
  uint8_t host_system = 0;  // 3 is Unix
  uint32_t external_attributes = 0;
};

// The still compressed bytes of one entry, found through its local header.
class ZipEntryData {
 public:
  enum class Method { Stored, Deflate };

  ~ZipEntryData();
  ZipEntryData(ZipEntryData&& other) noexcept;
  ZipEntryData& operator=(ZipEntryData&&) = delete;
  ZipEntryData(const ZipEntryData&) = delete;

  Method method() const { return method_; }
  uint32_t crc() const { return crc_; }
  uint64_t size() const { return size_; }  // uncompressed, as the directory says
  uint64_t compressed_size() const { return compressed_size_; }  // as the directory says

  // Up to `length` raw bytes; 0 once the entry's data is used up (also when
  // the archive file ends early). A failed read of the file is the system's
  // I/O error.
  Result<size_t> read(char* buffer, size_t length);

 private:
  friend class ZipArchive;
  ZipEntryData(zip_file* file, Method method, uint32_t crc, uint64_t size, uint64_t compressed_size)
      : file_(file), method_(method), crc_(crc), size_(size), compressed_size_(compressed_size) {}

  zip_file* file_;
  Method method_;
  uint32_t crc_;
  uint64_t size_;
  uint64_t compressed_size_;
};

class ZipArchive {
 public:
  // Opens the file (the system's I/O error when that fails) and reads its
  // central directory (an invalid-data error when that fails).
  static Result<ZipArchive> open(const std::string& path);

  uint64_t entry_count() const;
  Result<ZipDirectoryEntry> entry(uint64_t index) const;
  // The entry's data, after the checks a plain read needs: the index is in
  // the directory, the entry is not encrypted, it is stored or deflated, it
  // bears no AES marker and its local header carries its signature. The
  // archive must outlive the data.
  Result<ZipEntryData> open_data(uint64_t index) const;
  // For every entry in directory order, whether its local header can be
  // read and carries its signature (the error open_data would give), from
  // one read of the central directory; encrypted entries included. It reads
  // through a descriptor of its own, so one other thread may call it while
  // this one uses the archive otherwise.
  std::vector<Status> local_headers() const;
  // The index of an entry stored under exactly `name`, if there is one.
  std::optional<uint64_t> locate(const std::string& name) const;

 private:
  struct Discard {
    void operator()(zip* archive) const;
  };
  // A second descriptor of the same file, for the checks libzip leaves out.
  class UniqueFd {
   public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    UniqueFd& operator=(UniqueFd&&) = delete;
    int get() const { return fd_; }

   private:
    int fd_;
  };
  ZipArchive(zip* archive, UniqueFd fd, uint64_t count) : archive_(archive), fd_(std::move(fd)), count_(count) {}

  std::unique_ptr<zip, Discard> archive_;
  UniqueFd fd_;
  uint64_t count_;  // entries in the directory, read once at open
};

// The whole uncompressed content of entry `index`, which must still bear
// `name` (without trailing "/"), checked as a stream of it is: the errors
// are those that stream would end in.
Result<std::string> read_zip_entry(const ZipArchive& archive, uint64_t index, std::string_view name);

// Every file entry of the archive (names not ending in "/") by name, as a
// Zip FileSource wants its index; a later entry of a repeated name wins.
Result<ZipIndex> index_zip_files(const std::string& path);

}  // namespace lf
