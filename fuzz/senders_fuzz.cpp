// The gateway's answers as the senders and the bulk import read them: a set
// holding every kind of item is uploaded to a server on 127.0.0.1 that
// answers each call with the next answer of the input (a status line, then
// the body; the answers are the pieces between "=====" lines) and with 500
// once they run out; the store and review lists and the agreement record
// follow. No answer may crash the run, have it send a file to a path
// outside the store space, or bring the API key into anything it reports,
// keeps or records.
#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fuzz_support.h"
#include "lf/base/safe_file.h"
#include "lf/gateway/client.h"
#include "lf/jobs/agreement.h"
#include "lf/sets/loader.h"
#include "lf/upload/state.h"
#include "lf/upload/uploader.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* KEY = "K3Y-fuzz-9d2";

// A store with a page and a banner, two products (one with a sold file,
// previews and standards), a bundle of both, reviews and questions.
constexpr std::string_view SET = R"({"format_version": 1,
 "stores": [{"store_key": "s", "store_name": "Shop", "tagline": "Weekly packs", "banner_path": "images/banner.png"}],
 "resources": [
  {"source_id": "r1", "name_values": [{"name": "source", "value": "tpt"}], "title": "One", "description": "<p>1</p>",
   "price_cents": 300, "subject": "Math", "cover_path": "images/c1.png", "file_path": "files/pack.pdf",
   "previews": ["images/p1.png"], "standards": ["CCSS;1.A", "CCSS;2.B"], "store_key": "s"},
  {"source_id": "r2", "name_values": [{"name": "source", "value": "tpt"}], "title": "Two", "description": "<p>2</p>",
   "price_cents": 0, "subject": "Art", "cover_path": "images/c2.png"}],
 "bundles": [
  {"source_id": "b1", "name_values": [{"name": "source", "value": "tpt"}], "title": "Both", "description": "<p>b</p>",
   "price_cents": 500, "subject": "Math", "cover_path": "images/c1.png",
   "bundle_items": [{"source": "tpt", "source_id": "r1"}, {"source": "tpt", "source_id": "r2"}]}],
 "reviews": [
  {"source_id": "r1", "rating": 5, "body": "Great", "review_source_id": "rv1"},
  {"source_id": "b1", "rating": 4, "body": "Good"}],
 "q-and-a": [
  {"source_id": "r1", "question": "Key?", "response": "<p>Yes</p>"},
  {"source_id": "r1", "question": "Colour?", "response": "<p>No</p>"},
  {"source_id": "b1", "question": "Both?", "response": "<p>Yes</p>"}]})";

// The set's folder, written once.
const fs::path& set_folder() {
  static const fs::path folder = [] {
    const fs::path made = lf::fuzz::work_folder("lf-senders-fuzz-XXXXXX");
    fs::create_directories(made / "images");
    fs::create_directories(made / "files");
    if (!lf::write_file(made / "import.json", SET)) abort();
    for (const char* name : {"images/banner.png", "images/c1.png", "images/c2.png", "images/p1.png"}) {
      if (!lf::write_file(made / name, "\x89PNG picture")) abort();
    }
    if (!lf::write_file(made / "files/pack.pdf", "%PDF the sold file")) abort();
    return made;
  }();
  return folder;
}

// Answers every call with the next scripted answer.
class Server {
 public:
  Server() {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); };
    const char* any = "[\\s\\S]*";
    server_.Get(any, handler);
    server_.Post(any, handler);
    server_.Put(any, handler);
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) abort();
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::microseconds(50));
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  void load(std::vector<std::string_view> answers) {
    std::lock_guard lock(mutex_);
    answers_.assign(answers.begin(), answers.end());
  }

 private:
  void answer(const httplib::Request& req, httplib::Response& res) {
    // The client never sends a file outside the store space.
    if (req.method == "PUT" && (req.target.rfind("/stores/", 0) != 0 || req.target.find("..") != std::string::npos)) {
      abort();
    }
    std::string next;
    {
      std::lock_guard lock(mutex_);
      if (answers_.empty()) {
        res.status = 500;
        return;
      }
      next = std::move(answers_.front());
      answers_.pop_front();
    }
    size_t line = next.find('\n');
    int status = std::atoi(next.substr(0, line).c_str());
    // No informational or out-of-range status: the client would wait for
    // a final one.
    res.status = status >= 200 && status <= 599 ? status : 200;
    res.set_content(line == std::string::npos ? std::string() : next.substr(line + 1), "application/json");
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::deque<std::string> answers_;
};

Server& server() {
  static Server* running = new Server();  // serves until the process ends
  return *running;
}

// Everything the run reports, kept for the search for the key.
class KeepingReporter final : public lf::UploadReporter {
 public:
  void log_line(const std::string& line) override { texts.push_back(line); }
  void file_done(const std::string& path, lf::FileOutcome, const std::optional<std::string>& note) override {
    texts.push_back(path);
    if (note) texts.push_back(*note);
  }
  void bytes_sent(const std::string& path, uint64_t sent, uint64_t size) override {
    if (sent > size) abort();
    texts.push_back(path);
  }
  bool should_stop() override { return false; }

  std::vector<std::string> texts;
};

void never_the_key(const std::string& text) {
  if (text.find(KEY) != std::string::npos) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const lf::LoadedSet loaded = lf::load_set(set_folder(), {});
  std::vector<std::string_view> answers = lf::fuzz::pieces(std::string_view(reinterpret_cast<const char*>(data), size));
  if (answers.size() > 64) answers.resize(64);
  server().load(answers);

  lf::ClientTimeouts timeouts{std::chrono::milliseconds(5'000), std::chrono::milliseconds(5'000),
                              std::chrono::milliseconds(10'000)};
  lf::ApiClient client(server().url(), KEY, timeouts);
  KeepingReporter reporter;
  lf::UploadRun run(loaded.set, client, lf::ProgressFile::in_memory(client.base()), reporter);
  run.wait = [](std::chrono::milliseconds) {};
  lf::UploadStatus uploaded = lf::upload_set(run);

  if (!uploaded) never_the_key(uploaded.error().message());
  for (const auto& text : reporter.texts) never_the_key(text);
  for (const auto& line : run.failures) never_the_key(line);
  for (const auto& note : run.notes) never_the_key(note);
  for (const auto& [reason, count] : run.ignored_reviews) never_the_key(reason);
  never_the_key(lf::to_compact(run.progress.data));

  // What is left of the answers goes to the lists and the agreement record.
  if (auto stores = lf::list_stores(client); !stores) never_the_key(stores.error().message());
  if (auto reviews = lf::list_reviews(client, "res-1"); !reviews) never_the_key(reviews.error().message());
  if (auto recorded = lf::record_agreement(client, std::nullopt, "sha256:0"); !recorded) {
    never_the_key(recorded.error().message());
  }
  return 0;
}
