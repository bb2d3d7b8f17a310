// lf-dev: the library's jobs from the command line, for development,
// benchmarks and checks.
//   lf-dev check PATH    prints the check report JSON of a folder, as the
//                        folder check command answers it
//   lf-dev upload PATH   uploads a checked job to LESSONFAIR_GATEWAY_URL with
//                        the key in LF_API_KEY, printing progress lines
//   lf-dev scan PATH [--store NAME] [--data DIR]
//                        reads a folder of one's own files into its saved
//                        draft, as the folder scan command does (with DIR as
//                        the application's data folder, by default the usual
//                        one), and prints the command's answer
// A folder that cannot be opened prints its sentence on stderr (exit 2);
// a scan that fails prints its sentence on stderr (exit 1).
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "data_folder.h"
#include "folder_commands.h"
#include "lf/base/text.h"
#include "lf/base/time_zone.h"
#include "lf/gateway/client.h"
#include "lf/jobs/folder.h"
#include "lf/jobs/job.h"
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

struct ScanArgs {
  std::string path;
  std::optional<std::string> store;
  std::optional<std::string> data;
};

// PATH [--store NAME] [--data DIR], or none when they do not fit.
std::optional<ScanArgs> scan_args(const std::vector<std::string>& args) {
  if (args.empty() || args.size() % 2 == 0) return std::nullopt;
  ScanArgs out{args[0], std::nullopt, std::nullopt};
  for (size_t i = 1; i < args.size(); i += 2) {
    if (args[i] == "--store") {
      out.store = args[i + 1];
    } else if (args[i] == "--data") {
      out.data = args[i + 1];
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// The scan command's own body, with the options in place of what the page
// and the shell would give it.
int scan(const ScanArgs& args) {
  const auto data_folder = args.data ? lf::Result<std::filesystem::path>(std::filesystem::path(*args.data))
                                     : lf::app::app_data_folder_path();
  auto answer = lf::app::scan_folder(data_folder, args.path, args.store);
  if (!answer) {
    std::cerr << answer.error().message() << "\n";
    return FAILED;
  }
  std::cout << lf::to_compact(*answer) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  lf::name_local_time_zone();
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "check") return check(args[1]);
  if (args.size() == 2 && args[0] == "upload") return upload(args[1]);
  if (!args.empty() && args[0] == "scan") {
    if (auto scan_with = scan_args({args.begin() + 1, args.end()})) return scan(*scan_with);
  }
  std::cerr << "usage: lf-dev check PATH | lf-dev upload PATH | lf-dev scan PATH [--store NAME] [--data DIR]\n";
  return REFUSED;
}
