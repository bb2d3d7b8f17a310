/*
 * Builds real file system entries below root_, a folder inside the temporary folder that dir_ owns
 * and removes. Because dir_ is declared before root_, the temporary folder exists when the root
 * path is formed.
 */
#include "folder_tree.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <stdexcept>

namespace lf::test {

namespace fs = std::filesystem;

FolderTree::FolderTree(std::string_view root_name) : root_(dir_.path() / root_name) { fs::create_directories(root_); }

fs::path FolderTree::file(std::string_view path, int64_t modified, std::string_view contents) const {
  // TempDir::write joins names to its own folder, so the path is first made relative to that:
  // a/b.txt under Teaching becomes Teaching/a/b.txt.
  const fs::path target = dir_.write((root_ / path).lexically_relative(dir_.path()).string(), contents);
  struct timespec times[2] = {{modified, 0}, {modified, 0}};
  if (::utimensat(AT_FDCWD, target.c_str(), times, 0) != 0) throw std::runtime_error("utimensat failed");
  return target;
}

void FolderTree::files(std::initializer_list<std::string_view> paths, int64_t modified) const {
  for (std::string_view path : paths) file(path, modified);
}

fs::path FolderTree::folder(std::string_view path) const {
  fs::create_directories(root_ / path);
  return root_ / path;
}

void FolderTree::link(std::string_view path, std::string_view target) const {
  const fs::path at = root_ / path;
  fs::create_directories(at.parent_path());
  // The target is stored as given and need not exist, so a dangling link can be made.
  fs::create_symlink(fs::path(target), at);
}

void FolderTree::fifo(std::string_view path) const {
  const fs::path at = root_ / path;
  fs::create_directories(at.parent_path());
  if (::mkfifo(at.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
}

}  // namespace lf::test
