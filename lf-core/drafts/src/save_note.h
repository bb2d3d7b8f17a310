// What the last draft save that landed in a set folder leaves in the
// folder's lock file: when it began (the boot and the monotonic clock) and
// which file it wrote (device, inode, size and change time). Saves that
// overlap get the lock in no set order, so a save that began before the
// one that landed last leaves that newer draft alone; and a draft file that
// is still the one the last save wrote is known to load, without reading it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace lf {

struct SaveNote {
  std::string boot;  // empty when the system does not say
  int64_t began = 0;  // nanoseconds on the monotonic clock
  std::string file;   // the written file's identity; empty when unknown
};

// The note of a save beginning now, with no file yet.
SaveNote note_of_new_save();

// The identity of the file at `path` (not followed when a link); empty
// when it cannot be read.
std::string file_identity(const std::filesystem::path& path);

std::string note_text(const SaveNote& note);

// The note in `text`; an empty note for text that is none.
SaveNote read_note(std::string_view text);

// True when `landed` is a save of this boot that began after `ours`.
bool began_later(const SaveNote& landed, const SaveNote& ours);

}  // namespace lf
