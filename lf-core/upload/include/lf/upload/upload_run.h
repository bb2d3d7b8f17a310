// One upload pass over one import set: the run's state (`UploadRun`) and the
// interface it reports through (`UploadReporter`). A run is used by one
// thread at a time; the client and reporter it borrows must outlive it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lf/base/json.h"
#include "lf/gateway/client.h"
#include "lf/sets/import_set.h"
#include "lf/upload/state.h"

namespace lf {

enum class FileOutcome : uint8_t {
  Started = 0,          // about to be sent
  Sent = 1,             // the upload was accepted
  AlreadyReceived = 2,  // the marketplace already holds it; not sent
  Failed = 3,           // the note holds the error text
};

class UploadReporter {
 public:
  virtual ~UploadReporter() = default;
  virtual void log_line(const std::string& line) = 0;
  virtual void file_done(const std::string& path, FileOutcome outcome, const std::optional<std::string>& note) = 0;
  virtual void bytes_sent(const std::string& path, uint64_t sent, uint64_t size) = 0;
  // Asked at the pass's checkpoints; true ends the pass as Paused.
  virtual bool should_stop() = 0;
};

struct Tally {
  uint64_t created = 0;
  uint64_t skipped = 0;
  uint64_t failed = 0;
  friend bool operator==(const Tally&, const Tally&) = default;
};

struct UploadRun {
  // Owns the set and the progress record, borrows the rest.
  UploadRun(ImportSet set, const ApiClient& client, ProgressFile progress, UploadReporter& reporter);

  // One more "created", "skipped" or (any other status) failed item.
  void count(std::string_view target, std::string_view status);
  // Counts a failure, logs "FAIL {line}" and keeps the line
  // "{file} row {row} [{field}]: {message}".
  void fail(std::string_view target, std::string_view file, uint64_t row, std::string_view field,
            std::string_view message);
  // Adds an answer's "reviews_ignored" count under its reason.
  void note_ignored_reviews(const Json& answer);

  ImportSet set;
  ProgressFile progress;
  std::vector<std::string> failures;
  std::vector<std::string> notes;
  const ApiClient& client;
  UploadReporter& reporter;
  // Whether an item key was uploaded outside this run (an earlier part).
  std::function<bool(const std::string& item_key)> already_done;
  std::map<std::string, Tally> tallies;
  std::map<std::string, uint64_t> ignored_reviews;
  bool reviews_allowed = true;
  // How the pass waits before another attempt at a file; tests make it
  // return at once.
  std::function<void(std::chrono::milliseconds)> wait;
};

}  // namespace lf
