// Reads arbitrary bytes as a ZIP directory and compares the result with
// libzip's reading of the same file: where both read it, every entry must
// agree, and every name read here is valid UTF-8. Names are compared only
// where the stored name (and a Unicode path field, when there is one) is
// strictly valid UTF-8 without control characters: a name that is not is
// read as CP437 here, as documented, where libzip's looser test keeps an
// overlong form such as "\xC1\x81" as it is; and libzip turns a NUL into a
// space and reads a name with any other control character as CP437
// pictures. Files with more than one end record signature are left out
// too: the last one is read here, libzip weighs them against each other.
// Where only one reads a file, that is no finding: the two are not equally
// strict about damage.
#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "lf/base/unicode.h"
#include "lf/sets/zip_directory.h"

namespace {

bool is_plain_utf8(std::string_view text) {
  return lf::is_valid_utf8(text) && std::none_of(text.begin(), text.end(), [](char c) {
           return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
         });
}

// Whether both readers take the entry's name the same way: the name read
// here, the stored bytes (as libzip hands them back, a NUL already a space)
// and any Unicode path field are plain UTF-8.
bool names_comparable(const std::string& ours, zip_t* theirs, zip_uint64_t index) {
  if (!is_plain_utf8(ours)) return false;
  const char* raw = zip_get_name(theirs, index, ZIP_FL_ENC_RAW);
  if (raw == nullptr || !is_plain_utf8(raw)) return false;
  zip_uint16_t length = 0;
  const zip_uint8_t* field = zip_file_extra_field_get_by_id(theirs, index, 0x7075, 0, &length, ZIP_FL_CENTRAL);
  if (field == nullptr) return true;
  if (length < 5) return true;
  return is_plain_utf8(std::string_view(reinterpret_cast<const char*>(field) + 5, length - 5));
}

void compare(const std::vector<lf::ZipRecord>& ours, zip_t* theirs) {
  if (zip_get_num_entries(theirs, 0) != static_cast<zip_int64_t>(ours.size())) abort();
  for (size_t i = 0; i < ours.size(); ++i) {
    const lf::ZipRecord& record = ours[i];
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(theirs, i, 0, &stat) != 0) continue;  // libzip reads some fields lazily
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(theirs, i, 0, &system, &attributes);
    if (!lf::is_valid_utf8(record.entry.name)) abort();
    if (names_comparable(record.entry.name, theirs, i) && stat.name != nullptr && record.entry.name != stat.name) abort();
    if (record.entry.size != stat.size || record.compressed_size != stat.comp_size || record.crc != stat.crc) abort();
    if (record.entry.encrypted != (stat.encryption_method != ZIP_EM_NONE)) abort();
    if (record.entry.host_system != system || record.entry.external_attributes != attributes) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static uint64_t counter = 0;
  const std::string path =
      (lf::fuzz::work_folder("lf-zip-directory-fuzz-XXXXXX") / ("input-" + std::to_string(counter++) + ".zip"))
          .string();
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    auto ours = lf::read_zip_directory(fd);
    ::close(fd);
    int code = 0;
    zip_t* theirs = zip_open(path.c_str(), ZIP_RDONLY, &code);
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const size_t last_end = bytes.rfind("PK\x05\x06");
    const bool one_end = last_end == std::string_view::npos || bytes.find("PK\x05\x06") == last_end;
    if (ours && theirs != nullptr && one_end) compare(*ours, theirs);
    if (theirs != nullptr) zip_discard(theirs);
  }
  ::unlink(path.c_str());
  return 0;
}
