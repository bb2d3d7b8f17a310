// The written record of an upload: the progress file of one set or export
// part (every item the marketplace has taken, with its ids) and the parts
// file of a multi-part export (which parts are complete). Both belong to one
// gateway address and are only ever replaced whole, so a reader sees the old
// record or the new one, never half of one.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "lf/base/json.h"
#include "lf/base/result.h"

namespace lf {

// The failure of reading or saving one of these files: an Error whose
// message is the finished sentence shown to the user.
using StateError = Error;

// The six upload targets, in the order a fresh record lists them.
inline constexpr std::string_view PROGRESS_TARGETS[] = {"stores",  "store pages", "resources",
                                                        "reviews", "bundles",     "q-and-a"};

struct ProgressFile {
  // The record at `path` for the gateway `address`; a fresh record when no
  // file is there. Opening writes nothing.
  static Result<ProgressFile> open(std::filesystem::path path, std::string_view address);

  // A fresh record that is never read from or written to disk: a dry run's.
  static ProgressFile in_memory(std::string_view address);

  // True when the entry under (target, key) is an object whose "status" is
  // "done" or "already-present".
  bool is_done(std::string_view target, std::string_view key) const;

  // Puts `entry` under (target, key), keeping an existing key in its place,
  // and saves the whole record. A target that is not an object drops the
  // entry but the record is saved all the same.
  Status record(std::string_view target, std::string_view key, Json entry);

  std::filesystem::path path;  // empty for an in-memory record
  Json data = Json::object();
};

struct PartsState {
  std::filesystem::path path;
  Json data = Json::object();  // "target" and "parts" (part name -> entry)
};

// The parts file at `path` for `address` (exactly that address).
Result<PartsState> read_parts_state(const std::filesystem::path& path, std::string_view address);

// True when the part's entry is an object whose "status" is "done".
bool part_done(const PartsState& state, std::string_view name);

// Writes `value` with keys sorted at every depth, indented by two spaces,
// through a flushed temporary ".lfbulk-state-XXXXXX" file renamed over
// `path`. On failure the old file stays and no temporary file is left.
Status save_progress(const std::filesystem::path& path, const Json& value);

}  // namespace lf
