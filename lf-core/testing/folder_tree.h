// A small tree of a teacher's files for the folder scan's tests, built in a
// temporary folder: files with chosen modification times, empty folders,
// links and pipes. Paths are relative to the tree's root, with "/".
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "temp_dir.h"

namespace lf::test {

class FolderTree {
 public:
  // The root is a folder named `root_name` inside a fresh temporary folder.
  explicit FolderTree(std::string_view root_name = "Teaching");

  const std::filesystem::path& root() const { return root_; }
  // The root's path as text, as a command receives it.
  std::string root_text() const { return root_.string(); }
  // The temporary folder around the root, for the tests' other folders.
  const std::filesystem::path& outside() const { return dir_.path(); }

  // A file (its folders made), modified at `modified` Unix seconds.
  std::filesystem::path file(std::string_view path, int64_t modified = 1700000000,
                             std::string_view contents = "x") const;
  // Several files of the same time.
  void files(std::initializer_list<std::string_view> paths, int64_t modified = 1700000000) const;
  std::filesystem::path folder(std::string_view path) const;
  // A link at `path` to `target` (as given: relative to the link's folder, or absolute).
  void link(std::string_view path, std::string_view target) const;
  // A named pipe at `path`.
  void fifo(std::string_view path) const;

 private:
  TempDir dir_;
  std::filesystem::path root_;
};

}  // namespace lf::test
