// Writing files so that a reader never sees half of one: the new content goes
// to a temporary file in the same folder (prefix + six random letters or
// digits, created exclusively), is flushed to disk and then renamed over the
// target. On any failure the temporary file is removed and the old target
// stays as it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "lf/base/result.h"

namespace lf {

// Six characters drawn from A-Z, a-z and 0-9 by the system's random source.
std::string random_name_part();

// How far a failed replace_file got: the temporary file it made or tried
// to make, and whether the failure came before the move over the target.
struct ReplaceTrace {
  std::filesystem::path temp_file;
  bool before_move = false;
};

// Replaces `target` with `contents`; `temp_prefix` begins the temporary
// file's name (for example ".lfbulk-state-"). On failure, `trace` (when
// given) says where it stopped.
Status replace_file(const std::filesystem::path& target, std::string_view contents,
                    std::string_view temp_prefix, ReplaceTrace* trace = nullptr);

// Writes `contents` to `path` directly (created or truncated).
Status write_file(const std::filesystem::path& path, std::string_view contents);

// What read_file accepts. `plain_only` refuses anything but a plain file
// (links followed): a pipe or a device under a file's name would block the
// reader or never end. `max_bytes` (when not 0) refuses a larger file unread,
// or as soon as it grows past the limit while being read.
struct ReadLimits {
  bool plain_only = false;
  uint64_t max_bytes = 0;
};

// The whole file at `path`.
Result<std::string> read_file(const std::filesystem::path& path, ReadLimits limits = {});

// The error read_file gives for a file over `max_bytes`, for readers of
// files that are not on disk (a ZIP entry, say) to refuse in the same words.
Error file_too_large(uint64_t max_bytes);

}  // namespace lf
