// Where a set's files are: its folder, its folder with some names linked to
// files elsewhere, or one ZIP part that is never unpacked. Files are named
// by set-relative path with "/" separators; a name that is empty or absolute
// or holds "..", a backslash or NUL is never looked up (no file, or an
// InvalidInput error). A FileSource is immutable and cheap to copy; every
// operation may run on any thread. A ZIP part's directory is read once for
// all the copies of its source (again only after the file changed on disk;
// see zip_part.h). A stream of a ZIP entry of 1 MiB or more is fed by a
// short-lived thread of its own; a smaller one is inflated when it is
// opened. Either ends in an error, never a clean end, when the entry is
// damaged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "lf/base/result.h"

namespace lf {

// A readable byte stream: read() answers the number of bytes read, 0 at the
// end, or an error. The stream belongs to the caller, who may drop it early.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  virtual Result<size_t> read(char* buffer, size_t length) = 0;
  // Everything up to the end, appended to `out`; the first error ends it.
  Status read_to_end(std::string& out);
};

struct OpenedFile {
  std::unique_ptr<ByteStream> stream;
  uint64_t size = 0;
};

// One indexed entry of a ZIP part.
struct ZipEntry {
  uint64_t index = 0;  // position in the central directory
  uint64_t size = 0;   // uncompressed size in bytes
};

using LinkMap = std::map<std::string, std::filesystem::path>;
// Ordered by name; looked up by any text without a copy.
using ZipIndex = std::map<std::string, ZipEntry, std::less<>>;

class ZipPart;

class FileSource {
 public:
  struct Folder {
    std::filesystem::path folder;
  };
  struct LinkedFolder {
    std::filesystem::path folder;
    std::shared_ptr<const LinkMap> links;
  };
  // Copies share the part, so its directory is read once for all of them.
  struct Zip {
    std::string archive;
    std::shared_ptr<const ZipIndex> entries;
    std::shared_ptr<const ZipPart> part;  // the part at `archive`
  };

  static FileSource folder(std::filesystem::path folder);
  static FileSource linked_folder(std::filesystem::path folder, std::shared_ptr<const LinkMap> links);
  // The part's directory is read when the first file is opened.
  static FileSource zip(std::string archive, std::shared_ptr<const ZipIndex> entries);
  // A part whose directory is already read (the one `entries` was made from).
  static FileSource zip(std::shared_ptr<const ZipPart> part, std::shared_ptr<const ZipIndex> entries);

  const std::variant<Folder, LinkedFolder, Zip>& variant() const { return variant_; }
  bool is_zip() const { return std::holds_alternative<Zip>(variant_); }

  // The file's path on disk; none for a ZIP part and for an unsafe name.
  std::optional<std::filesystem::path> disk_path(std::string_view name) const;
  // True when the source holds a plain file of that name (links followed).
  bool has_file(std::string_view name) const;
  // The file's size; none exactly when has_file is false.
  std::optional<uint64_t> file_size(std::string_view name) const;
  // The file as a stream, with its size.
  Result<OpenedFile> open(std::string_view name) const;
  Result<std::string> read_all(std::string_view name) const;
  // SHA-512 as 128 lower-case hex digits.
  Result<std::string> sha512(std::string_view name) const;

  // For a ZIP part, how many times its directory has been read; 0 for a
  // folder.
  uint64_t zip_directory_reads() const;

 private:
  explicit FileSource(std::variant<Folder, LinkedFolder, Zip> variant) : variant_(std::move(variant)) {}

  std::variant<Folder, LinkedFolder, Zip> variant_;
};

// The SHA-512 of a file on disk, as 128 lower-case hex digits.
Result<std::string> sha512_file(const std::filesystem::path& path);

}  // namespace lf
