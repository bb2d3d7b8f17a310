#include "lf/sets/zip_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace lf {

namespace {

Error invalid_data(std::string text) { return Error(ErrorKind::InvalidData, std::move(text)); }

Error bad_local_header() { return invalid_data("invalid Zip archive: Invalid local file header"); }

Error not_in_archive() { return invalid_data("specified file not found in archive"); }

uint64_t get_le(const unsigned char* at, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | at[i];
  return value;
}

// Exactly `length` bytes at `offset`, or false.
bool read_at(int fd, uint64_t offset, size_t length, std::vector<unsigned char>& out) {
  out.resize(length);
  size_t done = 0;
  while (done < length) {
    ssize_t n = ::pread(fd, out.data() + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Exactly `length` bytes at `offset` if they are all in the page cache
// already, without waiting for the disk; false when any is missing (or the
// system cannot tell), and the caller reads them the ordinary way.
bool read_cached_at(int fd, uint64_t offset, size_t length, std::vector<unsigned char>& out) {
  out.resize(length);
  struct iovec piece {out.data(), length};
  for (;;) {
    ssize_t n = ::preadv2(fd, &piece, 1, static_cast<off_t>(offset), RWF_NOWAIT);
    if (n < 0 && errno == EINTR) continue;
    return n == static_cast<ssize_t>(length);
  }
}

// The 4 bytes at an entry's local header, read together with those of the
// entries right after it whose headers lie further on in the same page (the
// small entries that share it), and kept until an offset outside them is
// asked for. Only the bytes up to the last of those headers are copied.
class HeaderWindow {
 public:
  // With `cached_only`, only bytes already in the page cache are read.
  HeaderWindow(int fd, const std::vector<ZipRecord>& records, bool cached_only)
      : fd_(fd), records_(records), cached_only_(cached_only) {}

  // Null when the file has fewer than 4 bytes there or cannot be read (or,
  // cached only, when they are not in the cache).
  const unsigned char* at(uint64_t entry) {
    const uint64_t offset = records_[entry].local_offset;
    if (offset < start_ || offset + 4 > start_ + bytes_.size()) {
      start_ = offset;
      if (!read(offset, extent(entry)) && !read(offset, 4)) {
        bytes_.clear();
        return nullptr;
      }
    }
    return bytes_.data() + (offset - start_);
  }

 private:
  static constexpr uint64_t PAGE = 4096;

  // From the entry's header to the end of the signature of the last header
  // in the run of entries after it that lie further on in the same page.
  size_t extent(uint64_t entry) const {
    const uint64_t offset = records_[entry].local_offset;
    const uint64_t page_end = offset - offset % PAGE + PAGE;
    uint64_t end = offset + 4;
    for (uint64_t next = entry + 1; next < records_.size(); ++next) {
      const uint64_t at = records_[next].local_offset;
      if (at < offset || at + 4 > page_end) break;
      end = std::max(end, at + 4);
    }
    return static_cast<size_t>(end - offset);
  }

  bool read(uint64_t offset, size_t length) {
    return cached_only_ ? read_cached_at(fd_, offset, length, bytes_) : read_at(fd_, offset, length, bytes_);
  }

  int fd_;
  const std::vector<ZipRecord>& records_;
  bool cached_only_;
  uint64_t start_ = 0;
  std::vector<unsigned char> bytes_;
};

bool has_signature(const unsigned char* header) {
  return header != nullptr && std::memcmp(header, "PK\x03\x04", 4) == 0;
}

}  // namespace

std::vector<Status> ZipArchive::local_headers() const {
  const uint64_t count = entry_count();
  std::vector<Status> found(count);
  // A few bytes here and there: read ahead, the kernel would read the whole
  // archive from a cold disk.
  ::posix_fadvise(fd_.get(), 0, 0, POSIX_FADV_RANDOM);
  // Headers already in the page cache are read at once. Every other one is
  // asked for before any is waited for, which lets the disk fetch them
  // together rather than one wait at a time. A header is read together with
  // those of the small entries after it in the same page.
  std::vector<uint64_t> waiting;
  HeaderWindow cached(fd_.get(), records_, true);
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t offset = records_[i].local_offset;
    const unsigned char* signature = cached.at(i);
    if (signature == nullptr) {
      ::posix_fadvise(fd_.get(), static_cast<off_t>(offset), 4, POSIX_FADV_WILLNEED);
      waiting.push_back(i);
    } else if (!has_signature(signature)) {
      found[i] = bad_local_header();
    }
  }
  HeaderWindow window(fd_.get(), records_, false);
  for (uint64_t i : waiting) {
    if (!has_signature(window.at(i))) found[i] = bad_local_header();
  }
  return found;
}

ZipArchive::UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

FileStamp stamp_of(const struct stat& info) {
  return FileStamp{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                   static_cast<uint64_t>(info.st_size),
                   static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

}  // namespace

Result<FileStamp> stamp_file(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return Error::from_errno(errno);
  return stamp_of(info);
}

Result<ZipArchive> ZipArchive::open(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Error::from_errno(errno);
  // Taken before the directory is read: a change made while it is read
  // shows as a stamp that differs from this one.
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return Error::from_errno(errno);
  auto records = read_zip_directory(fd.get());
  if (!records) return std::move(records).error();
  return ZipArchive(std::move(fd), stamp_of(info), std::move(*records));
}

std::optional<uint64_t> ZipArchive::locate(std::string_view name) const {
  for (uint64_t i = 0; i < records_.size(); ++i) {
    if (records_[i].entry.name == name) return i;
  }
  return std::nullopt;
}

Result<ZipDirectoryEntry> ZipArchive::entry(uint64_t index) const {
  if (index >= entry_count()) return not_in_archive();
  return records_[index].entry;
}

Result<ZipEntryData> ZipArchive::open_data(uint64_t index) const {
  if (index >= entry_count()) return not_in_archive();
  const ZipRecord& record = records_[index];
  if ((record.flags & 1) != 0) return invalid_data("unsupported Zip archive: Password required to decrypt file");
  ZipEntryData::Method method;
  if (record.method == 0) {
    method = ZipEntryData::Method::Stored;
  } else if (record.method == 8) {
    method = ZipEntryData::Method::Deflate;
  } else {
    return invalid_data("unsupported Zip archive: Compression method not supported");
  }
  // Marked as AES but without the encrypted bit.
  if (record.aes) return invalid_data("provided password is incorrect");
  // The data follows the local header's own name and extra field, whose
  // lengths may differ from the directory's.
  std::vector<unsigned char> header;
  if (!read_at(fd_.get(), record.local_offset, 30, header) || std::memcmp(header.data(), "PK\x03\x04", 4) != 0) {
    return bad_local_header();
  }
  const uint64_t data_at = record.local_offset + 30 + get_le(&header[26], 2) + get_le(&header[28], 2);
  // Raw bytes: the caller inflates and checks the CRC-32 and the length
  // itself, so that it can tell a corrupt stream from a truncated one.
  return ZipEntryData(fd_.get(), data_at, method, record.crc, record.entry.size, record.compressed_size);
}

Result<size_t> ZipEntryData::read(char* buffer, size_t length) {
  const size_t wanted = static_cast<size_t>(std::min<uint64_t>(length, left_));
  for (;;) {
    if (wanted == 0) return size_t{0};
    ssize_t n = ::pread(fd_, buffer, wanted, static_cast<off_t>(next_));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error::from_errno(errno);
    if (n == 0) left_ = 0;  // the file ends early
    next_ += static_cast<uint64_t>(n);
    left_ -= static_cast<uint64_t>(n);
    return static_cast<size_t>(n);
  }
}

Result<ZipIndex> index_zip_files(const std::string& path) {
  auto archive = ZipArchive::open(path);
  if (!archive) return std::move(archive).error();
  ZipIndex index;
  for (uint64_t i = 0; i < archive->entry_count(); ++i) {
    auto entry = archive->entry(i);
    if (!entry) return std::move(entry).error();
    if (entry->name.empty() || entry->name.back() == '/') continue;
    index[entry->name] = ZipEntry{i, entry->size};
  }
  return index;
}

}  // namespace lf
