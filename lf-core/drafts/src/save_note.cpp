/*
 * Makes, writes and reads the one-line note that puts overlapping saves in order. note_text joins
 * the three fields with single spaces and read_note takes them off in the same order, so a field
 * must not hold a space.
 */
#include "save_note.h"

#include <sys/stat.h>
#include <time.h>

#include <charconv>

#include "lf/base/safe_file.h"
#include "lf/base/text.h"
#include "lf/base/unicode.h"

namespace lf {

namespace {

// Read once per process; when it is empty, began_later answers false for our save.
const std::string& boot_id() {
  static const std::string id = [] {
    auto text = read_file("/proc/sys/kernel/random/boot_id");
    return text ? std::string(trim_space(*text)) : std::string();
  }();
  return id;
}

// The next space-separated word of `text`, taken off its front.
std::string_view next_word(std::string_view& text) {
  const size_t space = text.find(' ');
  std::string_view word = text.substr(0, space);
  text.remove_prefix(space == std::string_view::npos ? text.size() : space + 1);
  return word;
}

}  // namespace

SaveNote note_of_new_save() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return SaveNote{boot_id(), static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec, {}};
}

std::string file_identity(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return {};
  // Size and change time are included because a file rewritten in place keeps its device and
  // inode.
  return fill("{}:{}:{}:{}.{}", info.st_dev, info.st_ino, info.st_size, info.st_ctim.tv_sec, info.st_ctim.tv_nsec);
}

std::string note_text(const SaveNote& note) { return fill("{} {} {}", note.boot, note.began, note.file); }

SaveNote read_note(std::string_view text) {
  SaveNote note;
  note.boot = std::string(next_word(text));
  const std::string_view began = next_word(text);
  auto [end, error] = std::from_chars(began.data(), began.data() + began.size(), note.began);
  // The number must fill its whole word, so "12x" gives an empty note. A missing file word is
  // accepted.
  if (note.boot.empty() || error != std::errc() || end != began.data() + began.size()) return SaveNote{};
  note.file = std::string(next_word(text));
  return note;
}

bool began_later(const SaveNote& landed, const SaveNote& ours) {
  // Monotonic times from different boots cannot be compared.
  return !ours.boot.empty() && landed.boot == ours.boot && landed.began > ours.began;
}

}  // namespace lf
