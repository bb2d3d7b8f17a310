#include "lf/sets/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "lf/base/digest.h"
#include "lf/base/text.h"
#include "lf/sets/zip_part.h"

namespace lf {

namespace {

constexpr size_t PIECE_SIZE = 1 << 20;
constexpr uint64_t MAX_RESERVE = 64ull << 20;
// Reading room beyond a file's stated size, so that a size that is wrong
// (a file that grew) still reads in fair steps. Kept small enough that the
// buffer of a small file stays under 64 KiB: freeing a block that large
// makes glibc's allocator tidy its whole heap, once per file.
constexpr uint64_t READ_SLACK = 16 << 10;

struct ReadBuffer {
  std::unique_ptr<char[]> bytes;
  size_t size = 0;
};

// The buffer to read a file of `size` bytes through: a piece, or less for
// a small file. It is left unfilled: zeroing it for each of many small
// files would cost more than reading them.
ReadBuffer read_buffer(uint64_t file_size) {
  const size_t size = static_cast<size_t>(std::min<uint64_t>(PIECE_SIZE, file_size + READ_SLACK));
  return ReadBuffer{std::make_unique_for_overwrite<char[]>(size), size};
}

// A file on disk opened for reading.
class FdStream final : public ByteStream {
 public:
  explicit FdStream(int fd) : fd_(fd) {}
  ~FdStream() override { ::close(fd_); }
  FdStream(const FdStream&) = delete;
  FdStream& operator=(const FdStream&) = delete;

  Result<size_t> read(char* buffer, size_t length) override {
    for (;;) {
      ssize_t n = ::read(fd_, buffer, length);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return Error::from_errno(errno);
    }
  }

 private:
  int fd_;
};

Result<OpenedFile> open_disk_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error::from_errno(errno);
  struct stat info {};
  int err = 0;
  if (::fstat(fd, &info) != 0) {
    err = errno;
  } else if (S_ISDIR(info.st_mode)) {
    err = EISDIR;  // a folder opens fine on Linux but is no file to read
  }
  if (err != 0) {
    ::close(fd);
    return Error::from_errno(err);
  }
  return OpenedFile{std::make_unique<FdStream>(fd), static_cast<uint64_t>(info.st_size)};
}

Result<std::string> sha512_of(OpenedFile opened) {
  Digest digest(Digest::Algorithm::Sha512);
  ReadBuffer buffer = read_buffer(opened.size);
  for (;;) {
    auto n = opened.stream->read(buffer.bytes.get(), buffer.size);
    if (!n) return std::move(n).error();
    if (*n == 0) break;
    digest.update(buffer.bytes.get(), *n);
  }
  return digest.finish_hex();
}

// A name that could reach outside the set: empty, absolute, or holding "..",
// a backslash or NUL. Refused whatever the caller checked before.
bool is_unsafe_name(std::string_view name) {
  return name.empty() || name.front() == '/' || name.find("..") != std::string_view::npos ||
         name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos;
}

Error unsafe_name_error(std::string_view name) {
  return Error(ErrorKind::InvalidInput, fill("'{}' is not a safe relative path", name));
}

}  // namespace

// Defined in zip_source.cpp: opens one indexed entry of a ZIP part as a stream.
// The entry must still carry `name` at its index.
Result<OpenedFile> open_zip_entry(std::shared_ptr<const ZipArchive> archive, const ZipEntry& entry,
                                  std::string_view name);

Status ByteStream::read_to_end(std::string& out) {
  std::vector<char> buffer(PIECE_SIZE);
  for (;;) {
    auto n = read(buffer.data(), buffer.size());
    if (!n) return std::move(n).error();
    if (*n == 0) return {};
    out.append(buffer.data(), *n);
  }
}

FileSource FileSource::folder(std::filesystem::path folder) { return FileSource(Folder{std::move(folder)}); }

FileSource FileSource::linked_folder(std::filesystem::path folder, std::shared_ptr<const LinkMap> links) {
  return FileSource(LinkedFolder{std::move(folder), std::move(links)});
}

FileSource FileSource::zip(std::string archive, std::shared_ptr<const ZipIndex> entries) {
  return zip(std::make_shared<const ZipPart>(std::move(archive)), std::move(entries));
}

FileSource FileSource::zip(std::shared_ptr<const ZipPart> part, std::shared_ptr<const ZipIndex> entries) {
  std::string archive = part->path();
  return FileSource(Zip{std::move(archive), std::move(entries), std::move(part)});
}

std::optional<std::filesystem::path> FileSource::disk_path(std::string_view name) const {
  if (is_unsafe_name(name)) return std::nullopt;
  if (const auto* folder = std::get_if<Folder>(&variant_)) return folder->folder / name;
  if (const auto* linked = std::get_if<LinkedFolder>(&variant_)) {
    if (linked->links) {
      auto it = linked->links->find(std::string(name));
      if (it != linked->links->end()) return it->second;
    }
    return linked->folder / name;
  }
  return std::nullopt;
}

std::optional<uint64_t> FileSource::file_size(std::string_view name) const {
  if (is_unsafe_name(name)) return std::nullopt;
  if (const auto* zip = std::get_if<Zip>(&variant_)) {
    if (!zip->entries) return std::nullopt;
    auto it = zip->entries->find(name);
    if (it == zip->entries->end()) return std::nullopt;
    return it->second.size;
  }
  struct stat info {};
  if (::stat(disk_path(name)->c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(info.st_size);
}

bool FileSource::has_file(std::string_view name) const { return file_size(name).has_value(); }

Result<OpenedFile> FileSource::open(std::string_view name) const {
  if (is_unsafe_name(name)) return unsafe_name_error(name);
  if (const auto* zip = std::get_if<Zip>(&variant_)) {
    const ZipEntry* entry = nullptr;
    if (zip->entries) {
      auto it = zip->entries->find(name);
      if (it != zip->entries->end()) entry = &it->second;
    }
    if (entry == nullptr) return Error(ErrorKind::NotFound, std::string(name));
    auto archive = zip->part->archive();
    if (!archive) return std::move(archive).error();
    return open_zip_entry(std::move(*archive), *entry, name);
  }
  return open_disk_file(*disk_path(name));
}

Result<std::string> FileSource::read_all(std::string_view name) const {
  auto opened = open(name);
  if (!opened) return std::move(opened).error();
  std::string out;
  out.reserve(static_cast<size_t>(std::min(opened->size, MAX_RESERVE)));
  LF_RETURN_IF_ERROR(opened->stream->read_to_end(out));
  return out;
}

Result<std::string> FileSource::sha512(std::string_view name) const {
  auto opened = open(name);
  if (!opened) return std::move(opened).error();
  return sha512_of(std::move(*opened));
}

uint64_t FileSource::zip_directory_reads() const {
  const auto* zip = std::get_if<Zip>(&variant_);
  return zip != nullptr ? zip->part->directory_reads() : 0;
}

Result<std::string> sha512_file(const std::filesystem::path& path) {
  auto opened = open_disk_file(path);
  if (!opened) return std::move(opened).error();
  return sha512_of(std::move(*opened));
}

}  // namespace lf
