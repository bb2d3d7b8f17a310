// Progress files as found on disk: whatever the bytes, opening either fails
// with one of its two sentences or gives a record that, saved and opened
// again, holds the same six targets and the plain address (saving sorts the
// keys, so the targets are compared with their keys sorted).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "lf/base/safe_file.h"
#include "lf/upload/state.h"

namespace {

constexpr std::string_view ADDRESS = "http://127.0.0.1:8080";

// A folder of this process's own, removed when it exits.
struct ScratchFolder {
  ScratchFolder() : path(std::filesystem::temp_directory_path() / ("lf-progress-fuzz-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

const std::filesystem::path& scratch_folder() {
  static const ScratchFolder folder;
  return folder.path;
}

bool ends_with(const std::string& text, std::string_view tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto path = scratch_folder() / "found.json";
  if (!lf::write_file(path, std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
  auto opened = lf::ProgressFile::open(path, ADDRESS);
  if (!opened) {
    const std::string& sentence = opened.error().message();
    if (!ends_with(sentence, " could not be read. Remove it to start this upload over.") &&
        !ends_with(sentence, " belongs to a different Lessonfair address.")) {
      std::abort();
    }
    return 0;
  }
  (void)opened->is_done("resources", "\nA");
  if (!opened->record("reviews", "A#1", lf::Json{{"status", "done"}})) std::abort();
  auto again = lf::ProgressFile::open(path, ADDRESS);
  if (!again) std::abort();
  if (again->data["target"] != ADDRESS) std::abort();
  for (auto target : lf::PROGRESS_TARGETS) {
    const std::string name(target);
    if (lf::sorted_keys(again->data[name]) != lf::sorted_keys(opened->data[name])) std::abort();
  }
  return 0;
}
