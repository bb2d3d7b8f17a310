// The upload's events: counting finished files, the byte-progress throttle,
// the cap at the totals and the payloads' member orders.
#include "event_reporter.h"

#include <gtest/gtest.h>

#include "recording_app.h"

namespace lf::app {
namespace {

using namespace std::chrono_literals;
using test::describe;
using test::RecordingApp;
using test::StepClock;

// Holds what a reporter is built from, with a recording app on the other end. Tests may change
// count_ first and then call make().
class Reporter : public ::testing::Test {
 protected:
  Reporter() {
    // Sizes are kept by part and path, and images/a.png is in both parts with different sizes. The
    // total is 100 + 900 + 40 = 1040 bytes in 3 files, and has to be kept in step by hand.
    count_.sizes = {{{0, "images/a.png"}, 100}, {{0, "files/b.pdf"}, 900}, {{1, "images/a.png"}, 40}};
    count_.total_files = 3;
    count_.total_bytes = 1040;
  }
  // The throttle measures from the moment the reporter is made, so the time between make() and the
  // first step counts.
  EventReporter make() { return EventReporter(*app_, stop_, count_, clock_.clock()); }
  std::vector<std::string> lines() { return describe(app_->events()); }

  std::shared_ptr<RecordingApp> app_ = std::make_shared<RecordingApp>();
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  StepClock clock_;
  JobCount count_;
};

TEST_F(Reporter, FinishedFilesCountOncePerPartAndPathAndNeverPastTheTotals) {
  // The three members belong together: b.pdf is marked as done, and its 900 bytes and one file are
  // already in the sums.
  count_.done = {{0, "files/b.pdf"}};  // finished in an earlier run
  count_.done_files = 1;
  count_.done_bytes = 900;
  EventReporter reporter = make();
  // A start sends an event but adds nothing: the first line still shows 900 bytes and 1 file. The
  // Sent after it adds 100 bytes and makes it 2 files.
  reporter.file_done("images/a.png", FileOutcome::Started, std::nullopt);
  reporter.file_done("images/a.png", FileOutcome::Sent, std::nullopt);
  reporter.file_done("images/a.png", FileOutcome::AlreadyReceived, std::nullopt);  // a later attempt
  reporter.file_done("files/b.pdf", FileOutcome::AlreadyReceived, std::nullopt);   // done before the run
  reporter.file_done("images/unknown.png", FileOutcome::Sent, std::nullopt);      // not in the count
  // A failure reported for a file that is already counted passes its message on and takes nothing
  // back.
  reporter.file_done("files/b.pdf", FileOutcome::Failed, std::string("HTTP 500: busy"));
  // Moves the reporter to the second part. Without it the next a.png would be taken for the one
  // already counted, and the sums would stay at 1000 bytes and 2 files.
  reporter.begin_part(1);
  reporter.file_done("images/a.png", FileOutcome::Sent, std::nullopt);  // the other part's file of that name
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "progress uploading images/a.png 900/1040 bytes 1/3 files ",
                         "progress uploading images/a.png 1000/1040 bytes 2/3 files ",
                         "progress uploading images/a.png 1000/1040 bytes 2/3 files ",
                         "progress uploading files/b.pdf 1000/1040 bytes 2/3 files ",
                         "progress uploading images/unknown.png 1000/1040 bytes 2/3 files ",
                         "progress uploading files/b.pdf 1000/1040 bytes 2/3 files HTTP 500: busy",
                         "progress uploading images/a.png 1040/1040 bytes 3/3 files ",
                     }));
}

TEST_F(Reporter, BytesGoOutAtMostEvery150MillisecondsAndNeverPastTheTotal) {
  EventReporter reporter = make();
  reporter.bytes_sent("files/b.pdf", 10, 900);  // within 150 ms of the reporter's start
  // At 149 ms the call is still dropped; one more millisecond makes 150, and that is enough to
  // send.
  clock_.step(149ms);
  reporter.bytes_sent("files/b.pdf", 20, 900);
  clock_.step(1ms);
  reporter.bytes_sent("files/b.pdf", 30, 900);
  // 100 ms after the last event sent, so this one is dropped. It does not restart the wait: 50 ms
  // later the next call goes out.
  clock_.step(100ms);
  reporter.bytes_sent("files/b.pdf", 40, 900);
  clock_.step(50ms);
  reporter.bytes_sent("files/b.pdf", 5000, 900);  // more than the total
  // Sent with no time passed since the last event. It shows 0 bytes again because the bytes under
  // way belong to no finished file.
  reporter.file_done("files/b.pdf", FileOutcome::Started, std::nullopt);  // not throttled
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "progress uploading files/b.pdf 30/1040 bytes 0/3 files ",
                         "progress uploading files/b.pdf 1040/1040 bytes 0/3 files ",
                         "progress uploading files/b.pdf 0/1040 bytes 0/3 files ",
                     }));
}

// The payloads are compared as text, so a changed member order fails the test even where the
// values are equal.
TEST_F(Reporter, PayloadsKeepTheirMemberOrder) {
  EventReporter reporter = make();
  reporter.log_line("uploaded images/a.png (100 bytes)");
  UploadOutcome outcome;
  outcome.parts.push_back({"shop-part-1", "skipped", {}});
  // The three numbers are created, skipped and failed. Resources are given first, yet the payload
  // lists bundles before them.
  outcome.parts.push_back({"shop-part-2", "done", {{"resources", Tally{2, 1, 0}}, {"bundles", Tally{}}}});
  outcome.failures = {"resources.csv row 2 [title]: too long"};
  outcome.notes = {"A note"};
  reporter.emit_upload_finished("done", "Everything is uploaded.", outcome);
  reporter.emit_upload_finished("error", "HTTP 500", std::nullopt);
  auto events = app_->events();
  // One log line, then two events for each finish: a progress event with the closing phase and
  // after it "upload-finished".
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(to_compact(events[0].payload), R"x("uploaded images/a.png (100 bytes)")x");
  // Finishing does not fill up the counts. No file was reported here, so they stay at 0 even with
  // the phase "done".
  EXPECT_EQ(to_compact(events[1].payload),
            R"({"phase":"done","file":"","done_bytes":0,"total_bytes":1040,"done_files":0,"total_files":3,)"
            R"("message":"Everything is uploaded."})");
  EXPECT_EQ(events[2].name, "upload-finished");
  EXPECT_EQ(to_compact(events[2].payload),
            R"({"phase":"done","message":"Everything is uploaded.","outcome":{"parts":[)"
            R"({"name":"shop-part-1","status":"skipped","summary":{}},)"
            R"({"name":"shop-part-2","status":"done","summary":{"bundles":{"created":0,"skipped":0,"failed":0},)"
            R"("resources":{"created":2,"skipped":1,"failed":0}}}],)"
            R"("failures":["resources.csv row 2 [title]: too long"],"notes":["A note"],"stopped_at":null}})");
  EXPECT_EQ(events[3].name, "upload-progress");
  // Without an outcome the member is still there, as null.
  EXPECT_EQ(to_compact(events[4].payload), R"({"phase":"error","message":"HTTP 500","outcome":null})");
}

// The flag is set after the reporter is made and still seen, so the reporter must look at the
// shared flag on each call and not remember its first value.
TEST_F(Reporter, StopIsTheSharedFlag) {
  EventReporter reporter = make();
  EXPECT_FALSE(reporter.should_stop());
  stop_->store(true);
  EXPECT_TRUE(reporter.should_stop());
}

}  // namespace
}  // namespace lf::app
