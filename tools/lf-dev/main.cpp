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
//   lf-dev save DRAFT.json [--data DIR]
//   lf-dev build DRAFT.json [--data DIR]
//                        runs the draft save or build command on the draft
//                        in the file (a draft as the page sends it) and
//                        prints its answer: the needs, or the check report
//   lf-dev picture ROOT PATH
//                        prints the data URL the picture command answers
//   lf-dev shopify-reviews FILE DRAFT.json [--data DIR]
//                        reads a reviews export into the draft and saves it
//                        in its set folder, as the reviews command does, and
//                        prints the answer
//   lf-dev shopify-read FILES [--store NAME] [--data DIR]
//                        reads the Shopify store signed in on this computer
//                        into its saved draft, matched to the files under
//                        FILES, as the store read command does, and prints
//                        the answer (progress events go nowhere)
//   lf-dev etsy-csv FILE FOLDER [--store NAME] [--data DIR]
//                        reads an Etsy listings file against the folder of
//                        one's files, as the listings-file command does,
//                        printing each event it sends as a line "event NAME
//                        PAYLOAD" on stderr as it goes and the answer on
//                        stdout
// A folder that cannot be opened prints its sentence on stderr (exit 2);
// a scan, save, build, picture, reviews, store read or listings-file read that fails prints its
// sentence on stderr (exit 1).
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "data_folder.h"
#include "dev_app.h"
#include "draft_commands.h"
#include "etsy_read_commands.h"
#include "folder_commands.h"
#include "lf/base/safe_file.h"
#include "lf/base/text.h"
#include "lf/base/time_zone.h"
#include "lf/drafts/draft.h"
#include "lf/drafts/set_folders.h"
#include "lf/gateway/client.h"
#include "lf/jobs/folder.h"
#include "lf/jobs/job.h"
#include "lf/jobs/upload_lock.h"
#include "lf/sets/strict_json.h"
#include "lf/upload/state.h"
#include "lf/upload/uploader.h"
#include "picture_command.h"
#include "review_commands.h"
#include "shopify_read.h"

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
  // Held to the end: a second upload of the folder refuses at once.
  auto held = lf::lock_upload(*job);
  if (!held) {
    std::cerr << held.error().message() << "\n";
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

// The first argument and the options after it, each "--name VALUE".
struct CommandLine {
  std::string first;
  std::optional<std::string> store;
  std::optional<std::string> data;
};

// FIRST [--store NAME] [--data DIR] (--store only when `with_store`), or
// none when they do not fit.
std::optional<CommandLine> command_line(const std::vector<std::string>& args, bool with_store) {
  if (args.empty() || args.size() % 2 == 0) return std::nullopt;
  CommandLine out{args[0], std::nullopt, std::nullopt};
  for (size_t i = 1; i < args.size(); i += 2) {
    if (args[i] == "--store" && with_store) {
      out.store = args[i + 1];
    } else if (args[i] == "--data") {
      out.data = args[i + 1];
    } else {
      return std::nullopt;
    }
  }
  return out;
}

lf::Result<std::filesystem::path> data_folder_of(const CommandLine& line) {
  if (line.data) return std::filesystem::path(*line.data);
  return lf::app::app_data_folder_path();
}

// Prints a command's answer on stdout, or its failure on stderr.
int print_answer(const lf::Result<lf::Json>& answer) {
  if (!answer) {
    std::cerr << answer.error().message() << "\n";
    return FAILED;
  }
  std::cout << lf::to_compact(*answer) << "\n";
  return 0;
}

// The scan command's own body, with the options in place of what the page
// and the shell would give it.
int scan(const CommandLine& line) {
  return print_answer(lf::app::scan_folder(data_folder_of(line), line.first, line.store));
}

// The store read command's own body, with the options in place of what
// the page and the shell would give it.
int shopify_read(const CommandLine& line) {
  auto app = std::make_shared<lf::dev::DevApp>(data_folder_of(line));
  return print_answer(lf::app::shopify_read(*app, line.first, line.store));
}

// The draft in the file, read as the command reads its argument.
lf::Result<lf::FolderDraft> draft_in(const std::string& file) {
  auto text = lf::read_file(file, lf::ReadLimits{.plain_only = true});
  if (!text) return std::move(text).error();
  auto value = lf::parse_strict_json(*text);
  if (!value) return std::move(value).error();
  return lf::deserialize_folder_draft(*value);
}

// The picture command's answer, the data URL itself rather than as JSON.
int picture(const std::string& root, const std::string& path) {
  auto answer = lf::app::picture(root, path);
  if (!answer) {
    std::cerr << answer.error().message() << "\n";
    return FAILED;
  }
  std::cout << answer->get<std::string>() << "\n";
  return 0;
}

// The save or build command's own body on the draft in the file.
int draft_command(const CommandLine& line, bool build) {
  auto draft = draft_in(line.first);
  if (!draft) {
    std::cerr << draft.error().message() << "\n";
    return FAILED;
  }
  auto app = std::make_shared<lf::dev::DevApp>(data_folder_of(line));
  return print_answer(build ? lf::app::build_folder(*app, *draft) : lf::app::save_folder(*app, *draft));
}

// The reviews command's own body on the draft in the file.
int shopify_reviews(const std::string& file, const CommandLine& line) {
  auto draft = draft_in(line.first);
  if (!draft) {
    std::cerr << draft.error().message() << "\n";
    return FAILED;
  }
  auto app = std::make_shared<lf::dev::DevApp>(data_folder_of(line));
  return print_answer(lf::app::shopify_reviews(*app, std::move(*draft), file));
}

// The listings-file command's own body, its events printed as they are sent.
int etsy_csv(const std::string& file, const CommandLine& line) {
  auto print_event = [](std::string_view event, const lf::Json& payload) {
    std::cerr << "event " << event << " " << lf::to_compact(payload) << std::endl;
  };
  auto app = std::make_shared<lf::dev::DevApp>(data_folder_of(line), print_event);
  return print_answer(lf::app::etsy_read_csv(*app, file, line.first, line.store));
}

}  // namespace

int main(int argc, char** argv) {
  lf::name_local_time_zone();
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "check") return check(args[1]);
  if (args.size() == 2 && args[0] == "upload") return upload(args[1]);
  if (args.size() == 3 && args[0] == "picture") return picture(args[1], args[2]);
  const std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
  if (!args.empty() && args[0] == "scan") {
    if (auto line = command_line(rest, true)) return scan(*line);
  }
  if (!args.empty() && (args[0] == "save" || args[0] == "build")) {
    if (auto line = command_line(rest, false)) return draft_command(*line, args[0] == "build");
  }
  if (!args.empty() && args[0] == "shopify-read") {
    if (auto line = command_line(rest, true)) return shopify_read(*line);
  }
  if (args.size() >= 3 && args[0] == "shopify-reviews") {
    const std::vector<std::string> after_file(args.begin() + 2, args.end());
    if (auto line = command_line(after_file, false)) return shopify_reviews(args[1], *line);
  }
  if (args.size() >= 3 && args[0] == "etsy-csv") {
    const std::vector<std::string> after_file(args.begin() + 2, args.end());
    if (auto line = command_line(after_file, true)) return etsy_csv(args[1], *line);
  }
  std::cerr << "usage: lf-dev check PATH | lf-dev upload PATH | lf-dev scan PATH [--store NAME] [--data DIR]\n"
               "     | lf-dev save DRAFT.json [--data DIR] | lf-dev build DRAFT.json [--data DIR]\n"
               "     | lf-dev picture ROOT PATH | lf-dev shopify-reviews FILE DRAFT.json [--data DIR]\n"
               "     | lf-dev shopify-read FILES [--store NAME] [--data DIR]\n"

               "     | lf-dev etsy-csv FILE FOLDER [--store NAME] [--data DIR]\n";
  return REFUSED;
}
