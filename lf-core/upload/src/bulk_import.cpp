// The bulk-import step: one POST of a request document, then the files the
// gateway asks for, each streamed from the set and confirmed whole before
// the gateway's answer is awaited.
#include "lf/upload/bulk_import.h"

#include <algorithm>
#include <memory>
#include <set>

#include "lf/base/text.h"
#include "lf/base/unicode.h"
#include "lf/upload/plan.h"

namespace lf {

namespace {

constexpr int ATTEMPTS = 3;

// Hands on exactly `size` bytes of `reader` and, as the last of them is
// read, checks that the reader ends there (which is also when a ZIP entry's
// checksum is confirmed). A short, long or failing reader turns into a read
// error before the final bytes leave, so the gateway never gets a body that
// looks whole; the error is kept so the caller can tell it from a lost
// network.
class CheckedStream final : public ByteStream {
 public:
  CheckedStream(std::unique_ptr<ByteStream> reader, uint64_t size) : reader_(std::move(reader)), size_(size) {}

  Result<size_t> read(char* buffer, size_t length) override {
    if (failure_) return *failure_;
    uint64_t left = size_ - delivered_;
    if (left == 0) {
      if (auto ended = confirm_end(); !ended) return std::move(ended).error();
      return size_t{0};
    }
    auto n = reader_->read(buffer, static_cast<size_t>(std::min<uint64_t>(length, left)));
    if (!n) return remember(n.error());
    if (*n == 0) return remember(Error(ErrorKind::UnexpectedEof, "the file ended before its announced size"));
    delivered_ += *n;
    if (delivered_ == size_) {
      if (auto ended = confirm_end(); !ended) return std::move(ended).error();
    }
    return *n;
  }

  const std::optional<Error>& failure() const { return failure_; }

  // Whether the reader ends after the announced bytes; checked once, by the
  // read that delivers the last of them (or by the caller when there are
  // none, since a body of no bytes may never be read).
  Status confirm_end() {
    if (confirmed_) return {};
    confirmed_ = true;
    char probe = 0;
    auto n = reader_->read(&probe, 1);
    if (!n) return remember(n.error());
    if (*n != 0) return remember(Error(ErrorKind::InvalidData, "the file is longer than its announced size"));
    return {};
  }

 private:
  Error remember(Error error) {
    failure_ = error;
    return error;
  }

  std::unique_ptr<ByteStream> reader_;
  uint64_t size_;
  uint64_t delivered_ = 0;
  bool confirmed_ = false;
  std::optional<Error> failure_;
};

// How sending one file ended.
struct FileAnswer {
  Json answer;
};
struct FileFailed {
  std::string sentence;
};
using SendOutcome = std::variant<FileAnswer, FileFailed, RunEnded>;

std::string read_error(const Error& error) { return fill("the file could not be read ({})", error.message()); }

SendOutcome send_file(UploadRun& run, const std::string& path, const std::string& upload_path, uint64_t size) {
  for (int attempt = 1;; ++attempt) {
    auto opened = run.set.source.open(path);
    if (!opened) return FileFailed{read_error(opened.error())};
    run.reporter.bytes_sent(path, 0, size);
    auto checked = std::make_unique<CheckedStream>(std::move(opened->stream), opened->size);
    CheckedStream* check = checked.get();
    if (opened->size == 0) {
      if (auto ended = check->confirm_end(); !ended) return FileFailed{read_error(ended.error())};
    }
    CountingBody body(std::move(checked), [&run, &path, size](uint64_t total) {
      run.reporter.bytes_sent(path, total, size);
    });
    auto put = run.client.upload(upload_path, body, opened->size);
    if (check->failure()) return FileFailed{read_error(*check->failure())};
    if (!put) {
      if (attempt == ATTEMPTS) return RunEnded{UploadError::api(std::move(put).error())};
      run.wait(std::chrono::milliseconds(2000 * attempt));
      continue;
    }
    auto answer = read_answer(run.client.key(), put->status, put->body, {200, 201});
    if (!answer) {
      if (answer.error().kind() == ApiErrorKind::Http) return FileFailed{answer.error().message()};
      return RunEnded{UploadError::api(std::move(answer).error())};
    }
    auto object = expect_object(answer->body);
    if (!object) return RunEnded{UploadError::api(std::move(object).error())};
    return FileAnswer{std::move(*object)};
  }
}

// The file's own "status" and "reason" when the answer has a "file" object
// with a status; the answer's otherwise.
std::pair<std::string, std::string> file_verdict(const Json& answer) {
  auto file = answer.find("file");
  if (file != answer.end() && file->is_object() && file->contains("status")) {
    std::string reason = file->contains("reason") ? text_of(*file, "reason") : text_of(answer, "reason");
    return {text_of(*file, "status"), reason};
  }
  return {text_of(answer, "status"), text_of(answer, "reason")};
}

std::string template_part(const Json& entry, const char* key) {
  auto it = entry.find(key);
  if (it == entry.end()) return "None";
  return it->is_string() ? it->get<std::string>() : to_compact(*it);
}

bool is_gateway_store_path(std::string_view path) {
  if (char_count(path) < 8 || path.rfind("/stores/", 0) != 0) return false;
  for (auto bad : {"..", "?", "#", "//"}) {
    if (path.find(bad) != std::string_view::npos) return false;
  }
  return true;
}

}  // namespace

BulkOutcome bulk_import(UploadRun& run, const Json& body, std::string_view store_id) {
  auto posted = run.client.request("POST", "/stores/" + path_segment(store_id) + "/bulk-imports", body, {200, 201, 422});
  if (!posted) {
    if (posted.error().kind() == ApiErrorKind::Http) return RequestFailed{posted.error().message()};
    return RunEnded{UploadError::api(std::move(posted).error())};
  }
  auto object = expect_object(posted->body);
  if (!object) return RunEnded{UploadError::api(std::move(object).error())};
  Json answer = std::move(*object);
  run.note_ignored_reviews(answer);
  if (is_text(answer, "status", "rejected")) return Answered{std::move(answer)};

  std::vector<std::string> listed = referenced_files(body);
  std::set<std::string> referenced(listed.begin(), listed.end());
  Json failures = Json::object();
  Json files = answer.contains("files") && answer["files"].is_array() ? answer["files"] : Json::array();

  for (const Json& entry : files) {
    if (!entry.is_object()) continue;
    std::string path = text_of(entry, "path");
    if (is_text(entry, "status", "received")) {
      run.reporter.file_done(path, FileOutcome::AlreadyReceived, std::nullopt);
      continue;
    }
    std::string source_id = text_of(entry, "source_id");
    auto role_it = entry.find("role");
    std::string role = role_it != entry.end() && role_it->is_string() ? role_it->get<std::string>() : "file";
    auto fail_file = [&](const std::string& sentence) {
      if (!failures.contains(source_id)) failures[source_id] = Json::array();
      failures[source_id].push_back(fill("[{}] {}: {}", role, path, sentence));
      run.reporter.log_line(fill("FAIL file {} for {}: {}", path, source_id, sentence));
      run.reporter.file_done(path, FileOutcome::Failed, sentence);
    };

    if (referenced.count(path) == 0) {
      fail_file("the server asked for a file this step does not name");
      continue;
    }
    if (!run.set.source.has_file(path)) {
      fail_file("the file is not in the set folder");
      continue;
    }
    auto upload_it = entry.find("upload_path");
    std::string upload_path = upload_it != entry.end() && upload_it->is_string()
                                  ? upload_it->get<std::string>()
                                  : fill("/stores/{}/bulk-imports/{}/files/{}", template_part(entry, "store_id"),
                                         template_part(entry, "import_id"), template_part(entry, "item"));
    if (run.reporter.should_stop()) return RunEnded{UploadError::paused()};
    run.reporter.file_done(path, FileOutcome::Started, std::nullopt);
    uint64_t size = run.set.source.file_size(path).value_or(0);
    if (!is_gateway_store_path(upload_path)) {
      return RunEnded{UploadError::api(ApiError::unreadable("a file upload path that is not a gateway store path"))};
    }

    SendOutcome sent = send_file(run, path, upload_path, size);
    if (auto* ended = std::get_if<RunEnded>(&sent)) return std::move(*ended);
    if (auto* failed = std::get_if<FileFailed>(&sent)) {
      fail_file(failed->sentence);
      continue;
    }
    auto [status, reason] = file_verdict(std::get<FileAnswer>(sent).answer);
    if (status == "received") {
      run.reporter.log_line(fill("uploaded {} ({} bytes)", path, size));
      run.reporter.file_done(path, FileOutcome::Sent, std::nullopt);
    } else {
      fail_file(reason.empty() ? fill("file status {}", status) : reason);
    }
  }
  answer["slot_failures"] = std::move(failures);
  return Answered{std::move(answer)};
}

}  // namespace lf
