// Uploads of whole sets and single steps against the fake gateway over real
// sockets: one pass, a second pass that sends nothing, passes stopped or cut
// off at every checkpoint and then resumed, and the bulk-import step's
// handling of what the gateway asks for.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "fake_gateway/fake_gateway.h"
#include "lf/base/safe_file.h"
#include "lf/gateway/client.h"
#include "lf/sets/zip_archive.h"
#include "lf/upload/bulk_import.h"
#include "lf/upload/plan.h"
#include "lf/upload/uploader.h"
#include "senders.h"
#include "temp_dir.h"
#include "zip_builder.h"

namespace lf {
namespace {

// One file_done call, copied so that a test can look at it after the run. A single file can leave
// more than one event, such as Started and then Sent.
struct FileEvent {
  std::string path;
  FileOutcome outcome;
  std::optional<std::string> note;
};

// Records what the uploader reports and then runs the matching hook, if one is set. The hooks run
// inside the uploader's own call, so a test can change the gateway or the disk at an exact point
// of the run.
struct TestReporter : UploadReporter {
  std::vector<std::string> lines;
  std::vector<FileEvent> files;
  // Path and bytes sent so far within the current attempt; the total is not kept. An entry with 0
  // marks the start of an attempt.
  std::vector<std::pair<std::string, uint64_t>> bytes;
  int stop_checks = 0;
  int stop_at = 0;  // the stop check that answers true; 0: never
  // Gets the number of the check, counted from 1, before the answer to that check is worked out.
  std::function<void(int)> on_stop_check;
  std::function<void(const std::string&, uint64_t)> on_bytes;
  std::function<void(const FileEvent&)> on_file;

  void log_line(const std::string& line) override { lines.push_back(line); }
  void file_done(const std::string& path, FileOutcome outcome, const std::optional<std::string>& note) override {
    // The event is stored before the hook runs, so the hook is handed the stored entry and already
    // finds it in files.
    files.push_back({path, outcome, note});
    if (on_file) on_file(files.back());
  }
  void bytes_sent(const std::string& path, uint64_t sent, uint64_t) override {
    bytes.emplace_back(path, sent);
    if (on_bytes) on_bytes(path, sent);
  }
  // The count goes up before the comparison, so the first check is number 1 and a stop_at of 0 can
  // never match. The test is for equality: with stop_at 3, check 3 answers true and a check 4
  // would answer false again.
  bool should_stop() override {
    ++stop_checks;
    if (on_stop_check) on_stop_check(stop_checks);
    return stop_checks == stop_at;
  }
};

// Builds one canned answer for the fake gateway. The number of times it is used stays at the
// fake's default; a caller that needs more sets times itself.
fake::Script scripted(std::string method, std::string path, int status, std::string body) {
  fake::Script script;
  script.method = std::move(method);
  script.path = std::move(path);
  script.status = status;
  script.body = std::move(body);
  return script;
}

fake::Settings unknown_standards(std::vector<std::string> standards) {
  fake::Settings settings;
  settings.unknown_standards = std::move(standards);
  return settings;
}

// Makes the gateway accept imports but pass over their reviews. The reason given here is the key
// under which the run later counts them in ignored_reviews.
fake::Settings ignoring_reviews(std::string reason) {
  fake::Settings settings;
  settings.ignore_reviews_reason = std::move(reason);
  return settings;
}

// The counts checked in expect_whole_set_once and in the tallies come from here: 2 stores, of
// which only main has page fields, 2 resources, 1 bundle, 2 reviews and 4 questions. The files are
// 1 banner, 3 for R1, 2 for R2 and 1 for B1, which makes 7. R1 names no store and so relies on
// main being the default. A change here has to be carried into those checks.
constexpr const char* WHOLE_SET = R"({
  "stores": [
    {"store_key": "main", "store_name": "Main Store", "description": "d", "tagline": "Welcome",
     "banner_path": "images/banner.png", "default_for_new_resources": true},
    {"store_key": "extra", "store_name": "Extra", "description": "e"}],
  "resources": [
    {"source_id": "R1", "title": "One", "file_path": "files/one.pdf", "cover_path": "images/one.png",
     "previews": ["images/one-p.png"]},
    {"source_id": "R2", "title": "Two", "store_key": "extra", "file_path": "files/two.pdf",
     "cover_path": "images/two.png"}],
  "reviews": [
    {"source_id": "R1", "rating": 5, "body": "Great"},
    {"source_id": "B1", "rating": 4, "body": "Nice bundle"}],
  "bundles": [
    {"source_id": "B1", "title": "Both", "cover_path": "images/b.png",
     "bundle_items": [{"source": "", "source_id": "R1"}, {"source": "", "source_id": "R2"}]}],
  "q-and-a": [
    {"source_id": "R1", "question": "Printable?", "response": "Yes"},
    {"source_id": "R2", "question": "Colour?", "response": "Yes"},
    {"source_id": "R1", "question": "Answer key?", "response": "Yes"},
    {"source_id": "B1", "question": "How many?", "response": "Two"}]})";

// The seven paths that WHOLE_SET names. They are written for smaller sets too, so a test with its
// own JSON can refer to them without creating files.
const char* SET_FILES[] = {"images/banner.png", "files/one.pdf", "images/one.png", "images/one-p.png",
                           "files/two.pdf",     "images/two.png", "images/b.png"};

// A folder set on disk: its files and rows built from JSON.
struct SetOnDisk {
  explicit SetOnDisk(const char* sections_json = WHOLE_SET) : json(Json::parse(sections_json)) {
    // The name inside the text makes each file's bytes different, and the padding gives a known
    // minimum length: images/one.png comes to 12 + 14 + 3000 = 3026 bytes.
    for (const char* name : SET_FILES) dir.write(name, std::string("contents of ") + name + std::string(3000, 'x'));
  }
  // Builds a new ImportSet on each call. A run edits its rows, for example by adding file_sha512
  // or dropping standards, so passes that shared one set would see each other's changes.
  ImportSet load() const {
    ImportSet set(dir.path(), true);
    for (auto it = json.begin(); it != json.end(); ++it) {
      // Numbering starts again in each section and the first row is 1. These are the numbers seen
      // in failure texts such as "resources.csv row 1" and in review keys such as R1#1.
      uint64_t number = 0;
      for (const Json& values : it.value()) set.rows(it.key()).push_back(SetRow{it.key(), values, ++number});
    }
    return set;
  }
  // The file lies in the set's own folder, so passes over the same SetOnDisk continue from one
  // another. Deleting it makes the next pass start with no memory of earlier ones.
  std::filesystem::path progress_path() const { return dir.path() / ".lfbulk-state.json"; }

  test::TempDir dir;
  Json json;
};

// One pass: a run over a fresh copy of the set and the progress file as it
// stands on disk.
struct Pass {
  // Takes address and key from a running gateway. The other constructor takes plain strings, for
  // the forked child that has an address but no gateway object.
  Pass(const SetOnDisk& set, const fake::FakeGateway& gateway) : Pass(set, gateway.url(), gateway.options().api_key) {}
  Pass(const SetOnDisk& set, const std::string& url, const std::string& key)
      : client(url, key),
        run(set.load(), client, ProgressFile::open(set.progress_path(), client.base()).value(), reporter) {
    // Retries record their pause instead of sleeping, which keeps the tests fast and lets them
    // check the lengths. The lambda holds this, so a Pass must stay where it was built and must
    // not be copied or moved.
    run.wait = [this](std::chrono::milliseconds pause) { waits.push_back(pause); };
  }
  UploadStatus go() { return upload_set(run); }

  // Members are built in the order of declaration, and run is made from client and reporter. Both
  // have to stay above it.
  ApiClient client;
  TestReporter reporter;
  UploadRun run;
  std::vector<std::chrono::milliseconds> waits;
};

// The three numbers of a Tally are, in order, rows uploaded, rows skipped and rows failed. Skipped
// covers rows done in an earlier pass, stores matched by name and reviews the gateway ignored. The
// lookup uses at(), so a target the run never tallied throws instead of passing as zeros.
Tally tally(const Pass& pass, const char* target) { return pass.run.tallies.at(target); }

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

// The gateway holds the whole set exactly once: both stores, the page, each
// item with all of its files, each review and question once.
void expect_whole_set_once(const fake::FakeGateway& gateway) {
  Json state = gateway.state();
  // A failed ASSERT leaves only this function, not the test that called it. It is used here
  // because the lines below index into the stores.
  ASSERT_EQ(state["stores"].size(), 2u) << state.dump(2);
  // The stores stand in the order of their rows, so index 0 is main and index 1 is extra.
  EXPECT_EQ(state["stores"][0]["page"]["tagline"], "Welcome");
  EXPECT_EQ(state["stores"][0]["files"].size(), 1u);
  std::map<std::string, Json> items;
  for (const Json& item : state["items"]) {
    std::string id = item["source_id"];
    // The map keeps one entry per id, so a repeated item would overwrite the first and the size
    // check below would still find 3. Duplicates have to be caught here, before the assignment.
    EXPECT_EQ(items.count(id), 0u) << "twice: " << id;
    items[id] = item;
  }
  ASSERT_EQ(items.size(), 3u);
  // R1 has a product file, a cover and one preview; R2 has a product file and a cover; the bundle
  // has just its cover.
  EXPECT_EQ(items["R1"]["files"].size(), 3u);
  EXPECT_EQ(items["R2"]["files"].size(), 2u);
  EXPECT_EQ(items["B1"]["files"].size(), 1u);
  EXPECT_EQ(items["R1"]["reviews"].size(), 1u);
  EXPECT_EQ(items["B1"]["reviews"].size(), 1u);
  EXPECT_EQ(items["R1"]["questions"].size(), 2u);
  EXPECT_EQ(items["R2"]["questions"].size(), 1u);
  EXPECT_EQ(items["B1"]["questions"].size(), 1u);
  EXPECT_EQ(items["R2"]["store_id"], state["stores"][1]["store_id"]);
}

TEST(UploadSet, WholeSetGoesUpOnceAndASecondPassSendsNothing) {
  fake::FakeGateway gateway;
  SetOnDisk set;
  {
    // The inner scope ends the first pass before the second is built, so the second knows only
    // what the progress file holds.
    Pass first(set, gateway);
    ASSERT_TRUE(first.go());
    EXPECT_TRUE(first.run.failures.empty()) << joined(first.run.failures);
    EXPECT_EQ(tally(first, "stores"), (Tally{2, 0, 0}));
    // The store extra has neither tagline nor banner, so it has no page to send and just main is
    // counted.
    EXPECT_EQ(tally(first, "store pages"), (Tally{1, 0, 0}));
    EXPECT_EQ(tally(first, "resources"), (Tally{2, 0, 0}));
    EXPECT_EQ(tally(first, "bundles"), (Tally{1, 0, 0}));
    EXPECT_EQ(tally(first, "reviews"), (Tally{2, 0, 0}));
    EXPECT_EQ(tally(first, "q-and-a"), (Tally{4, 0, 0}));
    // Digests are made for the two file_path entries only. Covers, previews and the banner do not
    // count towards the 2.
    EXPECT_NE(std::find(first.reporter.lines.begin(), first.reporter.lines.end(),
                        "SHA-512 computed for 2 product file(s); the server checks each one as it arrives"),
              first.reporter.lines.end());
    int sent = 0;
    // The comparison is evaluated first and adds 1 or 0, so this counts Sent events and leaves out
    // the Started ones.
    for (const auto& event : first.reporter.files) sent += event.outcome == FileOutcome::Sent;
    EXPECT_EQ(sent, 7);
  }
  expect_whole_set_once(gateway);

  // Without this the check below would also see the requests of the first pass.
  gateway.clear_requests();
  Pass second(set, gateway);
  ASSERT_TRUE(second.go());
  // The second pass does not even ask for the list of stores; the progress file alone answers for
  // each row.
  EXPECT_TRUE(gateway.requests().empty()) << gateway.requests_json().dump(2);
  EXPECT_TRUE(second.run.failures.empty());
  EXPECT_EQ(tally(second, "stores"), (Tally{0, 2, 0}));
  EXPECT_EQ(tally(second, "store pages"), (Tally{0, 1, 0}));
  EXPECT_EQ(tally(second, "resources"), (Tally{0, 2, 0}));
  EXPECT_EQ(tally(second, "bundles"), (Tally{0, 1, 0}));
  EXPECT_EQ(tally(second, "reviews"), (Tally{0, 2, 0}));
  EXPECT_EQ(tally(second, "q-and-a"), (Tally{0, 4, 0}));
}

// How many stop checks one clean pass makes.
int stop_checks_of_a_clean_pass() {
  // Counts the checkpoints by running with stop_at at 0. The tests below loop up to this number,
  // so they depend on a pass over the same set making the same checks each time. EXPECT is used
  // because ASSERT cannot return from a function that yields a value.
  fake::FakeGateway gateway;
  SetOnDisk set;
  Pass pass(set, gateway);
  EXPECT_TRUE(pass.go());
  return pass.reporter.stop_checks;
}

TEST(UploadSet, StoppedAtAnyCheckpointResumesToTheWholeSetOnce) {
  int checks = stop_checks_of_a_clean_pass();
  // Guards the loop: with a count near zero the test would pass while trying almost nothing.
  ASSERT_GT(checks, 20);
  for (int stop_at = 1; stop_at <= checks; ++stop_at) {
    SCOPED_TRACE("stopped at check " + std::to_string(stop_at));
    // Each stopping point gets its own gateway and folder, so nothing left from an earlier round
    // can fill a gap.
    fake::FakeGateway gateway;
    SetOnDisk set;
    {
      Pass stopped(set, gateway);
      stopped.reporter.stop_at = stop_at;
      UploadStatus result = stopped.go();
      ASSERT_FALSE(result);
      // A true answer ends the run with Paused at each checkpoint tried, the last one included,
      // and does not show up as a failed row.
      EXPECT_EQ(result.error().kind(), UploadErrorKind::Paused);
    }
    Pass resumed(set, gateway);
    ASSERT_TRUE(resumed.go());
    EXPECT_TRUE(resumed.run.failures.empty()) << joined(resumed.run.failures);
    expect_whole_set_once(gateway);
    gateway.clear_requests();
    // The third pass shows that the resumed one also recorded what it sent. A complete gateway
    // with an incomplete progress file would pass the check above but send requests here.
    Pass again(set, gateway);
    ASSERT_TRUE(again.go());
    EXPECT_TRUE(gateway.requests().empty());
  }
}

// Unlike a stop, a kill gives the uploader no chance to finish or save anything, so the resumed
// pass depends on what was already written at that moment.
TEST(UploadSet, KilledAtAnyCheckpointResumesFromTheFileOnDisk) {
  int checks = stop_checks_of_a_clean_pass();
  // Steps of two: the kill is tried at checks 1, 3, 5 and so on, each with a child process of its
  // own.
  for (int kill_at = 1; kill_at <= checks; kill_at += 2) {
    SCOPED_TRACE("killed at check " + std::to_string(kill_at));
    SetOnDisk set;
    // The child is forked while this process has no other thread (the
    // gateway starts after the fork) and learns the gateway's address
    // through a pipe.
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must leave through _exit or the signal and never return into the test. Neither
    // runs destructors, so the set's temporary folder is still there for the parent to resume
    // from.
    if (child == 0) {
      ::close(pipe_fds[1]);
      // The read below takes at most 63 bytes, so the last byte stays zero and the text is
      // terminated. The gateway's address has to fit into that.
      char url[64] = {0};
      // Blocks until the parent has started the gateway and written its address. If the parent
      // closes its end without writing, read returns 0 and the child ends; that works only because
      // the child closed its own copy of the write end.
      if (::read(pipe_fds[0], url, sizeof url - 1) <= 0) ::_exit(1);
      // No gateway object exists in the child, so the key comes from default Options, the same
      // ones the parent's gateway is built with.
      Pass doomed(set, url, fake::Options().api_key);
      doomed.reporter.on_stop_check = [kill_at](int check) {
        // SIGKILL cannot be caught, so no cleanup code runs and no buffer is flushed after this
        // point.
        if (check == kill_at) ::raise(SIGKILL);
      };
      (void)doomed.go();
      ::_exit(0);
    }
    ::close(pipe_fds[0]);
    fake::FakeGateway gateway;
    ASSERT_GT(::write(pipe_fds[1], gateway.url().c_str(), gateway.url().size()), 0);
    ::close(pipe_fds[1]);
    int status = 0;
    // The child has to be gone before the parent opens the same progress file.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that finished the pass without reaching its checkpoint exits with 0 and fails here,
    // so a round in which no kill took place does not count as a success.
    ASSERT_TRUE(WIFSIGNALED(status));
    Pass resumed(set, gateway);
    ASSERT_TRUE(resumed.go());
    EXPECT_TRUE(resumed.run.failures.empty()) << joined(resumed.run.failures);
    expect_whole_set_once(gateway);
  }
}

// Drops the network instead of stopping the run. The uploader gets an error in the middle of its
// work, and the gateway and the progress file have to agree again after a second pass.
TEST(UploadSet, ConnectionLostAtAnyCheckpointResumesToTheWholeSetOnce) {
  int checks = stop_checks_of_a_clean_pass();
  int cut_off = 0;
  for (int cut_at = 1; cut_at <= checks; ++cut_at) {
    SCOPED_TRACE("connections dropped from check " + std::to_string(cut_at));
    fake::FakeGateway gateway;
    SetOnDisk set;
    {
      Pass cut(set, gateway);
      // Three drops in a row also exhaust the attempts at a file.
      cut.reporter.on_stop_check = [&gateway, cut_at](int check) {
        if (check == cut_at) gateway.drop_next_connections(3);
      };
      UploadStatus result = cut.go();
      // A pass is allowed to succeed in spite of the drops. Those that end early are counted, and
      // the count is checked after the loop.
      if (!result) {
        ++cut_off;
        // A lost connection ends the run with an Api error instead of a row failure. The kind is
        // asserted first because the next line reads through api_error().
        ASSERT_EQ(result.error().kind(), UploadErrorKind::Api);
        EXPECT_EQ(result.error().api_error()->kind(), ApiErrorKind::Unreachable);
      }
      // Clears drops the cut pass did not use up; they would otherwise hit the resumed pass.
      gateway.drop_next_connections(0);
    }
    Pass resumed(set, gateway);
    ASSERT_TRUE(resumed.go());
    EXPECT_TRUE(resumed.run.failures.empty()) << joined(resumed.run.failures);
    expect_whole_set_once(gateway);
  }
  // More than half of the cuts must really end a pass, or the resumes above would mostly be second
  // passes over finished work.
  EXPECT_GT(cut_off, checks / 2);
}

TEST(UploadSet, AFileIsTriedThreeTimesWithWaitsOfTwoAndFourSeconds) {
  fake::FakeGateway gateway;
  SetOnDisk set(R"({"stores": [{"store_key": "main", "store_name": "Main"}],
                    "resources": [{"source_id": "R1", "cover_path": "images/one.png"}]})");
  Pass pass(set, gateway);
  bool dropped = false;
  pass.reporter.on_file = [&](const FileEvent& event) {
    // The drops are set when the file starts, so the requests before it go through. The flag
    // limits this to one round: attempts 1 and 2 are lost, after pauses of 2 and 4 seconds the
    // third arrives.
    if (event.outcome == FileOutcome::Started && !dropped) {
      dropped = true;
      gateway.drop_next_connections(2);
    }
  };
  ASSERT_TRUE(pass.go());
  EXPECT_TRUE(pass.run.failures.empty()) << joined(pass.run.failures);
  EXPECT_EQ(pass.waits, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(2000),
                                                                 std::chrono::milliseconds(4000)}));
  int restarts = 0;
  for (const auto& [path, sent] : pass.reporter.bytes) restarts += sent == 0;
  EXPECT_GE(restarts, 3);  // every attempt starts again from 0
  EXPECT_EQ(gateway.state()["items"][0]["files"].size(), 1u);
}

// The size or content of a file can change between its first look and its last byte. Such a file
// counts as unreadable, not as a network loss, so trying again at once is not attempted.
TEST(UploadSet, AFileThatChangesWhileSentFailsWithoutRetryAndIsSentAgainLater) {
  fake::FakeGateway gateway;
  SetOnDisk set(R"({"stores": [{"store_key": "main", "store_name": "Main"}],
                    "resources": [{"source_id": "R1", "cover_path": "images/one.png"}]})");
  auto cover = set.dir.path() / "images/one.png";
  // Both rounds share one gateway and one progress file, so the second starts with R1 already
  // created there and its cover still absent.
  for (bool grow : {false, true}) {
    SCOPED_TRACE(grow ? "grows" : "shrinks");
    Pass pass(set, gateway);
    auto original = read_file(cover).value();
    pass.reporter.on_bytes = [&](const std::string&, uint64_t sent) {
      // A report of 0 comes before any content has gone. Shrinking leaves 100 of the 3026 bytes,
      // growing makes it 3030.
      if (sent == 0) {
        ASSERT_TRUE(write_file(cover, grow ? original + "more" : original.substr(0, 100)));
      }
    };
    // The pass itself still succeeds: a failed file is a failure of its row and does not end the
    // run.
    ASSERT_TRUE(pass.go());
    // The original is put back before the checks, since the next round and the last pass read the
    // same file.
    ASSERT_TRUE(write_file(cover, original));
    EXPECT_TRUE(pass.waits.empty());
    ASSERT_EQ(pass.run.failures.size(), 1u);
    // rfind with start 0 finds a match only at the beginning, so this compares a prefix. What
    // follows "(the file " differs between shrinking and growing and is left open.
    EXPECT_EQ(pass.run.failures[0].rfind("resources.csv row 1 [(files)]: [cover] images/one.png: the file could "
                                         "not be read (the file ",
                                         0),
              0u)
        << pass.run.failures[0];
    EXPECT_TRUE(gateway.state()["items"][0]["files"].empty());
    // Progress keys for items are the source, a line feed and the source id. These rows have no
    // source, so the key starts with the line feed. The row stays open although its item exists,
    // which is what makes the later pass ask for the file again.
    EXPECT_FALSE(pass.run.progress.is_done("resources", "\nR1"));
  }
  Pass later(set, gateway);
  ASSERT_TRUE(later.go());
  EXPECT_TRUE(later.run.failures.empty()) << joined(later.run.failures);
  EXPECT_EQ(gateway.state()["items"][0]["files"].size(), 1u);
  EXPECT_TRUE(later.run.progress.is_done("resources", "\nR1"));
}

TEST(UploadSet, ADamagedZipEntryFailsItsFileAndIsNeverAcceptedWhole) {
  fake::FakeGateway gateway;
  SetOnDisk set(R"({"stores": [{"store_key": "main", "store_name": "Main"}],
                    "resources": [{"source_id": "R1", "cover_path": "images/one.png"},
                                  {"source_id": "R2", "file_path": "files/two.pdf"},
                                  {"source_id": "R3", "cover_path": "images/fine.png"}]})");
  auto zip = set.dir.path() / "shop-part-1.zip";
  // The first entry is stored without compression and the others use the builder's default, so
  // both ways of reading an entry are covered. images/fine.png exists only in the archive, so its
  // arrival shows that the archive was read and not the folder.
  test::write_zip(zip, {{"images/one.png", test::sample_bytes(300'000, 1), test::ZipItem::Method::Stored},
                        {"files/two.pdf", test::sample_bytes(200'000, 2)},
                        {"images/fine.png", test::sample_bytes(100'000, 3)}});
  {
    auto archive = ZipArchive::open(zip.string()).value();
    for (uint64_t i : {0, 1}) {
      std::string crc = test::le32(archive.open_data(i)->crc());
      // Flips the lowest bit of the recorded checksum and leaves the data alone. A zip holds the
      // checksum twice, in the entry's local header and in the central directory, hence the 2
      // places expected.
      ASSERT_EQ(test::patch_bytes(zip, crc, test::le32(archive.open_data(i)->crc() ^ 1)), 2u);
    }
  }
  Pass pass(set, gateway);
  // The loaded set reads from the folder, where intact files of the same names lie. The source has
  // to be replaced before go().
  pass.run.set.source = FileSource::zip(zip.string(), test::zip_index(zip));
  ASSERT_TRUE(pass.go());
  // R2's digest cannot be computed, so it goes without one and its file
  // fails as it is sent.
  EXPECT_EQ(pass.run.failures,
            (std::vector<std::string>{
                "resources.csv row 1 [(files)]: [cover] images/one.png: the file could not be read (Invalid checksum) "
                "(upload again to send only the missing files)",
                "resources.csv row 2 [(files)]: [file] files/two.pdf: the file could not be read (Invalid checksum) "
                "(upload again to send only the missing files)"}));
  EXPECT_TRUE(pass.waits.empty());  // not taken for a lost network
  Json state = gateway.state();
  // All three items are created even though two lose their file; the failure belongs to the file
  // and leaves the row open for another pass.
  ASSERT_EQ(state["items"].size(), 3u);
  EXPECT_TRUE(state["items"][0]["files"].empty());
  EXPECT_TRUE(state["items"][1]["files"].empty());
  EXPECT_EQ(state["items"][2]["files"].size(), 1u);
  EXPECT_FALSE(pass.run.progress.is_done("resources", "\nR2"));
  EXPECT_TRUE(pass.run.progress.is_done("resources", "\nR3"));
}

TEST(UploadSet, AProductFileThatCannotBeDigestedGoesWithoutOne) {
  fake::FakeGateway gateway;
  SetOnDisk set(R"({"stores": [{"store_key": "main", "store_name": "Main"}],
                    "resources": [{"source_id": "R1", "file_path": "files/broken.pdf"},
                                  {"source_id": "R2", "file_path": "files/one.pdf"},
                                  {"source_id": "R3", "file_path": "files/one.pdf", "file_sha512": null}]})");
  // Reading this file fails with an I/O error, whoever reads it.
  std::filesystem::create_symlink("/proc/self/mem", set.dir.path() / "files/broken.pdf");
  // R1's file cannot be read, R2's can, and R3 brings its own file_sha512 of null. The three rows
  // show the cases of a digest left out, one filled in and one left as given.
  Pass pass(set, gateway);
  ASSERT_TRUE(pass.go());
  // Nothing is said of the digest; the file's own upload fails it.
  ASSERT_EQ(pass.run.failures.size(), 1u) << joined(pass.run.failures);
  EXPECT_EQ(pass.run.failures[0].rfind("resources.csv row 1 [(files)]: [file] files/broken.pdf: ", 0), 0u)
      << pass.run.failures[0];
  // R1 counts as failed although its item exists on the gateway, because its file did not arrive.
  EXPECT_EQ(tally(pass, "resources"), (Tally{2, 0, 1}));
  EXPECT_EQ(gateway.state()["items"].size(), 3u);
  EXPECT_FALSE(pass.run.set.rows("resources")[0].values.contains("file_sha512"));
  // A key that is already in the row is not replaced, even when its value is null.
  EXPECT_TRUE(pass.run.set.rows("resources")[2].values["file_sha512"].is_null());
  // SHA-512 has 512 bits; at 4 bits per hex digit that is 128 characters.
  EXPECT_EQ(pass.run.set.rows("resources")[1].values["file_sha512"].get<std::string>().size(), 128u);
}

TEST(UploadSet, StoresAreMatchedByNameOrCreated) {
  fake::FakeGateway gateway;
  // Differs from the row's "Main Store" in case and in outer spaces, and still has to match.
  std::string existing = gateway.add_store("  main STORE ", true);
  SetOnDisk set(R"({"stores": [{"store_key": "main", "store_name": "Main Store", "active": false},
                               {"store_key": "new", "store_name": "New one"}],
                    "resources": []})");
  // The row asks for a closed store while the matching one is open. The run leaves the store as it
  // is and only adds a note for the user.
  Pass pass(set, gateway);
  ASSERT_TRUE(pass.go());
  // The store new is created and counts as uploaded; main is matched and counts as skipped.
  // Together with the count of 2 at the end this shows that no double was made.
  EXPECT_EQ(tally(pass, "stores"), (Tally{1, 1, 0}));
  const Json& entry = pass.run.progress.data["stores"]["main"];
  EXPECT_EQ(entry, (Json{{"status", "done"}, {"store_id", existing}, {"note", "matched existing store by name"}}));
  EXPECT_EQ(pass.run.notes, (std::vector<std::string>{
                                "Your store main is open on Lessonfair, but this export says it should be closed. "
                                "Close it on Lessonfair if it should be hidden."}));
  EXPECT_EQ(gateway.state()["stores"].size(), 2u);
}

TEST(UploadSet, StoreIdsComeAsTextAndMustBeThere) {
  fake::FakeGateway gateway;
  // The id comes as the number 7 and has to be kept as the text "7", since store ids are later put
  // into request paths.
  gateway.script(scripted("GET", "/stores", 200, R"([{"store_id": 7, "store_name": "Main"}])"));
  SetOnDisk set(R"({"stores": [{"store_key": "main", "store_name": "main"}], "resources": []})");
  {
    Pass pass(set, gateway);
    ASSERT_TRUE(pass.go());
    EXPECT_EQ(pass.run.progress.data["stores"]["main"]["store_id"], "7");
  }
  // With the progress file gone, the second pass has to look for its store again. The scripted
  // list was used up by the first pass, so the name is not found and the store is created.
  std::filesystem::remove(set.progress_path());
  gateway.script(scripted("POST", "/stores", 201, R"({"store_id": ""})"));
  Pass pass(set, gateway);
  UploadStatus result = pass.go();
  // An empty store_id is treated like a missing one and ends the whole run, not just the row.
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "Lessonfair sent an answer this app cannot read (no store_id in the answer).");
}

TEST(UploadSet, AStoreThatCannotBeCreatedFailsItsRowAndItsItems) {
  fake::FakeGateway gateway;
  // Creating a store succeeds with 201. Here the status is 200, so the answer counts as a refusal
  // in spite of its store_id.
  gateway.script(scripted("POST", "/stores", 200, R"({"store_id": "s9"})"));
  SetOnDisk set(R"({"stores": [{"store_key": "main", "store_name": "Main", "tagline": "t"}],
                    "resources": [{"source_id": "R1"}]})");
  Pass pass(set, gateway);
  ASSERT_TRUE(pass.go());
  // One refused store gives three failures: its own row, its page, and the resource that would
  // have gone into it. The last two are never sent but still named, so the user sees what is
  // absent.
  EXPECT_EQ(pass.run.failures,
            (std::vector<std::string>{R"(stores.csv row 1 [store_name]: HTTP 200: {"store_id":"s9"})",
                                      "stores.csv row 1 [store_key]: its store was not uploaded",
                                      "resources.csv row 1 [store_key]: its store was not uploaded"}));
}

TEST(UploadSet, UnknownStandardsAreDroppedAndNoted) {
  fake::FakeGateway gateway;
  gateway.configure(unknown_standards({"CCSS;X", "CCSS;Y"}));
  SetOnDisk set(R"({"stores": [{"store_key": "main", "store_name": "Main"}],
                    "resources": [{"source_id": "R1", "standards": ["CCSS;A", "CCSS;X", "CCSS;Y"]},
                                  {"source_id": "R2", "standards": ["CCSS;X"]}]})");
  Pass pass(set, gateway);
  ASSERT_TRUE(pass.go());
  EXPECT_TRUE(pass.run.failures.empty()) << joined(pass.run.failures);
  EXPECT_EQ(tally(pass, "resources"), (Tally{2, 0, 0}));
  // The run edits its own copy of the row. What was dropped is kept in name_values as one text,
  // joined with a comma and a space.
  const Json& first = pass.run.set.rows("resources")[0].values;
  EXPECT_EQ(first["standards"], Json::array({"CCSS;A"}));
  EXPECT_EQ(first["name_values"], Json::parse(R"([{"name": "standards_not_matched", "value": "CCSS;X, CCSS;Y"}])"));
  // R2 loses its only standard, and the key is then removed instead of staying behind as an empty
  // list.
  EXPECT_FALSE(pass.run.set.rows("resources")[1].values.contains("standards"));
  // One note for each dropped standard: two for R1 and one for R2.
  ASSERT_EQ(pass.run.notes.size(), 3u);
  EXPECT_EQ(pass.run.notes[0],
            "resources.csv row 1 [standards]: CCSS;X is not a standard in the catalog; the draft was saved without it "
            "(see standards_not_matched)");
}

TEST(UploadSet, ReviewsWaitForPermissionQuestionsDoNot) {
  fake::FakeGateway gateway;
  SetOnDisk set;
  {
    Pass pass(set, gateway);
    // Without permission the reviews are not tried and not counted in any column, so they stay
    // open for a later pass. Questions do not depend on this flag.
    pass.run.reviews_allowed = false;
    ASSERT_TRUE(pass.go());
    EXPECT_TRUE(pass.run.failures.empty()) << joined(pass.run.failures);
    EXPECT_EQ(tally(pass, "reviews"), Tally{});
    EXPECT_EQ(tally(pass, "q-and-a"), (Tally{4, 0, 0}));
  }
  gateway.configure(ignoring_reviews("no_notice_record"));
  {
    Pass pass(set, gateway);
    ASSERT_TRUE(pass.go());
    // Reviews the gateway ignores count as skipped but are not written to the progress file. That
    // is why the last pass, with the gateway back to default settings, sends both.
    EXPECT_EQ(tally(pass, "reviews"), (Tally{0, 2, 0}));
    EXPECT_EQ(pass.run.ignored_reviews, (std::map<std::string, uint64_t>{{"no_notice_record", 2}}));
    EXPECT_TRUE(pass.run.progress.data["reviews"].empty());
  }
  gateway.configure({});
  Pass pass(set, gateway);
  ASSERT_TRUE(pass.go());
  EXPECT_EQ(tally(pass, "reviews"), (Tally{2, 0, 0}));
  // The number after # is the row within the reviews section, not a count per item. B1's only
  // review is therefore #2.
  EXPECT_TRUE(pass.run.progress.is_done("reviews", "R1#1"));
  EXPECT_TRUE(pass.run.progress.is_done("reviews", "B1#2"));
}

TEST(UploadSet, ABundleWaitsForItsItems) {
  fake::FakeGateway gateway;
  // R1 goes up in the same run, R8 and R9 are unknown, and the last two entries carry no usable
  // id. Only the unknown ones hold the bundle back; the entries without an id are passed over.
  SetOnDisk set(R"({"stores": [{"store_key": "main", "store_name": "Main"}],
                    "resources": [{"source_id": "R1"}],
                    "bundles": [{"source_id": "B1", "bundle_items": [
                        {"source": "", "source_id": "R1"}, {"source": "tpt", "source_id": "R8"},
                        {"source": "tpt", "source_id": "R9"}, {"source_id": ""}, "odd"]}]})");
  {
    Pass pass(set, gateway);
    ASSERT_TRUE(pass.go());
    EXPECT_EQ(pass.run.failures,
              (std::vector<std::string>{"bundles.csv row 1 [bundle_items]: items not uploaded yet: R8, R9"}));
  }
  Pass pass(set, gateway);
  // Lets the caller vouch for items that are not in this progress file. The key has the usual
  // form, source, line feed and id.
  pass.run.already_done = [](const std::string& key) { return key == "tpt\nR8" || key == "tpt\nR9"; };
  ASSERT_TRUE(pass.go());
  EXPECT_TRUE(pass.run.failures.empty()) << joined(pass.run.failures);
  EXPECT_EQ(tally(pass, "bundles"), (Tally{1, 0, 0}));
}

TEST(UploadSet, ItemEntryAndQuestionKey) {
  auto progress = ProgressFile::in_memory("x");
  // Lookups go by the bare id, whatever the source in front of it. A exists for two sources and
  // the tpt entry, written first, is the answer. B has an entry under its plain name but without a
  // resource_id, so x's entry is taken instead.
  progress.data["resources"] = Json::parse(R"({"tpt\nA": {"resource_id": "r1"}, "etsy\nA": {"resource_id": "r2"},
                                               "B": {}, "x\nB": {"resource_id": "r3"}, "C": {"resource_id": "r4"}})");
  EXPECT_EQ(item_entry(progress, "resources", "A")->at("resource_id"), "r1");
  EXPECT_EQ(item_entry(progress, "resources", "B")->at("resource_id"), "r3");
  EXPECT_EQ(item_entry(progress, "resources", "C")->at("resource_id"), "r4");
  EXPECT_FALSE(item_entry(progress, "resources", "D"));
  EXPECT_FALSE(item_entry(progress, "nowhere", "A"));
  // Outer white space does not count, so a question that was merely reformatted keeps its key and
  // is not sent twice.
  EXPECT_EQ(question_key("R1", "  Printable?\n"), question_key("R1", "Printable?"));
  // "R1" and a separator make 3 characters, followed by 32 more. The question itself has 10, so
  // the key does not simply repeat it.
  EXPECT_EQ(question_key("R1", "Printable?").size(), 3u + 32u);
}

// ---- the bulk-import step on its own ----------------------------------------

struct StepFixture {
  // Everything one import step needs, with progress kept in memory and pauses skipped. The store
  // is added here because its id is part of each path the tests script.
  StepFixture()
      : client(gateway.url(), gateway.options().api_key),
        run(set.load(), client, ProgressFile::in_memory(client.base()), reporter) {
    run.wait = [](std::chrono::milliseconds) {};
    store_id = gateway.add_store("Main");
  }
  void answer_import_with(const Json& answer, int status = 200) {
    gateway.script(scripted("POST", "/stores/" + store_id + "/bulk-imports", status, answer.dump()));
  }
  void answer_file_with(const std::string& path, int status, const std::string& body) {
    gateway.script(scripted("PUT", path, status, body));
  }
  std::string slot(int n) const { return "/stores/" + store_id + "/bulk-imports/imp/files/" + std::to_string(n); }
  // A file the gateway still wants. The role defaults to cover whatever the path is, and failure
  // texts repeat the role given here, as in "[cover] files/one.pdf".
  Json file_entry(const std::string& path, int n, const char* role = "cover") const {
    return {{"path", path}, {"role", role}, {"source_id", "R1"}, {"status", "pending"}, {"upload_path", slot(n)}};
  }
  // In these tests file contents go up by PUT, so this counts upload attempts that reached the
  // gateway, accepted or not.
  int puts() const {
    int count = 0;
    for (const auto& request : gateway.requests()) count += request.method == "PUT";
    return count;
  }

  fake::FakeGateway gateway;
  SetOnDisk set;
  ApiClient client;
  TestReporter reporter;
  UploadRun run;
  std::string store_id;
  // The three paths in this body are the files the step names. A request for any other path is
  // turned down, whatever the answer says.
  Json body = Json::parse(R"({"format_version": 1, "resources": [{"source_id": "R1", "cover_path": "images/one.png",
                                "file_path": "files/one.pdf", "previews": ["images/one-p.png"]}]})");
};

// The answer lists a file as pending, but because its status is rejected nothing is uploaded and
// the caller gets the answer back unchanged.
TEST(BulkImport, RejectedAnswersComeBackUntouched) {
  StepFixture f;
  Json rejected = {{"status", "rejected"}, {"files", Json::array({f.file_entry("images/one.png", 1)})}};
  f.answer_import_with(rejected, 422);
  BulkOutcome outcome = bulk_import(f.run, f.body, f.store_id);
  ASSERT_TRUE(std::holds_alternative<Answered>(outcome));
  EXPECT_EQ(std::get<Answered>(outcome).answer, rejected);
  EXPECT_EQ(f.puts(), 0);
}

TEST(BulkImport, FilesTheStepDoesNotNameOrTheSetLacksFail) {
  StepFixture f;
  Json extra = f.file_entry("files/secret.pdf", 1);
  // Without a role the failure text falls back to [file].
  extra.erase("role");
  f.body["resources"][0]["previews"].push_back("images/missing.png");
  // The answer brings a slot_failures entry of its own for R1. It is replaced by what this run
  // found, so "theirs" must not appear in the result.
  f.answer_import_with({{"status", "imported"},
                        {"slot_failures", {{"R1", {"theirs"}}}},
                        {"files", Json::array({{{"path", "images/other.png"}, {"status", "received"}},
                                               extra, f.file_entry("images/missing.png", 2, "preview")})}});
  BulkOutcome outcome = bulk_import(f.run, f.body, f.store_id);
  ASSERT_TRUE(std::holds_alternative<Answered>(outcome));
  EXPECT_EQ(std::get<Answered>(outcome).answer["slot_failures"],
            (Json{{"R1",
                   {"[file] files/secret.pdf: the server asked for a file this step does not name",
                    "[preview] images/missing.png: the file is not in the set folder"}}}));
  EXPECT_EQ(f.puts(), 0);
  // images/other.png is not named by the step either, but it is already received, and that is
  // looked at first. Files that fail these checks are reported once, without a Started event.
  ASSERT_EQ(f.reporter.files.size(), 3u);
  EXPECT_EQ(f.reporter.files[0].outcome, FileOutcome::AlreadyReceived);
  EXPECT_EQ(f.reporter.files[1].outcome, FileOutcome::Failed);
  EXPECT_EQ(f.reporter.lines[0],
            "FAIL file files/secret.pdf for R1: the server asked for a file this step does not name");
}

TEST(BulkImport, AnswersToFileUploadsDecideEachFile) {
  StepFixture f;
  f.answer_import_with({{"status", "imported"},
                        {"files", Json::array({f.file_entry("images/one.png", 1), f.file_entry("files/one.pdf", 2),
                                               f.file_entry("images/one-p.png", 3)})}});
  // Only the status "received" makes a file count as sent. An empty 413 leaves just its HTTP code,
  // a rejected file gives the server's reason, and "stored" without a reason is quoted as it came.
  f.answer_file_with(f.slot(1), 413, "");
  f.answer_file_with(f.slot(2), 200, R"({"reason": "too dark", "file": {"status": "rejected"}})");
  f.answer_file_with(f.slot(3), 200, R"({"status": "stored"})");
  BulkOutcome outcome = bulk_import(f.run, f.body, f.store_id);
  ASSERT_TRUE(std::holds_alternative<Answered>(outcome));
  EXPECT_EQ(std::get<Answered>(outcome).answer["slot_failures"]["R1"],
            (Json{"[cover] images/one.png: HTTP 413", "[cover] files/one.pdf: too dark",
                  "[cover] images/one-p.png: file status stored"}));
  EXPECT_EQ(f.puts(), 3);
}

// The paths cover a step upwards, a query, a fragment, an empty segment, another root, and the
// root with nothing after it.
TEST(BulkImport, AnUploadPathOutsideTheStoreSpaceEndsTheRun) {
  for (const char* path : {"/stores/../admin", "/stores/s?x=1", "/stores/s#x", "/stores//x", "/other/x", "/stores"}) {
    StepFixture f;
    Json entry = f.file_entry("images/one.png", 1);
    entry["upload_path"] = path;
    f.answer_import_with({{"status", "imported"}, {"files", Json::array({entry})}});
    BulkOutcome outcome = bulk_import(f.run, f.body, f.store_id);
    // This ends the whole run instead of failing one file, and no PUT has gone out by then. The
    // file was already reported as Started, so a reporter must expect a Started with no final
    // outcome.
    ASSERT_TRUE(std::holds_alternative<RunEnded>(outcome)) << path;
    EXPECT_EQ(std::get<RunEnded>(outcome).error.message(),
              "Lessonfair sent an answer this app cannot read (a file upload path that is not a gateway store path).");
    ASSERT_EQ(f.reporter.files.size(), 1u);
    EXPECT_EQ(f.reporter.files[0].outcome, FileOutcome::Started);
    EXPECT_EQ(f.puts(), 0);
  }
}

// The entry has neither an upload_path nor ids to build one from. Each absent id is written as
// None in the path, and the gateway's 404 then becomes an ordinary file failure.
TEST(BulkImport, WithoutAnUploadPathTheTemplateIsUsed) {
  StepFixture f;
  f.answer_import_with({{"status", "imported"},
                        {"files", Json::array({{{"path", "images/one.png"}, {"source_id", "R1"}}})}});
  BulkOutcome outcome = bulk_import(f.run, f.body, f.store_id);
  ASSERT_TRUE(std::holds_alternative<Answered>(outcome));
  EXPECT_EQ(f.gateway.requests().back().target, "/stores/None/bulk-imports/None/files/None");
  EXPECT_EQ(std::get<Answered>(outcome).answer["slot_failures"]["R1"][0], "[file] images/one.png: HTTP 404: no such upload slot");
}

TEST(BulkImport, AStopRequestWaitsForTheFileInFlight) {
  StepFixture f;
  f.answer_import_with({{"status", "imported"},
                        {"files", Json::array({f.file_entry("images/one.png", 1), f.file_entry("files/one.pdf", 2),
                                               f.file_entry("images/one-p.png", 3)})}});
  for (int n : {1, 2}) f.answer_file_with(f.slot(n), 200, R"({"status": "received"})");
  f.reporter.on_file = [&f](const FileEvent& event) {
    // The stop is requested while the second file is under way. Checks 1 and 2 are past by then,
    // so check 3 is the first to answer true, and it comes after that file is done.
    if (event.path == "files/one.pdf" && event.outcome == FileOutcome::Started) f.reporter.stop_at = 3;
  };
  BulkOutcome outcome = bulk_import(f.run, f.body, f.store_id);
  ASSERT_TRUE(std::holds_alternative<RunEnded>(outcome));
  EXPECT_EQ(std::get<RunEnded>(outcome).error.kind(), UploadErrorKind::Paused);
  // The third file was never started, and the last event is the second file's Sent.
  EXPECT_EQ(f.puts(), 2);
  EXPECT_EQ(f.reporter.files.back().outcome, FileOutcome::Sent);
}

TEST(BulkImport, ThreeLostAttemptsEndTheRunAndRefusedPostsFailTheItem) {
  StepFixture f;
  f.answer_import_with({{"status", "imported"}, {"files", Json::array({f.file_entry("images/one.png", 1)})}});
  f.reporter.on_file = [&f](const FileEvent& event) {
    // Three drops use up all three attempts at the file, so the run ends as unreachable instead of
    // blaming the file.
    if (event.outcome == FileOutcome::Started) f.gateway.drop_next_connections(3);
  };
  BulkOutcome lost = bulk_import(f.run, f.body, f.store_id);
  ASSERT_TRUE(std::holds_alternative<RunEnded>(lost));
  EXPECT_EQ(std::get<RunEnded>(lost).error.api_error()->kind(), ApiErrorKind::Unreachable);

  // A refused POST yields RequestFailed, which carries a sentence for the one item and leaves the
  // run going. No file starts, so the hook above does not drop connections again.
  f.gateway.script(scripted("POST", "/stores/" + f.store_id + "/bulk-imports", 500, R"({"message": "busy"})"));
  BulkOutcome refused = bulk_import(f.run, f.body, f.store_id);
  ASSERT_TRUE(std::holds_alternative<RequestFailed>(refused));
  EXPECT_EQ(std::get<RequestFailed>(refused).sentence, "HTTP 500: busy");
}

}  // namespace
}  // namespace lf

namespace lf {
namespace {

// ---- the senders' reading of scripted answers -------------------------------

struct SenderFixture {
  // The store Main is put on the gateway before the run is built. A store row of that name then
  // matches it, and the path for the import answers is known in advance.
  explicit SenderFixture(const char* sections_json)
      : set(sections_json),
        client(gateway.url(), gateway.options().api_key),
        store_id(gateway.add_store("Main")),
        run(set.load(), client, ProgressFile::in_memory(client.base()), reporter) {
    run.wait = [](std::chrono::milliseconds) {};
  }
  void answer_imports_with(const std::string& body, int times = 1) {
    fake::Script script = scripted("POST", "/stores/" + store_id + "/bulk-imports", 200, body);
    // A sender may post once per row; times has to cover each of those requests.
    script.times = times;
    gateway.script(script);
  }
  // The item R1 as if it were already uploaded.
  void item_uploaded() {
    // The review and question senders are called here without the listing step before them. They
    // need this entry to find the item, its store and the resource_id used to read its reviews
    // back.
    run.progress.data["resources"]["\nR1"] = {{"status", "done"}, {"resource_id", "r1"}, {"store_id", store_id}};
  }

  fake::FakeGateway gateway;
  SetOnDisk set;
  ApiClient client;
  std::string store_id;
  TestReporter reporter;
  UploadRun run;
};

TEST(UploadListings, TheAnswerForTheRowDecidesItsOutcome) {
  struct Case {
    const char* answer;
    const char* failure;  // empty: no failure
    const char* status;   // the progress entry's status, empty: none
  };
  // A listing marked failed with a field and a reason is blamed on the row even under another id.
  // Without them the text falls back to "(row)" and the import's overall status, None if absent.
  // "Already exists" is no failure when a resource_id comes with it, since the row can then be
  // recorded. An imported listing whose file could not be sent is left out of the progress file.
  // CCSS;Q is not among the row's standards, so there is nothing to drop and it stays a failure.
  const Case cases[] = {
      {R"({"status": "imported", "import_id": "i1", "listings": [{"source_id": "R1", "status": "imported", "resource_id": "r1"}]})",
       "", "done"},
      {R"({"status": "imported", "listings": [{"source_id": "R1", "status": "imported", "resource_id": "r1"}],
           "files": [{"path": "files/x.pdf", "source_id": "R1"}]})",
       "resources.csv row 1 [(files)]: [file] files/x.pdf: the server asked for a file this step does not name "
       "(upload again to send only the missing files)",
       ""},
      {R"({"status": "imported", "listings": [{"source_id": "R1", "status": "imported"}],
           "files": [{"path": "files/x.pdf", "source_id": "R1"}]})",
       "resources.csv row 1 [(files)]: [file] files/x.pdf: the server asked for a file this step does not name "
       "(upload again to send only the missing files)",
       ""},
      {R"({"status": "failed", "listings": [{"source_id": "R1", "status": "failed", "field": "source_id",
           "reason": "A resource with this source id already exists.", "resource_id": "r0"}]})",
       "", "already-present"},
      {R"({"status": "failed", "listings": [{"source_id": "R1", "status": "failed", "field": "source_id",
           "reason": "A resource with this source id already exists."}]})",
       "resources.csv row 1 [source_id]: A resource with this source id already exists.", ""},
      {R"({"status": "rejected", "listings": [{"source_id": "other", "status": "failed", "field": "title", "reason": "bad"}]})",
       "resources.csv row 1 [title]: bad", ""},
      {R"({"status": "imported", "listings": [{"source_id": "R1", "status": "failed"}]})",
       "resources.csv row 1 [(row)]: import status imported", ""},
      {R"({"status": "failed", "listings": [{"source_id": "R1", "status": "failed", "field": "standards",
           "reason": "CCSS;Q is not a standard in the catalog."}]})",
       "resources.csv row 1 [standards]: CCSS;Q is not a standard in the catalog.", ""},
      {R"({"listings": []})", "resources.csv row 1 [(row)]: import status None", ""},
      {R"({"status": 3})", "resources.csv row 1 [(row)]: import status 3", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    SenderFixture f(R"({"stores": [{"store_key": "main", "store_name": "Main"}],
                        "resources": [{"source_id": "R1", "title": "One"}]})");
    // Parsing and dumping turns the table's text, which has line breaks, into a compact body and
    // throws at once if a case is not valid JSON.
    f.answer_imports_with(Json::parse(c.answer).dump());
    ASSERT_TRUE(upload_set(f.run));
    if (*c.failure) {
      EXPECT_EQ(f.run.failures, std::vector<std::string>{c.failure});
    } else {
      EXPECT_TRUE(f.run.failures.empty()) << joined(f.run.failures);
    }
    const Json& resources = f.run.progress.data["resources"];
    // An empty string in the table means that no entry may exist. The row is then open and a later
    // pass sends it again.
    if (*c.status) {
      ASSERT_TRUE(resources.contains("\nR1"));
      EXPECT_EQ(resources["\nR1"]["status"], c.status);
      EXPECT_EQ(resources["\nR1"]["store_id"], f.store_id);
    } else {
      EXPECT_FALSE(resources.contains("\nR1"));
    }
  }
}

TEST(UploadListings, AResourceWithoutStoreKeyGoesToTheDefaultStore) {
  fake::FakeGateway gateway;
  SetOnDisk set(R"({"stores": [{"store_key": "a", "store_name": "A"},
                               {"store_key": "b", "store_name": "B", "default_for_new_resources": true}],
                    "resources": [{"source_id": "R1"}, {"source_id": "R2", "store_key": "a"}]})");
  Pass pass(set, gateway);
  ASSERT_TRUE(pass.go());
  Json state = gateway.state();
  // R1 names no store and goes to b, which carries the default flag although it is not the first.
  // R2 names a and goes there.
  EXPECT_EQ(state["items"][0]["store_id"], state["stores"][1]["store_id"]);
  EXPECT_EQ(state["items"][1]["store_id"], state["stores"][0]["store_id"]);
}

TEST(UploadStorePages, RefusedPagesNameWhatWentWrong) {
  // From the first answer only failed listings are used, with None for an absent field or reason,
  // followed by the texts under the store's key; the number 4 is left out since it is not text.
  // The second answer has only a reason, and there the API key is blanked and the line break
  // becomes a space.
  const char* refused[][2] = {
      {R"({"status": "rejected", "listings": [{"status": "failed", "field": "tagline", "reason": "too long"},
           {"status": "failed"}, {"status": "imported"}], "slot_failures": {"main": ["[banner] images/banner.png: lost", 4]}})",
       "stores.csv row 1 [(store)]: [tagline] too long; [None] None; [banner] images/banner.png: lost"},
      {R"({"status": "rejected", "reason": "the key test-key is not\nwelcome"})",
       "stores.csv row 1 [(store)]: the key [redacted] is not welcome"},
  };
  for (const auto& [answer, failure] : refused) {
    SenderFixture f(R"({"stores": [{"store_key": "main", "store_name": "Main", "tagline": "t"}], "resources": []})");
    f.answer_imports_with(Json::parse(answer).dump());
    ASSERT_TRUE(upload_set(f.run));
    EXPECT_EQ(f.run.failures, std::vector<std::string>{failure});
    // A refused page is not recorded, so the next pass tries it again.
    EXPECT_TRUE(f.run.progress.data["store pages"].empty());
  }
}

TEST(UploadReviews, AReviewCountsOnlyOnceTheItemShowsIt) {
  // The first two reviews differ only in case, and the third belongs to an item that was never
  // uploaded.
  SenderFixture f(R"({"resources": [{"source_id": "R1"}],
                      "reviews": [{"source_id": "R1", "body": "great"}, {"source_id": "R1", "body": "Great"},
                                  {"source_id": "R9", "body": "lost"}]})");
  f.item_uploaded();
  // Two answers for two posts: the third review fails before anything is sent.
  f.answer_imports_with(R"({"status": "imported"})", 2);
  // After each import the sender reads the item's reviews back and looks for the text. Outer white
  // space is ignored, so "great" is found, but case is not, so "Great" fails even though its
  // import was reported as done.
  f.gateway.script(scripted("GET", "/resources/r1/reviews", 200, R"({"reviews": [{"body": "  great\n"}]})"));
  f.gateway.script(scripted("GET", "/resources/r1/reviews", 200, R"({"reviews": [{"body": "  great\n"}]})"));
  ASSERT_TRUE(upload_reviews(f.run, "resources"));
  EXPECT_EQ(f.run.failures,
            (std::vector<std::string>{
                "reviews.csv row 2 [body]: the upload finished, but the server does not show this review on its item",
                "reviews.csv row 3 [source_id]: resource R9 was not uploaded"}));
  EXPECT_TRUE(f.run.progress.is_done("reviews", "R1#1"));
  EXPECT_EQ(f.run.tallies["reviews"], (Tally{1, 0, 2}));
}

TEST(UploadReviews, ARejectedImportFailsWithTheStatusPrefix) {
  SenderFixture f(R"({"resources": [{"source_id": "R1"}], "reviews": [{"source_id": "R1", "body": "b"}]})");
  f.item_uploaded();
  // The answer arrives with HTTP status 200; the 422 in the failure text stems from the rejected
  // status in the body.
  f.answer_imports_with(R"({"status": "rejected", "message": "no reviews for test-key"})");
  ASSERT_TRUE(upload_reviews(f.run, "resources"));
  EXPECT_EQ(f.run.failures,
            std::vector<std::string>{"reviews.csv row 1 [(request)]: HTTP 422: no reviews for [redacted]"});
}

TEST(UploadQuestions, EachQuestionFollowsItsReportedRow) {
  SenderFixture f(R"({"resources": [{"source_id": "R1"}],
                      "q-and-a": [{"source_id": "R1", "question": "a?"}, {"source_id": "R1", "question": "b?"},
                                  {"source_id": "R1", "question": "c?"}, {"source_id": "R1", "question": "d?"}]})");
  f.item_uploaded();
  // Written with spaces around the question to show that the key trims them. Row 1 therefore
  // counts as done and is not sent.
  f.run.progress.data["q-and-a"][question_key("R1", " a? ")] = {{"status", "done"}};
  // Rows in the answer number the questions that were sent, not those of the section: 1 is b?, 2
  // is c? and 3 is d?. The entry with 2.0 does not settle c?, the failed one does, and d? is not
  // mentioned at all.
  f.answer_imports_with(R"({"status": "imported", "q_and_a": [
      {"row": 1, "status": "skipped", "question_id": "q2"}, {"row": 2.0, "status": "imported"},
      {"row": 2, "status": "failed", "reason": "too short"}]})");
  ASSERT_TRUE(upload_questions(f.run, "resources"));
  EXPECT_EQ(f.run.failures, (std::vector<std::string>{
                                "q-and-a.csv row 3 [(row)]: too short",
                                "q-and-a.csv row 4 [(row)]: the server did not report this question; it may not "
                                "read q-and-a yet"}));
  // Skipped are a?, done before, and b?, which the server already had. Failed are c? and d?.
  EXPECT_EQ(f.run.tallies["q-and-a"], (Tally{0, 2, 2}));
  // A question the server skipped is recorded with its id all the same, so the next pass leaves it
  // out.
  EXPECT_EQ(f.run.progress.data["q-and-a"][question_key("R1", "b?")]["question_id"], "q2");
  // Only the three open questions were sent, in section order.
  Json sent = Json::parse(f.gateway.requests().back().body);
  ASSERT_EQ(sent["q-and-a"].size(), 3u);
  EXPECT_EQ(sent["q-and-a"][0]["question"], "b?");
}

TEST(UploadQuestions, ARejectedImportFailsEveryOpenQuestionWithoutPrefix) {
  SenderFixture f(R"({"resources": [{"source_id": "R1"}],
                      "q-and-a": [{"source_id": "R1", "question": "a?"}, {"source_id": "R1", "question": "b?"}]})");
  f.item_uploaded();
  f.answer_imports_with(R"({"status": "rejected", "reason": "not now"})");
  ASSERT_TRUE(upload_questions(f.run, "resources"));
  // One refusal is repeated for each open question, and the reason stands alone, without the HTTP
  // 422 that a refused review gets.
  EXPECT_EQ(f.run.failures, (std::vector<std::string>{"q-and-a.csv row 1 [(row)]: not now",
                                                      "q-and-a.csv row 2 [(row)]: not now"}));
  EXPECT_TRUE(upload_questions(f.run, "bundles"));  // R1 is no bundle: nothing more
  EXPECT_EQ(f.run.failures.size(), 2u);
}

}  // namespace
}  // namespace lf
