// One upload pass over one import set: the run's state (`UploadRun`), the
// interface it reports through (`UploadReporter`), the bulk-import step that
// sends one request and streams the files the gateway asks for, and
// `upload_set`, which sends a whole set in its fixed order and records every
// item that got through so a later pass sends only what is missing.
// A run is used by one thread at a time; the client and reporter it borrows
// must outlive it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lf/api_error.h"
#include "lf/client.h"
#include "lf/import_set.h"
#include "lf/json.h"
#include "lf/state.h"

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
  // UploadRun::new: owns the set and the progress record, borrows the rest.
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

// The result of one bulk import.
struct Answered {
  Json answer;
};
struct RequestFailed {
  std::string sentence;
};
struct RunEnded {
  UploadError error;
};
using BulkOutcome = std::variant<Answered, RequestFailed, RunEnded>;

// POSTs `body` to the store's bulk imports, then sends each file the answer
// asks for that the body names and the set holds. The answer comes back
// with "slot_failures" replaced by the files that failed, per source id.
BulkOutcome bulk_import(UploadRun& run, const Json& body, std::string_view store_id);

// The whole set: digests, stores, store pages, resources, their reviews and
// questions, bundles, their reviews and questions. Items that fail become
// the run's failures; only a stop request, a gateway failure that is not an
// HTTP error answer, or a progress record that cannot be saved end it early.
UploadStatus upload_set(UploadRun& run);

// The senders upload_set drives, one concern each.
using StoreIds = std::map<std::string, std::string>;
UploadStatus upload_listings(UploadRun& run, std::string_view section, size_t position, const StoreIds& store_ids);
UploadStatus upload_reviews(UploadRun& run, std::string_view pass);
UploadStatus upload_questions(UploadRun& run, std::string_view pass);

// The progress entry of an item known only by its source id.
std::optional<Json> item_entry(const ProgressFile& progress, std::string_view target, std::string_view source_id);

// "{source_id}#" and the first 32 hex digits of the SHA-256 of the trimmed
// question.
std::string question_key(std::string_view source_id, std::string_view question);

}  // namespace lf
