// Scaffolding shared by the fuzz targets that read folders and ZIP parts: a
// scratch folder of their own, a folder laid out from an input, and a wait
// for the ZIP reader threads of one input to end before the next begins.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace lf::fuzz {

// A folder under the temporary folder, made once per process.
inline const std::filesystem::path& work_folder(const char* name_pattern) {
  static const std::filesystem::path folder = [name_pattern] {
    std::string pattern = (std::filesystem::temp_directory_path() / name_pattern).string();
    if (::mkdtemp(pattern.data()) == nullptr) abort();
    return std::filesystem::path(pattern);
  }();
  return folder;
}

inline size_t thread_count() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// Every stream of an input has been drained or dropped, so its reader thread
// ends by itself; waiting for that keeps inputs apart (and the leak checker
// from taking a running thread's buffers for leaks). A thread that never
// ends is a finding.
inline void wait_for_readers(size_t baseline) {
  for (int waited = 0; thread_count() > baseline; ++waited) {
    if (waited > 200'000) abort();
    ::usleep(50);
  }
}

// A fresh folder for one input under the target's work folder, removed with
// what the input made once its ZIP reader threads have ended.
class InputFolder {
 public:
  explicit InputFolder(const char* name_pattern)
      : baseline_(baseline()), path_(work_folder(name_pattern) / ("input-" + std::to_string(counter()++))) {
    std::filesystem::create_directories(path_);
  }
  ~InputFolder() {
    wait_for_readers(baseline_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  InputFolder(const InputFolder&) = delete;
  InputFolder& operator=(const InputFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  // The process's threads before any input: the fuzzer's own.
  static size_t baseline() {
    static const size_t count = thread_count();
    return count;
  }
  static uint64_t& counter() {
    static uint64_t count = 0;
    return count;
  }

  size_t baseline_;
  std::filesystem::path path_;
};

// The pieces of `input` between the lines "=====".
inline std::vector<std::string_view> pieces(std::string_view input) {
  constexpr std::string_view SEPARATOR = "\n=====\n";
  std::vector<std::string_view> out;
  for (;;) {
    size_t at = input.find(SEPARATOR);
    out.push_back(input.substr(0, at));
    if (at == std::string_view::npos) return out;
    input.remove_prefix(at + SEPARATOR.size());
  }
}

// A name relative to the folder: no empty, "." or ".." piece, not absolute.
inline bool is_inner_name(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.back() == '/' || name.find('\0') != std::string_view::npos) {
    return false;
  }
  for (size_t start = 0; start <= name.size();) {
    size_t end = std::min(name.find('/', start), name.size());
    std::string_view piece = name.substr(start, end - start);
    if (piece.empty() || piece == "." || piece == "..") return false;
    start = end + 1;
  }
  return true;
}

// Lays out under `root` the entries an input describes, one per piece, each
// a header line and its content:
//   file NAME      a file holding the content (a ZIP part's bytes, say)
//   dir NAME       a folder
//   link NAME      a symbolic link to the content: a relative name, or
//                  "@/" and a name under `root` (never out of `root`)
// Folders on the way are made; other pieces, unsafe names and entries past
// the sixteenth are passed over.
inline void lay_out(const std::filesystem::path& root, std::string_view input) {
  namespace fs = std::filesystem;
  size_t made = 0;
  for (std::string_view piece : pieces(input)) {
    if (made == 16) return;
    size_t line_end = piece.find('\n');
    std::string_view header = piece.substr(0, line_end);
    std::string_view content = line_end == std::string_view::npos ? std::string_view() : piece.substr(line_end + 1);
    size_t space = header.find(' ');
    if (space == std::string_view::npos) continue;
    std::string_view kind = header.substr(0, space);
    std::string_view name = header.substr(space + 1);
    if (!is_inner_name(name) || (kind != "file" && kind != "dir" && kind != "link")) continue;
    const fs::path path = root / std::string(name);
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (kind == "dir") {
      fs::create_directories(path, ec);
    } else if (kind == "link") {
      if (content.starts_with("@/")) {
        content.remove_prefix(2);
        if (!content.empty() && !is_inner_name(content)) continue;
        fs::create_symlink(root / std::string(content), path, ec);
      } else if (is_inner_name(content)) {
        fs::create_symlink(std::string(content), path, ec);
      } else {
        continue;
      }
    } else {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    ++made;
  }
}

}  // namespace lf::fuzz
