// lf-dev: the library's jobs from the command line, for development,
// benchmarks and checks.
//   lf-dev check PATH    prints the check report JSON of a folder, as the
//                        folder check command answers it
//   lf-dev upload PATH   uploads a checked job to LESSONFAIR_GATEWAY_URL with
//                        the key in LF_API_KEY, printing progress lines
//   lf-dev shopify-reviews FILE DRAFT.json [--data DIR]
//                        reads a reviews export into the draft and saves it
//                        in its set folder under DIR (the application's data
//                        folder without it), printing the answer JSON
// A folder that cannot be opened prints its sentence on stderr (exit 2).
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#if LF_DEV_APP_DATA
#include "data_folder.h"
#endif
#include "lf/base/safe_file.h"
#include "lf/base/text.h"
#include "lf/base/time_zone.h"
#include "lf/drafts/set_folders.h"
#include "lf/gateway/client.h"
#include "lf/jobs/folder.h"
#include "lf/jobs/job.h"
#include "lf/sets/strict_json.h"
#include "lf/shops/shopify_reviews.h"
#include "lf/upload/state.h"
#include "lf/upload/uploader.h"

namespace {

using lf::fill;

constexpr int FAILED = 1;
constexpr int REFUSED = 2;

int check(const std::string& path) {
  if (lf::classify_folder(path) == lf::FolderKind::Nothing) {
    std::cout << lf::report_text(lf::plain_report()) << "\n";
    return 0;
  }
  auto job = lf::open_job(path);
  if (!job) {
    std::cerr << job.error().message() << "\n";
    return REFUSED;
  }
  std::cout << lf::report_text(lf::plan_job(*job)) << "\n";
  return 0;
}

// Progress as lines on stdout, flushed so a watcher sees each at once.
class PrintReporter final : public lf::UploadReporter {
 public:
  void log_line(const std::string& line) override { say(line); }
  void file_done(const std::string& path, lf::FileOutcome outcome, const std::optional<std::string>& note) override {
    static constexpr const char* WORDS[] = {"sending", "sent", "already there", "failed"};
    std::string line = fill("file {}: {}", path, WORDS[static_cast<int>(outcome)]);
    if (note) line += fill(" ({})", *note);
    say(line);
  }
  void bytes_sent(const std::string&, uint64_t, uint64_t) override {}
  bool should_stop() override { return false; }

  static void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
  }
};

std::string tallies_line(const std::string& part, const lf::UploadRun& run) {
  std::string line = part + ":";
  for (const auto& [target, tally] : run.tallies) {
    line += fill(" {} {}/{}/{}", target, tally.created, tally.skipped, tally.failed);
  }
  return line + " (created/skipped/failed)";
}

// Marks a part done in the export's parts record.
lf::Status record_part_done(lf::PartsState& state, const std::string& name) {
  state.data["parts"][name] = lf::Json{{"status", "done"}};
  return lf::save_progress(state.path, state.data);
}

int upload(const std::string& path) {
  auto job = lf::open_job(path);
  if (!job) {
    std::cerr << job.error().message() << "\n";
    return REFUSED;
  }
  lf::CheckReport report = lf::plan_job(*job);
  if (!report.issues.empty() || !report.subjects.empty()) {
    std::cerr << "The job is not ready to upload; its check report:\n" << lf::report_text(report) << "\n";
    return REFUSED;
  }
  const char* key = std::getenv("LF_API_KEY");
  lf::ApiClient client(lf::gateway_url(), key == nullptr ? "" : key);
  auto parts_state = lf::load_parts_state(*job, client.base());
  if (!parts_state) {
    std::cerr << parts_state.error().message() << "\n";
    return FAILED;
  }

  PrintReporter reporter;
  std::vector<lf::ProgressFile> earlier;
  bool all_through = true;
  for (const auto& part : job->parts) {
    if (!part.set) continue;
    auto progress = lf::ProgressFile::open(part.progress_path, client.base());
    if (!progress) {
      std::cerr << progress.error().message() << "\n";
      return FAILED;
    }
    if (*parts_state && lf::part_done(**parts_state, part.name)) {
      PrintReporter::say(fill("{}: uploaded already", part.name));
      earlier.push_back(std::move(*progress));
      continue;
    }
    PrintReporter::say(fill("Uploading {}", part.name));
    lf::UploadRun run(*part.set, client, std::move(*progress), reporter);
    // Bundle items sent with an earlier part count as there.
    run.already_done = [&earlier](const std::string& item_key) {
      for (const auto& record : earlier) {
        if (record.is_done("resources", item_key)) return true;
      }
      return false;
    };
    auto uploaded = lf::upload_set(run);
    for (const auto& failure : run.failures) PrintReporter::say("FAILED " + failure);
    PrintReporter::say(tallies_line(part.name, run));
    if (!uploaded) {
      std::cerr << uploaded.error().message() << "\n";
      return FAILED;
    }
    if (!run.failures.empty()) all_through = false;
    if (*parts_state && run.failures.empty()) {
      auto saved = record_part_done(**parts_state, part.name);
      if (!saved) {
        std::cerr << saved.error().message() << "\n";
        return FAILED;
      }
    }
    earlier.push_back(std::move(run.progress));
  }
  PrintReporter::say(all_through ? "Upload finished." : "Upload finished with failures.");
  return all_through ? 0 : FAILED;
}

// The draft file as the interface would hand it over.
lf::Result<lf::FolderDraft> draft_from_file(const std::string& path) {
  auto text = lf::read_file(path);
  if (!text) return std::move(text).error();
  auto json = lf::parse_strict_json(*text);
  if (!json) return std::move(json).error();
  return lf::deserialize_folder_draft(*json);
}

int shopify_reviews(const std::string& file, const std::string& draft_path, const std::string& data) {
  auto draft = draft_from_file(draft_path);
  if (!draft) {
    std::cerr << draft.error().message() << "\n";
    return FAILED;
  }
  auto set_folder_of = [&data](const lf::FolderDraft& d) -> lf::Result<std::filesystem::path> {
    if (!data.empty()) return lf::set_folder_for(data, d);
#if LF_DEV_APP_DATA
    auto app_data = lf::app::app_data_folder_path();
    if (!app_data) return lf::Error(fill("This computer has no folder for app data: {}", app_data.error().message()));
    return lf::set_folder_for(*app_data, d);
#else
    (void)d;
    return lf::Error("This computer has no folder for app data: this lf-dev is built without the application");
#endif
  };
  auto answer = lf::shopify_reviews(std::move(*draft), file, set_folder_of);
  if (!answer) {
    std::cerr << answer.error().message() << "\n";
    return FAILED;
  }
  std::cout << lf::to_compact(lf::review_import_json(*answer)) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  lf::name_local_time_zone();
  if (argc == 3 && std::string(argv[1]) == "check") return check(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "upload") return upload(argv[2]);
  if ((argc == 4 || (argc == 6 && std::string(argv[4]) == "--data")) && std::string(argv[1]) == "shopify-reviews")
    return shopify_reviews(argv[2], argv[3], argc == 6 ? argv[5] : "");
  std::cerr << "usage: lf-dev check PATH | lf-dev upload PATH | lf-dev shopify-reviews FILE DRAFT.json [--data DIR]\n";
  return REFUSED;
}
