#include "lf/sets/zip_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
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

constexpr uint64_t HEADER_WINDOW = 64 << 10;
constexpr char LOCAL_SIGNATURE[] = "PK\x03\x04";

// Up to `length` bytes at `offset` into `out`: fewer at the end of the file
// or on a failed read, whose bytes then count as missing.
size_t read_some(int fd, uint64_t offset, size_t length, unsigned char* out) {
  size_t done = 0;
  while (done < length) {
    ssize_t n = ::pread(fd, out + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

// Exactly `length` bytes at `offset`, or false.
bool read_at(int fd, uint64_t offset, size_t length, std::vector<unsigned char>& out) {
  out.resize(length);
  return read_some(fd, offset, length, out.data()) == length;
}

}  // namespace

Status ZipArchive::local_header(uint64_t index) const {
  if (index >= entry_count()) return not_in_archive();
  std::vector<unsigned char> signature;
  if (!read_at(fd_.get(), records_[index].local_offset, 4, signature) ||
      std::memcmp(signature.data(), LOCAL_SIGNATURE, 4) != 0) {
    return bad_local_header();
  }
  return Status();
}

std::optional<std::pair<uint64_t, Error>> ZipArchive::first_bad_local_header() const {
  auto window = std::make_unique_for_overwrite<unsigned char[]>(HEADER_WINDOW);
  uint64_t start = 0;   // the file offset of window[0]
  uint64_t filled = 0;  // bytes of the window read
  for (uint64_t index = 0; index < records_.size(); ++index) {
    const uint64_t at = records_[index].local_offset;
    if (at < start || at - start + 4 > filled) {
      // A new window from this header up to the last of the next ones
      // that fit in it; the first one out of order or too far ends it.
      uint64_t end = at + 4;
      for (uint64_t next = index + 1; next < records_.size(); ++next) {
        const uint64_t offset = records_[next].local_offset;
        if (offset < at || offset - at + 4 > HEADER_WINDOW) break;
        end = std::max(end, offset + 4);
      }
      start = at;
      filled = read_some(fd_.get(), at, static_cast<size_t>(end - at), window.get());
    }
    if (at - start + 4 > filled || std::memcmp(window.get() + (at - start), LOCAL_SIGNATURE, 4) != 0) {
      return std::make_pair(index, bad_local_header());
    }
  }
  return std::nullopt;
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
  if (!read_at(fd_.get(), record.local_offset, 30, header) || std::memcmp(header.data(), LOCAL_SIGNATURE, 4) != 0) {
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
