// One ZIP part on disk, shared by every reader of it for as long as its
// job lives: its central directory is read once and kept with the open
// archive, and read again only when the file on disk changed since (its
// stamp differs), so a replaced part is never read through a stale
// directory. One thread at a time may ask for the archive (the job's
// holder: the application keeps a job under its own lock); the archive
// handed out stays valid for as long as it is held, on any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "lf/base/result.h"
#include "lf/sets/zip_archive.h"

namespace lf {

class ZipPart {
 public:
  // Nothing is read until the archive is first asked for.
  explicit ZipPart(std::string path) : path_(std::move(path)) {}
  // The part with the directory already read from `path`.
  ZipPart(std::string path, ZipArchive opened);
  ZipPart(const ZipPart&) = delete;
  ZipPart& operator=(const ZipPart&) = delete;

  const std::string& path() const { return path_; }

  // The archive as the file is now: the one read before while the file is
  // unchanged, else the file opened and its directory read afresh (its
  // errors are ZipArchive::open's).
  Result<std::shared_ptr<const ZipArchive>> archive() const;

  // How many times the file was opened to read its directory (a read that
  // failed included), the first time too.
  uint64_t directory_reads() const;

 private:
  const std::string path_;
  mutable std::shared_ptr<const ZipArchive> archive_;
  mutable uint64_t directory_reads_ = 0;
};

}  // namespace lf
