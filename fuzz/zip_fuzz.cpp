// Opens arbitrary bytes as a ZIP part and reads every entry through
// FileSource, as the export reader and the uploader would: no input may
// crash, hang, leak or read outside the file.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "lf/files.h"
#include "lf/zip_archive.h"

namespace {

constexpr uint64_t kMaxEntries = 16;
// Deflate can expand a thousandfold; reading stops here and drops the stream.
constexpr size_t kMaxBytesPerEntry = 8 << 20;

const std::string& work_folder() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "lf-zip-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) abort();
    return pattern;
  }();
  return folder;
}

void read_some(const lf::FileSource& source, const std::string& name) {
  auto opened = source.open(name);
  if (!opened) return;
  std::vector<char> buffer(64 << 10);
  size_t total = 0;
  while (total < kMaxBytesPerEntry) {
    auto n = opened->stream->read(buffer.data(), buffer.size());
    if (!n || *n == 0) return;
    if (*n > buffer.size()) abort();
    total += *n;
  }
}

size_t thread_count() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// Every stream of an input has been drained or dropped, so its reader thread
// ends by itself; waiting for that keeps inputs apart (and the leak checker
// from taking a running thread's buffers for leaks). A thread that never
// ends is a finding.
void wait_for_readers(size_t baseline) {
  for (int waited = 0; thread_count() > baseline; ++waited) {
    if (waited > 200'000) abort();
    ::usleep(50);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A fresh file per input: a reader thread of the last input may still be
  // closing its handle on the old one.
  static uint64_t counter = 0;
  static const size_t baseline = thread_count();
  const std::string path = work_folder() + "/input-" + std::to_string(counter++) + ".zip";
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto archive = lf::ZipArchive::open(path);
  if (archive) {
    auto index = std::make_shared<lf::ZipIndex>();
    for (uint64_t i = 0; i < archive->entry_count() && i < kMaxEntries; ++i) {
      auto entry = archive->entry(i);
      if (!entry) continue;
      // Names of our own, so that unsafe stored names are read too.
      (*index)["files/entry-" + std::to_string(i)] = lf::ZipEntry{i, entry->size};
    }
    (*index)["files/beyond"] = lf::ZipEntry{archive->entry_count(), 1};
    lf::FileSource source = lf::FileSource::zip(path, index);
    for (const auto& [name, entry] : *index) {
      if (!source.has_file(name)) abort();
      read_some(source, name);
    }
  }
  wait_for_readers(baseline);
  ::unlink(path.c_str());
  return 0;
}
