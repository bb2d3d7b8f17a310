#include "lf/zip_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace lf {

namespace {

Error invalid_data(std::string text) { return Error(ErrorKind::InvalidData, std::move(text)); }

// libzip's own errors in the texts callers show. Failures of the file
// underneath become "i/o error": the system's text is not kept.
Error map_zip_error(int code) {
  switch (code) {
    case ZIP_ER_OPEN: case ZIP_ER_READ: case ZIP_ER_SEEK: case ZIP_ER_TELL: case ZIP_ER_CLOSE:
      return invalid_data("i/o error");
    case ZIP_ER_NOENT: case ZIP_ER_DELETED:
      return invalid_data("specified file not found in archive");
    case ZIP_ER_COMPNOTSUPP:
      return invalid_data("unsupported Zip archive: Compression method not supported");
    case ZIP_ER_ENCRNOTSUPP: case ZIP_ER_NOPASSWD:
      return invalid_data("unsupported Zip archive: Password required to decrypt file");
    case ZIP_ER_WRONGPASSWD:
      return invalid_data("provided password is incorrect");
    case ZIP_ER_MULTIDISK:
      return invalid_data("unsupported Zip archive: Multi-disk zip archives not supported");
    case ZIP_ER_MEMORY:
      return Error(ErrorKind::Other, "out of memory");
    default: {
      zip_error_t error;
      zip_error_init_with_code(&error, code);
      std::string reason = zip_error_strerror(&error);
      zip_error_fini(&error);
      return invalid_data("invalid Zip archive: " + reason);
    }
  }
}

Error map_zip_error(zip_error_t* error) { return map_zip_error(zip_error_code_zip(error)); }

Error bad_local_header() { return invalid_data("invalid Zip archive: Invalid local file header"); }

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

struct Span {
  uint64_t offset = 0;
  uint64_t size = 0;
};

// Where the central directory lies, from the end records (ZIP64 aware).
// libzip has checked these already; this only finds them again.
std::optional<Span> central_directory(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_size < 22) return std::nullopt;
  const auto file_size = static_cast<uint64_t>(info.st_size);
  const uint64_t tail_size = std::min<uint64_t>(file_size, 22 + 0xffff);
  std::vector<unsigned char> tail;
  if (!read_at(fd, file_size - tail_size, tail_size, tail)) return std::nullopt;
  for (size_t at = tail_size - 22 + 1; at-- > 0;) {
    const unsigned char* end = tail.data() + at;
    if (std::memcmp(end, "PK\x05\x06", 4) != 0) continue;
    Span span{get_le(end + 16, 4), get_le(end + 12, 4)};
    const uint64_t end_position = file_size - tail_size + at;
    std::vector<unsigned char> record;
    if (end_position < 20 || !read_at(fd, end_position - 20, 20, record) ||
        std::memcmp(record.data(), "PK\x06\x07", 4) != 0) {
      return span;
    }
    if (!read_at(fd, get_le(record.data() + 8, 8), 56, record) ||
        std::memcmp(record.data(), "PK\x06\x06", 4) != 0) {
      return std::nullopt;
    }
    return Span{get_le(record.data() + 48, 8), get_le(record.data() + 40, 8)};
  }
  return std::nullopt;
}

// What libzip keeps to itself of a directory record.
struct RawRecord {
  uint64_t flags = 0;  // general purpose bits; bit 0: encrypted
  uint64_t local_offset = 0;
};

// The record of directory entry `index`, read straight from the file.
std::optional<RawRecord> directory_record(int fd, uint64_t index) {
  auto span = central_directory(fd);
  struct stat info {};
  if (!span || ::fstat(fd, &info) != 0 || span->size > static_cast<uint64_t>(info.st_size)) return std::nullopt;
  std::vector<unsigned char> directory;
  if (!read_at(fd, span->offset, span->size, directory)) return std::nullopt;
  size_t at = 0;
  for (uint64_t i = 0;; ++i) {
    if (at + 46 > directory.size() || std::memcmp(&directory[at], "PK\x01\x02", 4) != 0) return std::nullopt;
    const unsigned char* record = &directory[at];
    const size_t name_length = get_le(record + 28, 2);
    const size_t extra_length = get_le(record + 30, 2);
    const size_t comment_length = get_le(record + 32, 2);
    if (i < index) {
      at += 46 + name_length + extra_length + comment_length;
      continue;
    }
    RawRecord raw{get_le(record + 8, 2), get_le(record + 42, 4)};
    if (raw.local_offset != 0xffffffff) return raw;
    // ZIP64: the real offset follows the sizes that overflowed, in field 1.
    const size_t skip = (get_le(record + 24, 4) == 0xffffffff ? 8 : 0) + (get_le(record + 20, 4) == 0xffffffff ? 8 : 0);
    size_t field = at + 46 + name_length;
    const size_t extra_end = std::min(field + extra_length, directory.size());
    while (field + 4 <= extra_end) {
      const uint64_t id = get_le(&directory[field], 2);
      const size_t length = get_le(&directory[field + 2], 2);
      if (id == 1 && skip + 8 <= length && field + 4 + length <= extra_end) {
        raw.local_offset = get_le(&directory[field + 4 + skip], 8);
        return raw;
      }
      field += 4 + length;
    }
    return std::nullopt;
  }
}

// The local header offsets of every directory entry, in directory order,
// from one read of the central directory; none when it cannot be walked.
std::optional<std::vector<uint64_t>> all_local_header_offsets(int fd, uint64_t count) {
  auto span = central_directory(fd);
  struct stat info {};
  if (!span || ::fstat(fd, &info) != 0 || span->size > static_cast<uint64_t>(info.st_size)) return std::nullopt;
  std::vector<unsigned char> directory;
  if (!read_at(fd, span->offset, span->size, directory)) return std::nullopt;
  std::vector<uint64_t> offsets;
  size_t at = 0;
  for (uint64_t i = 0; i < count; ++i) {
    if (at + 46 > directory.size() || std::memcmp(&directory[at], "PK\x01\x02", 4) != 0) return std::nullopt;
    const unsigned char* record = &directory[at];
    const size_t name_length = get_le(record + 28, 2);
    const size_t extra_length = get_le(record + 30, 2);
    const size_t comment_length = get_le(record + 32, 2);
    uint64_t offset = get_le(record + 42, 4);
    if (offset == 0xffffffff) {
      const size_t skip =
          (get_le(record + 24, 4) == 0xffffffff ? 8 : 0) + (get_le(record + 20, 4) == 0xffffffff ? 8 : 0);
      size_t field = at + 46 + name_length;
      const size_t extra_end = std::min(field + extra_length, directory.size());
      std::optional<uint64_t> found;
      while (!found && field + 4 <= extra_end) {
        const uint64_t id = get_le(&directory[field], 2);
        const size_t length = get_le(&directory[field + 2], 2);
        if (id == 1 && skip + 8 <= length && field + 4 + length <= extra_end) {
          found = get_le(&directory[field + 4 + skip], 8);
        }
        field += 4 + length;
      }
      if (!found) return std::nullopt;
      offset = *found;
    }
    offsets.push_back(offset);
    at += 46 + name_length + extra_length + comment_length;
  }
  return offsets;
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
  HeaderWindow(int fd, const std::vector<uint64_t>& offsets, bool cached_only)
      : fd_(fd), offsets_(offsets), cached_only_(cached_only) {}

  // Null when the file has fewer than 4 bytes there or cannot be read (or,
  // cached only, when they are not in the cache).
  const unsigned char* at(uint64_t entry) {
    const uint64_t offset = offsets_[entry];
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
  static constexpr uint64_t kPage = 4096;

  // From the entry's header to the end of the signature of the last header
  // in the run of entries after it that lie further on in the same page.
  size_t extent(uint64_t entry) const {
    const uint64_t offset = offsets_[entry];
    const uint64_t page_end = offset - offset % kPage + kPage;
    uint64_t end = offset + 4;
    for (uint64_t next = entry + 1; next < offsets_.size(); ++next) {
      const uint64_t at = offsets_[next];
      if (at < offset || at + 4 > page_end) break;
      end = std::max(end, at + 4);
    }
    return static_cast<size_t>(end - offset);
  }

  bool read(uint64_t offset, size_t length) {
    return cached_only_ ? read_cached_at(fd_, offset, length, bytes_) : read_at(fd_, offset, length, bytes_);
  }

  int fd_;
  const std::vector<uint64_t>& offsets_;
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
  auto offsets = all_local_header_offsets(fd_.get(), count);
  std::vector<Status> found(count);
  if (!offsets) {
    for (auto& status : found) status = bad_local_header();
    return found;
  }
  // A few bytes here and there: read ahead, the kernel would read the whole
  // archive from a cold disk.
  ::posix_fadvise(fd_.get(), 0, 0, POSIX_FADV_RANDOM);
  // Headers already in the page cache are read at once. Every other one is
  // asked for before any is waited for, which lets the disk fetch them
  // together rather than one wait at a time. A header is read together with
  // those of the small entries after it in the same page.
  std::vector<uint64_t> waiting;
  HeaderWindow cached(fd_.get(), *offsets, true);
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t offset = (*offsets)[i];
    const unsigned char* signature = cached.at(i);
    if (signature == nullptr) {
      ::posix_fadvise(fd_.get(), static_cast<off_t>(offset), 4, POSIX_FADV_WILLNEED);
      waiting.push_back(i);
    } else if (!has_signature(signature)) {
      found[i] = bad_local_header();
    }
  }
  HeaderWindow window(fd_.get(), *offsets, false);
  for (uint64_t i : waiting) {
    if (!has_signature(window.at(i))) found[i] = bad_local_header();
  }
  return found;
}

void ZipArchive::Discard::operator()(zip* archive) const { zip_discard(archive); }

ZipArchive::UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

Result<ZipArchive> ZipArchive::open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error::from_errno(errno);
  UniqueFd own(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (own.get() < 0) {
    int err = errno;
    ::close(fd);
    return Error::from_errno(err);
  }
  int code = 0;
  // On success libzip has taken (and closed) the descriptor; on failure it is ours.
  zip_t* archive = zip_fdopen(fd, ZIP_RDONLY, &code);
  if (archive == nullptr) {
    ::close(fd);
    return map_zip_error(code);
  }
  zip_int64_t count = zip_get_num_entries(archive, 0);
  return ZipArchive(archive, std::move(own), count < 0 ? 0 : static_cast<uint64_t>(count));
}

uint64_t ZipArchive::entry_count() const { return count_; }

std::optional<uint64_t> ZipArchive::locate(const std::string& name) const {
  zip_int64_t index = zip_name_locate(archive_.get(), name.c_str(), 0);
  if (index < 0) return std::nullopt;
  return static_cast<uint64_t>(index);
}

Result<ZipDirectoryEntry> ZipArchive::entry(uint64_t index) const {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive_.get(), index, 0, &stat) != 0) return map_zip_error(zip_get_error(archive_.get()));
  ZipDirectoryEntry entry;
  entry.name = stat.name != nullptr ? stat.name : "";
  entry.size = stat.size;
  entry.encrypted = stat.encryption_method != ZIP_EM_NONE;
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive_.get(), index, 0, &system, &attributes) != 0) {
    return map_zip_error(zip_get_error(archive_.get()));
  }
  entry.host_system = system;
  entry.external_attributes = attributes;
  return entry;
}

Result<ZipEntryData> ZipArchive::open_data(uint64_t index) const {
  if (index >= entry_count()) return invalid_data("specified file not found in archive");
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive_.get(), index, 0, &stat) != 0) return map_zip_error(zip_get_error(archive_.get()));
  auto record = directory_record(fd_.get(), index);
  if (!record) return bad_local_header();
  const bool aes = stat.encryption_method == ZIP_EM_AES_128 || stat.encryption_method == ZIP_EM_AES_192 ||
                   stat.encryption_method == ZIP_EM_AES_256;
  if ((record->flags & 1) != 0 || (stat.encryption_method != ZIP_EM_NONE && !aes)) {
    return invalid_data("unsupported Zip archive: Password required to decrypt file");
  }
  ZipEntryData::Method method;
  if (stat.comp_method == ZIP_CM_STORE) {
    method = ZipEntryData::Method::Stored;
  } else if (stat.comp_method == ZIP_CM_DEFLATE) {
    method = ZipEntryData::Method::Deflate;
  } else {
    return invalid_data("unsupported Zip archive: Compression method not supported");
  }
  // Marked as AES (libzip has read the real method from the AES field) but
  // without the encrypted bit.
  if (aes) return invalid_data("provided password is incorrect");
  // libzip skips the local header without looking at its signature.
  std::vector<unsigned char> signature;
  if (!read_at(fd_.get(), record->local_offset, 4, signature) || std::memcmp(signature.data(), "PK\x03\x04", 4) != 0) {
    return bad_local_header();
  }
  // Raw bytes: the caller inflates and checks the CRC-32 itself, so that it
  // can tell a corrupt stream from a truncated one.
  zip_file_t* file = zip_fopen_index(archive_.get(), index, ZIP_FL_COMPRESSED);
  if (file == nullptr) return map_zip_error(zip_get_error(archive_.get()));
  return ZipEntryData(file, method, stat.crc, stat.size, stat.comp_size);
}

ZipEntryData::~ZipEntryData() {
  if (file_ != nullptr) zip_fclose(file_);
}

ZipEntryData::ZipEntryData(ZipEntryData&& other) noexcept
    : file_(other.file_),
      method_(other.method_),
      crc_(other.crc_),
      size_(other.size_),
      compressed_size_(other.compressed_size_) {
  other.file_ = nullptr;
}

Result<size_t> ZipEntryData::read(char* buffer, size_t length) {
  zip_int64_t n = zip_fread(file_, buffer, length);
  if (n >= 0) return static_cast<size_t>(n);
  zip_error_t* error = zip_file_get_error(file_);
  int code = zip_error_code_zip(error);
  if (code == ZIP_ER_EOF) return size_t{0};
  // libzip checks the CRC of a stored entry itself, at its end.
  if (code == ZIP_ER_CRC) return Error(ErrorKind::InvalidData, "Invalid checksum");
  if ((code == ZIP_ER_READ || code == ZIP_ER_SEEK) && zip_error_code_system(error) != 0) {
    return Error::from_errno(zip_error_code_system(error));
  }
  return map_zip_error(error);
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
