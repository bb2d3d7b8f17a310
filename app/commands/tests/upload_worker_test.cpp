// The upload worker through `start_upload`, against the fake gateway (see
// export_road_fixture.h): every event of a run, pauses, a lost network, the
// marketplace's check, failures and the starts that go nowhere.
#include <system_error>

#include "export_road_fixture.h"
#include "gate_commands.h"
#include "key_echo.h"
#include "lf/jobs/upload_lock.h"
#include "lf/upload/state.h"

namespace lf::app {
namespace {

using test::describe;
using test::Doc;
using test::Event;
using test::ExportRoad;
using test::KEY;
using test::QUESTION;
namespace fs = std::filesystem;

// Compared as literal text inside the final event, so the order of the keys matters as much as the
// counts. Part 1 creates the store and two resources.
const std::string SUMMARY_PART1 =
    R"({"bundles":{"created":0,"skipped":0,"failed":0},"q-and-a":{"created":0,"skipped":0,"failed":0},)"
    R"("resources":{"created":2,"skipped":0,"failed":0},"reviews":{"created":0,"skipped":0,"failed":0},)"
    R"("store pages":{"created":0,"skipped":0,"failed":0},"stores":{"created":1,"skipped":0,"failed":0}})";
// Part 2 adds one resource and finds the store already there from part 1, hence one store skipped
// and none created.
const std::string SUMMARY_PART2 =
    R"({"bundles":{"created":0,"skipped":0,"failed":0},"q-and-a":{"created":0,"skipped":0,"failed":0},)"
    R"("resources":{"created":1,"skipped":0,"failed":0},"reviews":{"created":0,"skipped":0,"failed":0},)"
    R"("store pages":{"created":0,"skipped":0,"failed":0},"stores":{"created":0,"skipped":1,"failed":0}})";

// Starts each test with a two-part export on disk, prepared and past the reviews gate, so that a
// test can go straight to `upload()`. The export has three files of 10 bytes: r1 and r2 in part 1,
// r3 in part 2. The totals of 30 bytes and 3 files below come from this.
class Upload : public ExportRoad {
 protected:
  void SetUp() override {
    ExportRoad::SetUp();
    write_two_parts(dir_.path());
    prepare(dir_.path());
    ASSERT_TRUE(reviews_gate(app_->state()));
  }

  // Every event and answer must keep the API key to itself.
  static void expect_no_key(const std::vector<Event>& events) {
    // Searches the whole payload as text, so a key nested deep in an outcome or a failure is found
    // as well.
    for (const Event& event : events) {
      EXPECT_EQ(to_compact(event.payload).find(KEY), std::string::npos) << describe(event);
    }
  }
  static std::vector<std::string> last_two(const std::vector<Event>& events) {
    std::vector<std::string> lines = describe(events);
    // The minimum keeps the start iterator inside the vector: a run with a single event gives one
    // line instead of stepping before the beginning.
    return {lines.end() - std::min<size_t>(2, lines.size()), lines.end()};
  }
  size_t bulk_imports() {
    size_t count = 0;
    for (const auto& request : gateway_.requests()) {
      // The plural path is what separates sending from checking: the check posts to
      // `/bulk-import/validate`, which does not contain `/bulk-imports`, so it is not counted
      // here.
      count += request.method == "POST" && request.target.find("/bulk-imports") != std::string::npos ? 1 : 0;
    }
    return count;
  }
  std::optional<PartsState> parts_record() {
    // The record is read for this gateway's address. A read that fails becomes an empty optional,
    // so callers have to test it before looking at the parts.
    auto state = read_parts_state(dir_.path() / ".lfbulk-parts-state.json", gateway_.url());
    if (!state) return std::nullopt;
    return *state;
  }
};

TEST_F(Upload, ATwoPartExportGoesUpWithEveryEvent) {
  // A second start while the run is on answers null and starts nothing.
  std::optional<Result<Json>> second;
  app_->on_event([this, &second](const Event& event) {
    if (event.name == "upload-progress" && event.payload["phase"] == "checking") {
      // The second start is made from inside the first run's checking event, while the run is
      // certainly on. The function given for starting a thread fails the test if it is called at
      // all.
      second = start_upload(*app_, {clock_.clock(), [](std::function<void()>) { ADD_FAILURE() << "started"; }});
    }
  });
  auto events = upload();
  ASSERT_TRUE(second && *second);
  // The answer is a success holding null, not an error: a start during a run is simply ignored.
  EXPECT_TRUE((**second).is_null());
  EXPECT_FALSE(app_->state().stop_requested->load());

  std::vector<std::string> lines = describe(events);
  ASSERT_FALSE(lines.empty());
  // The last line is the `upload-finished` event, which is compared on its own below because of
  // its long payload.
  lines.pop_back();
  // Both parts are checked before the first file of either is sent. Each file then gives a
  // progress line before it goes, a log line, and a progress line with its size added, so the
  // bytes read 0, 10, 10, 20, 20, 30. The totals cover the whole job from the first line on.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "progress checking  0/30 bytes 0/3 files Checking your products with Lessonfair",
                       "log Checking shop-part-1 with Lessonfair",
                       "log Checking shop-part-2 with Lessonfair",
                       "log Uploading shop-part-1",
                       "progress uploading images/r1.png 0/30 bytes 0/3 files ",
                       "log uploaded images/r1.png (10 bytes)",
                       "progress uploading images/r1.png 10/30 bytes 1/3 files ",
                       "progress uploading images/r2.png 10/30 bytes 1/3 files ",
                       "log uploaded images/r2.png (10 bytes)",
                       "progress uploading images/r2.png 20/30 bytes 2/3 files ",
                       "log Uploading shop-part-2",
                       "progress uploading images/r3.png 20/30 bytes 2/3 files ",
                       "log uploaded images/r3.png (10 bytes)",
                       "progress uploading images/r3.png 30/30 bytes 3/3 files ",
                       "progress done  30/30 bytes 3/3 files Everything is uploaded.",
                   }));
  EXPECT_EQ(events.back().name, "upload-finished");
  EXPECT_EQ(to_compact(events.back().payload),
            R"({"phase":"done","message":"Everything is uploaded.","outcome":{"parts":[)"
            R"({"name":"shop-part-1","status":"done","summary":)" + SUMMARY_PART1 + "},"
            R"({"name":"shop-part-2","status":"done","summary":)" + SUMMARY_PART2 + "}],"
            R"("failures":[],"notes":[],"stopped_at":null}})");
  expect_no_key(events);

  EXPECT_FALSE(app_->state().upload_running->load());
  EXPECT_TRUE(held_job());  // left in place
  // One request to keep the computer awake and one release: the pair has to balance, or the
  // computer would be kept awake after the run.
  EXPECT_EQ(app_->awake_requests(), 1);
  EXPECT_EQ(app_->awake_releases(), 1);
  auto record = parts_record();
  ASSERT_TRUE(record);
  EXPECT_EQ(to_compact(record->data["parts"]),
            R"({"shop-part-1":{"number":1,"status":"done"},"shop-part-2":{"number":2,"status":"done"}})");

  // Again: both parts are skipped and nothing is sent.
  size_t imports = bulk_imports();
  // The second run starts its count at 30 of 30 bytes from the records. Skipped parts have an
  // empty summary, since nothing was sent for them.
  events = upload();
  EXPECT_EQ(describe(events).front(), "progress checking  30/30 bytes 3/3 files Checking your products with Lessonfair");
  EXPECT_EQ(to_compact(events.back().payload["outcome"]["parts"]),
            R"([{"name":"shop-part-1","status":"skipped","summary":{}},)"
            R"({"name":"shop-part-2","status":"skipped","summary":{}}])");
  EXPECT_EQ(bulk_imports(), imports);
}

TEST_F(Upload, PauseDuringTheCheckSendsNothingAndAResumeFinishes) {
  app_->on_event([this](const Event& event) {
    if (event.name == "upload-progress" && event.payload["phase"] == "checking") {
      // The flag is raised on the first event of the run, before a request for the check goes out,
      // which is why the gateway counts no validations below.
      app_->state().stop_requested->store(true);
    }
  });
  auto events = upload();
  EXPECT_EQ(last_two(events),
            (std::vector<std::string>{"progress paused  0/30 bytes 0/3 files Paused.",
                                      R"(upload-finished {"phase":"paused","message":"Paused.","outcome":null})"}));
  EXPECT_EQ(gateway_.state()["validations"], 0);
  EXPECT_EQ(bulk_imports(), 0u);
  EXPECT_TRUE(app_->state().stop_requested->load());  // the worker never clears it

  // The handler must go before the resume: the next run also sends a checking event, and the
  // handler would pause it again.
  app_->on_event(nullptr);
  events = upload();
  EXPECT_EQ(events.back().payload["phase"], "done");
}

TEST_F(Upload, PauseDuringTheUploadResumesFromTheRecords) {
  app_->on_event([this](const Event& event) {
    if (event.name == "upload-log" && event.payload == "Uploading shop-part-2") {
      // Raised when part 2 is announced, so part 1 is complete and r3 has not been sent: 20 of 30
      // bytes, 2 of 3 files.
      app_->state().stop_requested->store(true);
    }
  });
  auto events = upload();
  EXPECT_EQ(last_two(events),
            (std::vector<std::string>{
                "progress paused  20/30 bytes 2/3 files Paused. Press Resume to carry on.",
                R"(upload-finished {"phase":"paused","message":"Paused. Press Resume to carry on.","outcome":null})"}));
  auto record = parts_record();
  ASSERT_TRUE(record);
  // Only the finished part is in the record. Part 2 was announced but is not listed, so the resume
  // takes it up from its start.
  EXPECT_EQ(to_compact(record->data["parts"]), R"({"shop-part-1":{"number":1,"status":"done"}})");

  app_->on_event(nullptr);
  events = upload();
  std::vector<std::string> lines = describe(events);
  EXPECT_EQ(lines[0], "progress checking  20/30 bytes 2/3 files Checking your products with Lessonfair");
  // The first check after the resume is for part 2: a part recorded as done is not checked again.
  EXPECT_EQ(lines[1], "log Checking shop-part-2 with Lessonfair");
  EXPECT_EQ(lines[2], "log Uploading shop-part-2");
  EXPECT_EQ(to_compact(events.back().payload["outcome"]["parts"]),
            R"([{"name":"shop-part-1","status":"skipped","summary":{}},)"
            R"({"name":"shop-part-2","status":"done","summary":)" + SUMMARY_PART2 + "}]");
  Json state = gateway_.state();
  EXPECT_EQ(state["items"].size(), 3u);
  // Counted at the gateway over both runs, so a product sent again by the resume would show as 2
  // here.
  for (const auto& item : state["items"]) EXPECT_EQ(item["times_imported"], 1) << to_compact(item);
}

TEST_F(Upload, AResumeCountsTheProductsItsRecordsHoldAsDone) {
  app_->on_event([this](const Event& event) {
    if (event.name == "upload-log" && event.payload == "uploaded images/r1.png (10 bytes)") {
      // Stops in the middle of part 1, after r1 and before r2. No part is finished, so the 10
      // bytes and 1 file the resume starts with must come from the records of single products.
      app_->state().stop_requested->store(true);
    }
  });
  auto events = upload();
  ASSERT_EQ(events.back().payload["phase"], "paused");
  app_->on_event(nullptr);
  events = upload();
  EXPECT_EQ(describe(events).front(),
            "progress checking  10/30 bytes 1/3 files Checking your products with Lessonfair");
  EXPECT_EQ(describe(events)[events.size() - 2], "progress done  30/30 bytes 3/3 files Everything is uploaded.");
}

TEST_F(ExportRoad, TwoPartsWithTheSameFileNameCountTwoFiles) {
  Doc one;
  one.resources.push_back(lf::test::resource_row("r1"));
  Doc two;
  Json same_cover = lf::test::resource_row("r2");
  // Both parts now name their cover `images/r1.png`. The paths are relative to each part, so they
  // are two files although the names are equal.
  same_cover["cover_path"] = "images/r1.png";
  two.resources.push_back(same_cover);
  lf::test::write_zip_part(dir_.path() / "shop-part-1.zip", one);
  lf::test::write_folder_part(dir_.path() / "shop-part-2", two);
  // Written after the folder part so that this is the content counted: 14 bytes, against 10 for
  // the cover in the ZIP. Different sizes show that each part's own file is measured, 24 bytes in
  // total.
  lf::test::write_bytes(dir_.path() / "shop-part-2" / "images" / "r1.png", "a longer cover");
  auto job = open_job(dir_.path());
  ASSERT_TRUE(job) << job.error().message();
  JobCount count = count_job(*job, gateway_.url());
  EXPECT_EQ(count.total_files, 2u);
  EXPECT_EQ(count.total_bytes, 10u + 14u);
  EXPECT_EQ(count.done_files, 0u);
}

TEST_F(ExportRoad, AJobWithoutALoadedSetUploadsNothingAndIsDone) {
  // Parts whose ZIP files are refused: their sets are never loaded.
  for (const char* name : {"shop-part-1.zip", "shop-part-2.zip"}) {
    lf::test::write_zip(dir_.path() / name, {lf::test::ZipItem("import.json", Doc{}.text()).encrypt()});
  }
  // The check still answers with a report and leaves a job held, although neither ZIP could be
  // read. That job, without sets, is what the upload below runs on.
  auto report = check_folder(*app_, dir_.path().string());
  ASSERT_TRUE(report) << report.error().message();
  auto events = upload();
  EXPECT_EQ(describe(events),
            (std::vector<std::string>{
                "progress checking  0/0 bytes 0/0 files Checking your products with Lessonfair",
                "progress done  0/0 bytes 0/0 files Everything is uploaded.",
                "upload-finished " + to_compact(Json{{"phase", "done"},
                                                      {"message", "Everything is uploaded."},
                                                      {"outcome", outcome_json(UploadOutcome{{}, {}, held_job()->notes, {}})}}),
            }));
  // With no set loaded there is nothing to check either, so not even a validation is sent.
  EXPECT_EQ(gateway_.requests().size(), 0u);
}

// The 500 ms slices of each wait for the network, in order.
std::vector<size_t> wait_slices(const std::vector<std::chrono::milliseconds>& sleeps) {
  std::vector<size_t> waits;
  bool in_wait = false;
  for (auto pause : sleeps) {
    bool slice = pause == WAIT_SLICE;
    // A slice that follows another kind of pause opens a new wait, and slices in a row add to the
    // same one: slice, slice, other, slice gives {2, 1}. Two waits are told apart only by a pause
    // of another length between them, which the retries of the next attempt supply.
    if (slice && !in_wait) waits.push_back(0);
    if (slice) ++waits.back();
    in_wait = slice;
  }
  return waits;
}

TEST_F(Upload, ALostNetworkIsWaitedOutLongerEachTimeAndTheRunCarriesOn) {
  int losses = 0;
  app_->on_event([this, &losses](const Event& event) {
    // Each attempt starts again with part 1: its first file finds no network,
    // three tries in a row, seven attempts in a row.
    if (event.name == "upload-log" && event.payload == "Uploading shop-part-1" && losses++ < 7) {
      // Only PUT requests are dropped, and three of them use up the tries of one file, so each
      // call here costs exactly one attempt.
      gateway_.drop_next_connections(3, "PUT ");
    }
  });
  auto events = upload();
  EXPECT_EQ(events.back().payload["phase"], "done") << to_compact(events.back().payload);
  // In half-second slices: 30 are 15 seconds, and each wait doubles the last up to 480, or 4
  // minutes. Doubling again would give 960, but the wait is capped at 600 slices, 5 minutes, and
  // stays there.
  EXPECT_EQ(wait_slices(clock_.sleeps()), (std::vector<size_t>{30, 60, 120, 240, 480, 600, 600}));
  size_t waiting = 0;
  for (const Event& event : events) {
    if (event.name != "upload-progress" || event.payload["phase"] != "waiting") continue;
    ++waiting;
    // Only the beginning of the message is compared; what follows the bracket is left open.
    EXPECT_EQ(event.payload["message"].get<std::string>().rfind(
                  "Waiting for the internet. We'll carry on by ourselves. (", 0),
              0u);
  }
  // One event for each wait and not for each slice, or there would be 2130 of them.
  EXPECT_EQ(waiting, 7u);
  // Part 1 was begun eight times but is listed once: lost attempts leave no entries in the
  // outcome.
  EXPECT_EQ(events.back().payload["outcome"]["parts"].size(), 2u);
  EXPECT_EQ(describe(events)[events.size() - 2], "progress done  30/30 bytes 3/3 files Everything is uploaded.");
  expect_no_key(events);
}

TEST_F(Upload, APauseEndsAWaitWithinHalfASecond) {
  app_->on_event([this](const Event& event) {
    if (event.name == "upload-log" && event.payload == "Uploading shop-part-1") {
      gateway_.drop_next_connections(3, "PUT ");
    }
  });
  clock_.on_sleep([this] {
    // The retries of a file sleep too, with other lengths. Testing the latest sleep against
    // `WAIT_SLICE` holds the pause back until the wait for the network has really begun.
    if (!clock_.sleeps().empty() && clock_.sleeps().back() == WAIT_SLICE) app_->state().stop_requested->store(true);
  });
  auto events = upload();
  EXPECT_EQ(events.back().payload["phase"], "paused");
  EXPECT_EQ(events.back().payload["message"], "Paused. Press Resume to carry on.");
  // The first wait would last 30 slices; the flag is looked at between slices, so it ends after
  // one.
  EXPECT_EQ(wait_slices(clock_.sleeps()), (std::vector<size_t>{1}));
}

TEST_F(Upload, ALostNetworkDuringTheCheckIsAnError) {
  // A single lost connection is enough here. Unlike a file, the check is neither tried again nor
  // waited for, which the empty list of sleeps confirms.
  gateway_.drop_next_connections(1, "POST /bulk-import/validate");
  auto events = upload();
  std::vector<std::string> lines = describe(events);
  EXPECT_EQ(events.back().payload["phase"], "error");
  EXPECT_EQ(events.back().payload["message"].get<std::string>().rfind("Could not reach Lessonfair: ", 0), 0u);
  // The run ended before there was a result to report, so the outcome is null and not an empty
  // object.
  EXPECT_TRUE(events.back().payload["outcome"].is_null());
  EXPECT_EQ(lines[lines.size() - 2].rfind("progress error  0/30 bytes 0/3 files Could not reach Lessonfair: ", 0), 0u);
  EXPECT_EQ(bulk_imports(), 0u);
  EXPECT_TRUE(clock_.sleeps().empty());
}

TEST_F(Upload, TheMarketplacesProblemsStopTheRunBeforeAnythingIsSent) {
  fake::Settings settings;
  // Three shapes of problem: complete, without a field, and not an object at all. What is absent
  // is shown as None, so the 7 comes out as `[None]: None` instead of breaking the run.
  settings.validate_problems = Json::parse(R"([{"field":"title","message":"too long"},{"message":"bad"},7])");
  gateway_.configure(settings);
  auto events = upload();
  int validations = gateway_.state()["validations"];
  std::string message = events.back().payload["message"];
  EXPECT_EQ(events.back().payload["phase"], "failed");
  // The gateway gives the same three problems to each check, so the total is three times the
  // number of checks it counted. Two checks would make 6.
  EXPECT_EQ(message.rfind(fill("Lessonfair found {} thing(s) to fix before uploading:\n", 3 * validations), 0), 0u)
      << message;
  EXPECT_NE(message.find(" row 1 [title]: too long\n"), std::string::npos) << message;
  EXPECT_NE(message.find(" row 1 [None]: bad\n"), std::string::npos) << message;
  EXPECT_NE(message.find(" row 1 [None]: None"), std::string::npos) << message;
  EXPECT_EQ(bulk_imports(), 0u);
}

TEST_F(Upload, APartWithFailuresEndsTheRunAndIsNotRecordedDone) {
  fake::Script refused;
  refused.method = "PUT";
  refused.path = "/stores/";
  refused.status = 500;
  refused.body = R"({"message":"disk full"})";
  gateway_.script(refused);
  // The scripted 500 meets the PUT for the store in part 1, so the failure comes early in the run.
  auto events = upload();
  const Json& finished = events.back().payload;
  EXPECT_EQ(finished["phase"], "failed");
  EXPECT_EQ(finished["message"], fill("{} item(s) didn't upload.", finished["outcome"]["failures"].size()));
  EXPECT_EQ(finished["outcome"]["stopped_at"], "shop-part-1");
  // Part 2 is not listed, not even as skipped: the run ends with the part that failed.
  ASSERT_EQ(finished["outcome"]["parts"].size(), 1u);
  EXPECT_EQ(finished["outcome"]["parts"][0]["status"], "failed");
  auto record = parts_record();
  // Either form will do, no record at all or one without parts; what matters is that the failed
  // part is not marked done.
  EXPECT_TRUE(!record || record->data["parts"].empty());

  // Since part 1 was not recorded as done, the next run takes it up again and, with the scripted
  // refusal used up, completes.
  events = upload();
  EXPECT_EQ(events.back().payload["phase"], "done") << to_compact(events.back().payload);
}

TEST_F(Upload, AFolderBeingUploadedFromAnotherWindowIsRefusedAndNothingIsSent) {
  // Declared outside the block so that the lock outlives the result it is moved from. It is held
  // until `reset()` below.
  std::optional<UploadLock> elsewhere;
  {
    auto held = lock_upload(*held_job());
    ASSERT_TRUE(held) << held.error().message();
    elsewhere = std::move(*held);
  }
  auto events = upload();
  // The counts are 0/0 because the lock is tried before the job is counted. The refusal arrives as
  // events, so the page is told in the same way as for a run that failed later.
  EXPECT_EQ(describe(events),
            (std::vector<std::string>{
                "progress error  0/0 bytes 0/0 files This folder is being uploaded in another window. Wait for that "
                "upload to finish.",
                R"(upload-finished {"phase":"error","message":"This folder is being uploaded in another window. )"
                R"(Wait for that upload to finish.","outcome":null})"}));
  EXPECT_TRUE(gateway_.requests().empty());
  EXPECT_FALSE(app_->state().upload_running->load());

  // Once the other upload ends, this one goes through.
  elsewhere.reset();
  events = upload();
  EXPECT_EQ(events.back().payload["phase"], "done") << to_compact(events.back().payload);
}

TEST_F(ExportRoad, TheKeyAGatewayEchoesIsNeverShownLoggedOrWritten) {
  lf::test::write_key_echo_export(dir_.path());
  ASSERT_TRUE(check_folder(*app_, dir_.path().string()));
  // This test uses the plain fixture with its own export, so it has to pass the reviews gate
  // itself before an upload can start.
  auto agreed = agree(app_->state(), "I agree");
  ASSERT_TRUE(agreed);
  ASSERT_EQ((*agreed)["gate"]["kind"], "accepted");
  std::vector<Event> events;
  // Collects the events of the three runs in one list, so that the search for the key at the end
  // covers them together, and returns the payload of the closing event.
  auto run = [&] {
    std::vector<Event> more = upload();
    events.insert(events.end(), more.begin(), more.end());
    return more.back().payload;
  };

  // The marketplace's check, then a refused store.
  fake::Settings settings;
  settings.validate_problems = Json::array({{{"field", "title"}, {"message", std::string("seen ") + KEY}}});
  gateway_.configure(settings);
  Json checked = run();
  EXPECT_EQ(checked["phase"], "failed");
  EXPECT_NE(checked["message"].get<std::string>().find("[title]: seen [redacted]"), std::string::npos);
  // Back to default settings, without the problems: otherwise the next run would end at the check
  // and never reach the store.
  gateway_.configure({});
  fake::Script store;
  store.method = "POST";
  store.path = "/stores";
  store.status = 400;
  store.body = to_compact(Json{{"error", std::string("no store for ") + KEY}});
  gateway_.script(store);
  Json refused = run();
  // The key is replaced inside the gateway's own sentence, while the status and the rest of the
  // text stay readable.
  EXPECT_EQ(refused["outcome"]["failures"][0],
            "echo-part-1/import.json stores row 1 [store_name]: HTTP 400: no store for [redacted]");

  // Then every sender meets an echo.
  lf::test::script_key_echoes(gateway_, KEY);
  Json finished = run();
  EXPECT_EQ(finished["phase"], "failed");
  std::vector<std::string> failures = finished["outcome"]["failures"];
  EXPECT_EQ(failures, lf::test::key_echo_failures());
  for (const Event& event : events) {
    EXPECT_EQ(to_compact(event.payload).find(KEY), std::string::npos) << describe(event);
  }
  // The runs leave their records in the export folder, so the files there are searched as well as
  // the events.
  EXPECT_EQ(lf::test::files_holding(dir_.path(), KEY), std::vector<std::string>{});
}

TEST_F(Upload, StartsThatGoNowhere) {
  // No job: the page still hears how the run ended.
  replace_prepared_job(*app_->state().prepared_job, nullptr);
  auto events = upload();
  EXPECT_EQ(describe(events),
            (std::vector<std::string>{
                "progress error  0/0 bytes 0/0 files Choose your folder again.",
                R"(upload-finished {"phase":"error","message":"Choose your folder again.","outcome":null})"}));
  EXPECT_FALSE(app_->state().upload_running->load());

  // A thread that cannot be made.
  auto refused = start_upload(*app_, {clock_.clock(), [](std::function<void()>) {
                                        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
                                      }});
  ASSERT_FALSE(refused);
  // The system's own text follows the bracket and varies between machines, so only the beginning
  // is compared.
  EXPECT_EQ(refused.error().message().rfind("The upload could not be started (", 0), 0u);
  EXPECT_FALSE(app_->state().upload_running->load());

  // No stored key.
  forget_key();
  // Set beforehand to show that a start clears an old pause request even when it then fails for
  // want of a key.
  app_->state().stop_requested->store(true);
  auto signed_out = start_upload(*app_, options());
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(signed_out.error().message(), "Sign in again: your API key is not saved on this computer.");
  EXPECT_FALSE(app_->state().upload_running->load());
  EXPECT_FALSE(app_->state().stop_requested->load());
}

}  // namespace
}  // namespace lf::app
