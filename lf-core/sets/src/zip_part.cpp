#include "lf/sets/zip_part.h"

namespace lf {

ZipPart::ZipPart(std::string path, ZipArchive opened)
    : path_(std::move(path)), archive_(std::make_shared<const ZipArchive>(std::move(opened))), directory_reads_(1) {}

Result<std::shared_ptr<const ZipArchive>> ZipPart::archive() const {
  if (archive_) {
    auto now = stamp_file(path_);
    if (now && *now == archive_->stamp()) return archive_;
  }
  // Changed, gone or never read: whatever was kept no longer describes the
  // file, so it is let go whether or not the new read succeeds.
  archive_.reset();
  ++directory_reads_;
  auto opened = ZipArchive::open(path_);
  if (!opened) return std::move(opened).error();
  archive_ = std::make_shared<const ZipArchive>(std::move(*opened));
  return archive_;
}

uint64_t ZipPart::directory_reads() const {
  return directory_reads_;
}

}  // namespace lf
