#include "lf/files.h"

namespace lf {

// Streaming of ZIP entries is being built; until then every entry is refused.
Result<OpenedFile> open_zip_entry(const std::string& archive, const ZipEntry& entry) {
  (void)archive;
  (void)entry;
  return Error(ErrorKind::InvalidData, "unsupported Zip archive: not yet readable");
}

}  // namespace lf
