// Opens arbitrary bytes as a ZIP part and reads every entry through
// FileSource, as the export reader and the uploader would: no input may
// crash, hang, leak or read outside the file, and no entry may give more
// bytes than the central directory says it holds.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "lf/sets/files.h"
#include "lf/sets/zip_archive.h"

namespace {

constexpr uint64_t MAX_ENTRIES = 16;
// Deflate can expand a thousandfold; reading stops here and drops the stream.
constexpr size_t MAX_BYTES_PER_ENTRY = 8 << 20;

void read_some(const lf::FileSource& source, const std::string& name) {
  auto opened = source.open(name);
  if (!opened) return;
  std::vector<char> buffer(64 << 10);
  size_t total = 0;
  while (total < MAX_BYTES_PER_ENTRY) {
    auto n = opened->stream->read(buffer.data(), buffer.size());
    if (!n || *n == 0) return;
    if (*n > buffer.size()) abort();
    total += *n;
    // Never more than the directory gives: a longer entry ends in an error there.
    if (total > opened->size) abort();
  }
}

}  // namespace

using lf::fuzz::thread_count;
using lf::fuzz::wait_for_readers;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A fresh file per input: a reader thread of the last input may still be
  // closing its handle on the old one.
  static uint64_t counter = 0;
  static const size_t baseline = thread_count();
  const std::string path =
      (lf::fuzz::work_folder("lf-zip-fuzz-XXXXXX") / ("input-" + std::to_string(counter++) + ".zip")).string();
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto archive = lf::ZipArchive::open(path);
  if (archive) {
    auto index = std::make_shared<lf::ZipIndex>();
    for (uint64_t i = 0; i < archive->entry_count() && i < MAX_ENTRIES; ++i) {
      auto entry = archive->entry(i);
      if (!entry) continue;
      // Under the stored name, as the export reader keys it (unsafe names
      // included: reading does not care), so the reader's name check passes.
      std::string key = entry->name;
      while (!key.empty() && key.back() == '/') key.pop_back();
      (*index)[key] = lf::ZipEntry{i, entry->size};
    }
    (*index)["files/beyond"] = lf::ZipEntry{archive->entry_count(), 1};
    lf::FileSource source = lf::FileSource::zip(path, index);
    for (const auto& [name, entry] : *index) {
      // An unsafe stored name is not found, nor opened, as on every other way in.
      if (!source.has_file(name)) continue;
      read_some(source, name);
    }
  }
  wait_for_readers(baseline);
  ::unlink(path.c_str());
  return 0;
}
