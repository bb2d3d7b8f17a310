// The export road end to end through the lf-dev program and the fake
// gateway: check, answer the subject question, check again, upload every
// part, kill the upload halfway and resume it, and upload again to find
// everything there.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <filesystem>
#include <string>
#include <vector>

#include "export_fixture.h"
#include "fake_gateway/fake_gateway.h"
#include "key_echo.h"
#include "lf/base/json.h"
#include "lf/jobs/subjects.h"
#include "temp_dir.h"

namespace lf {
namespace {

namespace fs = std::filesystem;
using test::Doc;
using test::TempDir;

// The lf-dev program running with its stdout (and with `both`, its stderr
// too) on a pipe.
class LfDev {
 public:
  // Starts the program at once. The child gets exactly the three variables listed and nothing from
  // the test's own environment, so a key or gateway address set on the machine cannot leak in.
  LfDev(const std::vector<std::string>& args, const std::string& gateway, bool both = false) {
    // Everything the child needs is made before the fork: the gateway's
    // threads may hold locks the child would otherwise wait on.
    std::vector<std::string> env_texts = {"LESSONFAIR_GATEWAY_URL=" + gateway, "LF_API_KEY=test-key",
                                          "PATH=/usr/bin:/bin"};
    // These pointers lead into the strings of env_texts, so that vector must not change from here
    // until the child has called execve. Both pointer lists need a null at the end.
    std::vector<char*> env;
    for (auto& text : env_texts) env.push_back(text.data());
    env.push_back(nullptr);
    std::vector<char*> argv = {const_cast<char*>(LF_DEV_PROGRAM)};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    // After a fork in a process with threads, the child may only make simple system calls. If
    // execve fails it leaves with _exit, which skips the test program's exit handlers and does not
    // flush its copied output buffers; 127 is the shell's status for a command that could not be
    // run.
    if (pid_ == 0) {
      ::dup2(fds[1], STDOUT_FILENO);
      // Both streams then share one pipe, so their lines arrive mixed, in the order written.
      if (both) ::dup2(fds[1], STDERR_FILENO);
      ::close(fds[0]);
      ::close(fds[1]);
      ::execve(LF_DEV_PROGRAM, argv.data(), env.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    // The parent's copy of the write end has been closed by now. If it stayed open, reading would
    // never reach the end of the output, even after the child had exited.
    out_ = ::fdopen(fds[0], "r");
  }
  ~LfDev() {
    // A program left running when a test ends early is stopped here. The check matters: the id is
    // -1 once the child has been collected, and a kill sent to -1 would go to every process the
    // user may signal.
    if (pid_ > 0) kill();
    if (out_ != nullptr) std::fclose(out_);
  }

  // The next line of output without its line feed; none at the end.
  std::optional<std::string> line() {
    char* text = nullptr;
    size_t size = 0;
    ssize_t n = ::getline(&text, &size, out_);
    std::optional<std::string> got;
    // Only a line feed that is there is cut off: "ok\n" has n = 3 and gives two characters, while
    // a last line without one stays whole. An empty line gives an empty string, which is different
    // from no line at all.
    if (n >= 0) got = std::string(text, static_cast<size_t>(n) - (n > 0 && text[n - 1] == '\n' ? 1 : 0));
    // getline allocates the buffer itself, and it has to be freed even when nothing was read.
    std::free(text);
    return got;
  }

  // Every remaining line, then the exit status.
  int finish(std::vector<std::string>& lines) {
    while (auto next = line()) lines.push_back(*next);
    // The output is read to its end before this wait. Waiting first could hang for good, since a
    // child that has filled the pipe blocks until someone reads.
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // A child ended by a signal gives -1, which no exit status can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // SIGKILL cannot be caught, so the program gets no chance to save or tidy up, just as in a real
  // crash. The wait afterwards means that it is gone, with its locks and sockets released, before
  // the test goes on.
  void kill() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  // Above zero only while there is a child still to be collected.
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
};

// Runs the program to its end and returns its lines; the exit status comes back through the
// reference.
std::vector<std::string> run(const std::vector<std::string>& args, const std::string& gateway, int& status,
                             bool both = false) {
  LfDev program(args, gateway, both);
  std::vector<std::string> lines;
  status = program.finish(lines);
  return lines;
}

// The whole line must match, not a part of it.
bool has_line(const std::vector<std::string>& lines, const std::string& wanted) {
  return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

// Counts the import requests the gateway has received so far. Tests compare the count before and
// after a run to prove that the run sent no import.
size_t bulk_imports(const fake::FakeGateway& gateway) {
  size_t count = 0;
  for (const auto& request : gateway.requests()) {
    if (request.method == "POST" && request.target.find("/bulk-imports") != std::string::npos) ++count;
  }
  return count;
}

TEST(LfDev, ExportRoadWithKillAndResume) {
  TempDir dir;
  Doc one;
  // The subject "Unknown" is what raises the one question this test answers later; the other rows
  // raise none.
  one.resources.push_back(test::resource_row("r1", "Unknown"));
  one.resources.push_back(test::resource_row("r2"));
  one.reviews.push_back(test::review_row("r1"));
  Doc two;
  two.resources.push_back(test::resource_row("r3"));
  two.resources.push_back(test::resource_row("r4"));
  Doc three;
  three.resources.push_back(test::resource_row("r5"));
  // The bundle's members are spread over all three parts: r1 in the first, r3 in the second and r5
  // in the third.
  three.bundles.push_back(test::bundle_row("b1", {"r1", "r3", "r5"}));
  test::write_zip_part(dir.path() / "shop-part-1.zip", one);
  test::write_zip_part(dir.path() / "shop-part-2.zip", two);
  // The third part is a plain folder and not a zip, so both forms go through the same run.
  test::write_folder_part(dir.path() / "shop-part-3", three);
  fake::FakeGateway gateway;

  int status = -1;
  auto checked = run({"check", dir.path().string()}, gateway.url(), status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(checked.size(), 1u);
  Json report = Json::parse(checked[0]);
  EXPECT_EQ(report["kind"], "parts");
  EXPECT_EQ(report["parts"], 3);
  // Two products in each of the first two parts and one in the third: 2 + 2 + 1 = 5.
  EXPECT_EQ(report["totals"]["products"], 5);
  EXPECT_EQ(report["totals"]["bundles"], 1);
  EXPECT_TRUE(report["issues"].empty()) << report["issues"].dump();
  ASSERT_EQ(report["subjects"].size(), 1u);
  std::string key = report["subjects"][0]["key"];
  // The key joins three pieces with line feeds and ends in the product's id. The answer has to be
  // saved under exactly this text.
  EXPECT_EQ(key, "resources\ntpt\nr1");

  run({"upload", dir.path().string()}, gateway.url(), status);
  EXPECT_EQ(status, 2);  // a question is open
  // The answer is stored in the export folder itself, which is how the separate lf-dev runs that
  // follow can find it.
  ASSERT_TRUE(save_subject_choices(dir.path(), {{key, "Science"}}));
  report = Json::parse(run({"check", dir.path().string()}, gateway.url(), status).at(0));
  EXPECT_TRUE(report["subjects"].empty());
  EXPECT_TRUE(report["issues"].empty()) << report["issues"].dump();

  {
    LfDev first({"upload", dir.path().string()}, gateway.url());
    while (auto line = first.line()) {
      // This line shows that the program has moved on to the second part, so the first is finished
      // and recorded when the kill comes.
      if (*line == "Uploading shop-part-2") break;
    }
    first.kill();
  }

  auto resumed = run({"upload", dir.path().string()}, gateway.url(), status);
  EXPECT_EQ(status, 0) << testing::PrintToString(resumed);
  // The first part is skipped thanks to the record that outlived the kill.
  EXPECT_TRUE(has_line(resumed, "shop-part-1: uploaded already")) << testing::PrintToString(resumed);
  EXPECT_TRUE(has_line(resumed, "Upload finished."));
  Json state = gateway.state();
  std::vector<std::string> ids;
  for (const auto& item : state["items"]) ids.push_back(item["source_id"]);
  // Sorting takes the upload order out of the comparison. The exact list then shows that no item
  // is missing and that the kill left none behind twice.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"b1", "r1", "r2", "r3", "r4", "r5"}));
  for (const auto& item : state["items"]) {
    if (item["source_id"] == "r1") {
      // The gateway received the saved answer in place of the "Unknown" written in the export.
      EXPECT_EQ(item["values"]["subject"], "Science");
    }
  }

  size_t imports = bulk_imports(gateway);
  auto again = run({"upload", dir.path().string()}, gateway.url(), status);
  EXPECT_EQ(status, 0);
  for (const char* part : {"shop-part-1", "shop-part-2", "shop-part-3"}) {
    EXPECT_TRUE(has_line(again, std::string(part) + ": uploaded already")) << testing::PrintToString(again);
  }
  // An equal count proves that the skipped parts sent no import, which the printed lines alone
  // would not.
  EXPECT_EQ(bulk_imports(gateway), imports);

  // Without the parts record every part runs again and finds every item done.
  fs::remove(dir.path() / ".lfbulk-parts-state.json");
  auto skipped = run({"upload", dir.path().string()}, gateway.url(), status);
  EXPECT_EQ(status, 0) << testing::PrintToString(skipped);
  EXPECT_EQ(bulk_imports(gateway), imports);
  for (const auto& line : skipped) {
    // Only the lines that carry the three counts are looked at.
    if (line.find("(created/skipped/failed)") == std::string::npos) continue;
    EXPECT_EQ(line.find(" 1/"), std::string::npos) << line;  // nothing created
  }
}

// Waits until the gateway has had a request whose target begins with
// `start`; false after ten seconds.
bool wait_for_request(const fake::FakeGateway& gateway, const std::string& method, const std::string& start) {
  // Looks every 5 milliseconds, so up to 2000 times. The time spent on the looking itself is not
  // counted.
  for (int waited = 0; waited < 10'000; waited += 5) {
    for (const auto& request : gateway.requests()) {
      if (request.method == method && request.target.rfind(start, 0) == 0) return true;
    }
    ::usleep(5'000);
  }
  return false;
}

// An answer that never comes while the test runs (the gateway's stop cuts it short).
void hold_next(fake::FakeGateway& gateway, const std::string& method, const std::string& path) {
  // The answer is held back for two minutes, far longer than the ten seconds a test waits for the
  // request. The program is therefore sure to be stuck at this point when it is killed or when a
  // second one starts.
  fake::Script held;
  held.method = method;
  held.path = path;
  held.status = 200;
  held.body = "[]";
  held.delay_ms = 120'000;
  gateway.script(held);
}

TEST(LfDev, ASecondUploadOfTheFolderRefusesAtOnceAndSendsNothing) {
  TempDir dir;
  Doc one;
  one.resources.push_back(test::resource_row("r1"));
  test::write_zip_part(dir.path() / "shop-part-1.zip", one);
  fake::FakeGateway gateway;
  // This must be set before the first upload starts, or its request might be answered at once and
  // the upload be over too soon.
  hold_next(gateway, "GET", "/stores");
  LfDev first({"upload", dir.path().string()}, gateway.url());
  // Once this request is seen, the first upload is under way and holds the folder, so the second
  // cannot win the race.
  ASSERT_TRUE(wait_for_request(gateway, "GET", "/stores"));
  size_t requests = gateway.requests().size();

  int status = -1;
  // The refusal goes to stderr, so both streams are read. The exact comparison also shows that
  // nothing else was printed.
  auto refused = run({"upload", dir.path().string()}, gateway.url(), status, /*both=*/true);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(refused, (std::vector<std::string>{
                         "This folder is being uploaded in another window. Wait for that upload to finish."}));
  EXPECT_EQ(gateway.requests().size(), requests);

  // The system lets go of a killed upload's lock.
  first.kill();
  auto resumed = run({"upload", dir.path().string()}, gateway.url(), status);
  EXPECT_EQ(status, 0) << testing::PrintToString(resumed);
  // The killed upload and the resumed one together leave a single store.
  EXPECT_EQ(gateway.state()["stores"].size(), 1u);
}

// Killed after the gateway took a review and before its record was saved,
// the resumed upload sends that review again; the gateway drops it as the
// marketplace does. A review really sent twice would show as a second drop.
TEST(LfDev, AReviewSentAgainAfterAKillIsDroppedNotDoubled) {
  TempDir dir;
  Doc one;
  one.resources.push_back(test::resource_row("r1"));
  one.reviews.push_back(test::review_row("r1"));
  // The second review differs from the first in both id and text, so the gateway has no reason to
  // take it for a repeat.
  Json second = test::review_row("r1", "Used it all term");
  second["review_source_id"] = "rev-2";
  one.reviews.push_back(second);
  test::write_zip_part(dir.path() / "shop-part-1.zip", one);
  fake::FakeGateway gateway;
  // The check of the first review's listing never answers.
  hold_next(gateway, "GET", "/resources/");
  {
    LfDev first({"upload", dir.path().string()}, gateway.url());
    // The program asks for the listing only after the gateway has taken the first review, so a
    // kill now falls between the sending and the saving of its record.
    ASSERT_TRUE(wait_for_request(gateway, "GET", "/resources/"));
    first.kill();
  }
  int status = -1;
  auto resumed = run({"upload", dir.path().string()}, gateway.url(), status);
  EXPECT_EQ(status, 0) << testing::PrintToString(resumed);
  Json state = gateway.state();
  ASSERT_EQ(state["items"].size(), 1u);
  std::vector<std::string> bodies;
  for (const auto& review : state["items"][0]["reviews"]) bodies.push_back(review["body"]);
  EXPECT_EQ(bodies, (std::vector<std::string>{"Great pack", "Used it all term"}));
  // The first review was sent once before the kill and once after it, which makes one drop. The
  // second was sent once and adds none.
  EXPECT_EQ(state["dropped_reviews"], 1);

  // Everything recorded: a further upload sends no review at all.
  size_t imports = bulk_imports(gateway);
  run({"upload", dir.path().string()}, gateway.url(), status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(bulk_imports(gateway), imports);
  // This count is needed beside the imports: a review sent again would be dropped and would not
  // show in the item's list.
  EXPECT_EQ(gateway.state()["dropped_reviews"], 1);
}

// The key searched for is the one the LfDev constructor puts in the child's environment. The
// gateway is scripted to send it back, so the program has to keep it out of its messages and its
// files alike.
TEST(LfDev, TheKeyAGatewayEchoesIsNeverPrintedOrWritten) {
  TempDir dir;
  test::write_key_echo_export(dir.path());
  fake::FakeGateway gateway;
  test::script_key_echoes(gateway, "test-key");
  int status = -1;
  // Error messages are a likely place for the key to appear, so stderr is read as well.
  auto lines = run({"upload", dir.path().string()}, gateway.url(), status, /*both=*/true);
  EXPECT_EQ(status, 1);
  std::vector<std::string> failed;
  for (const auto& line : lines) {
    EXPECT_EQ(line.find("test-key"), std::string::npos) << line;
    // "FAILED " is seven characters long, so the rest of the line is the failure's own text.
    if (line.rfind("FAILED ", 0) == 0) failed.push_back(line.substr(7));
  }
  EXPECT_EQ(failed, test::key_echo_failures()) << testing::PrintToString(lines);
  // The search covers the export folder, where the upload also keeps its records.
  EXPECT_EQ(test::files_holding(dir.path(), "test-key"), std::vector<std::string>{});
}

TEST(LfDev, CheckOfAPlainFolderAndARefusal) {
  TempDir plain;
  plain.write("notes.txt", "hello");
  int status = -1;
  // No gateway is started for this test: check has to work from the folder alone.
  auto lines = run({"check", plain.path().string()}, "http://127.0.0.1:9", status);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(lines.size(), 1u);
  // The whole text is compared, so the order of the keys and the zero counts are fixed too, for
  // whatever reads this output.
  EXPECT_EQ(lines[0],
            R"({"kind":"plain","parts":0,"totals":{"stores":0,"products":0,"bundles":0,"reviews":0,"questions":0,)"
            R"("files":0,"bytes":0},"issues":[],"notes":[],"subjects":[]})");

  TempDir missing;
  // The numbering has a gap, since there is no part 2. The check refuses with status 2 and prints
  // no report at all, not a partial one.
  missing.write("x-part-1.zip", "");
  missing.write("x-part-3.zip", "");
  lines = run({"check", missing.path().string()}, "http://127.0.0.1:9", status);
  EXPECT_EQ(status, 2);
  EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace lf

namespace lf {
namespace {

TEST(LfDev, ShopifyReviewsSavesTheDraftAndPrintsTheAnswer) {
  TempDir dir;
  // A draft of one product, with the folder fractions-pack and no reviews yet, so each review in
  // the answer must come from the CSV.
  const std::string draft_path = dir.write("draft.json", R"({"root":"/r","store_name":"Maple","banner":null,
    "default_price_cents":500,"products":[{"folder":"fractions-pack","source_id":"81","include":true,"title":"F",
    "description":"","price_cents":null,"subject":"","subject_folder":null,"grades":[],"resource_type":null,
    "cover":null,"previews":[],"pictures":[],"sold_file":null,"sold_choices":[],"preview_pdf":null,
    "preview_video":null,"note":null}],"skipped":[],"source":"shopify","origin":"maple.myshopify.com","reviews":[]})")
                                     .string();
  // The first row matches the product although its handle is written in capitals. The second has
  // the right handle, but "five" is not a number, so it is left out and reported in a note.
  const std::string csv = "Product Handle,Rating,Body\nFractions-Pack,5,Great\nfractions-pack,five,Nice\n";
  const std::string reviews = dir.write("reviews.csv", csv).string();
  const fs::path data = dir.path() / "data";

  int status = -1;
  auto lines = run({"shopify-reviews", reviews, draft_path, "--data", data.string()}, "http://127.0.0.1:9", status);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(lines.size(), 1u);
  const Json answer = Json::parse(lines[0]);
  EXPECT_EQ(answer["added"], 1);
  EXPECT_EQ(answer["draft"]["reviews"][0]["body"], "Great");
  EXPECT_EQ(answer["notes"], Json::array({"1 review has no star rating or no text, so it is left out."}));
  EXPECT_TRUE(fs::exists(data / "shopify-sets"));

  // The draft's JSON is passed where the reviews CSV belongs. That fails with status 1 and leaves
  // stdout empty.
  lines = run({"shopify-reviews", draft_path, draft_path, "--data", data.string()}, "http://127.0.0.1:9", status);
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace lf
