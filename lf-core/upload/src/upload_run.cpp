/*
 * Holds the shared state of one upload and keeps its books. The senders report each outcome
 * through count or fail, which update one tally per target, and fail also logs a line and keeps it
 * in the failure list. Reviews that the server set aside are summed by reason.
 */
#include "lf/upload/upload_run.h"

#include <cstdint>
#include <thread>

#include "lf/base/text.h"

namespace lf {

UploadRun::UploadRun(ImportSet set_in, const ApiClient& client_in, ProgressFile progress_in,
                     UploadReporter& reporter_in)
    : set(std::move(set_in)),
      progress(std::move(progress_in)),
      notes(set.notes),
      client(client_in),
      reporter(reporter_in),
      already_done([](const std::string&) { return false; }),
      wait([](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }) {
  // Targets without any rows thus still show a tally of zeros.
  for (auto target : PROGRESS_TARGETS) tallies[std::string(target)] = Tally{};
}

// Any status other than "created" and "skipped" counts as failed, a misspelt one included.
void UploadRun::count(std::string_view target, std::string_view status) {
  Tally& tally = tallies[std::string(target)];
  if (status == "created") {
    ++tally.created;
  } else if (status == "skipped") {
    ++tally.skipped;
  } else {
    ++tally.failed;
  }
}

void UploadRun::fail(std::string_view target, std::string_view file, uint64_t row, std::string_view field,
                     std::string_view message) {
  count(target, "failed");
  std::string line = fill("{} row {} [{}]: {}", file, row, field, message);
  reporter.log_line("FAIL " + line);
  failures.push_back(std::move(line));
}

void UploadRun::note_ignored_reviews(const Json& answer) {
  if (!answer.is_object()) return;
  auto ignored = answer.find("reviews_ignored");
  if (ignored == answer.end() || !ignored->is_object()) return;
  auto count_it = ignored->find("count");
  if (count_it == ignored->end() || !count_it->is_number_integer()) return;
  int64_t count_value = 0;
  if (count_it->is_number_unsigned()) {
    uint64_t raw = count_it->get<uint64_t>();
    // A larger number would not fit the signed type, so it is left out of the sum.
    if (raw > static_cast<uint64_t>(INT64_MAX)) return;
    count_value = static_cast<int64_t>(raw);
  } else {
    count_value = count_it->get<int64_t>();
  }
  if (count_value <= 0) return;
  auto reason = ignored->find("reason");
  std::string key = reason != ignored->end() && reason->is_string() ? reason->get<std::string>() : "unknown";
  // Counts add up over answers: 2 and then 3 for one reason give 5.
  ignored_reviews[key] += static_cast<uint64_t>(count_value);
}

}  // namespace lf
