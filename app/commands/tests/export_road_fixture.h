// The fixture of the export road's tests: the fake gateway over real
// sockets with a key of its own, that key in the real Secret Service of the
// test's private D-Bus session, a folder for the export, the recording
// application handle with the real AppState, and a stepped clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "credentials.h"
#include "export_fixture.h"
#include "fake_gateway/fake_gateway.h"
#include "folder_commands.h"
#include "lf/jobs/job.h"
#include "recording_app.h"
#include "temp_dir.h"
#include "upload_worker.h"

namespace lf::app::test {

namespace fs = std::filesystem;
using lf::test::Doc;
using lf::test::TempDir;

// A key no text of the application may show.
constexpr const char* KEY = "lf-key-7d1f3a9c-do-not-show";
constexpr const char* QUESTION = "resources\ntpt\nr1";

inline fake::Options gateway_options() {
  fake::Options options;
  options.api_key = KEY;
  return options;
}

inline std::string notice_record() {
  return R"({"notice_sha256": ")" + std::string(64, 'a') +
         R"(", "tool_version": "shelfpack 2.1", "accepted_at": "2024-05-01T10:00:00Z"})";
}

class ExportRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LESSONFAIR_GATEWAY_URL", gateway_.url().c_str(), 1);
    store_key(KEY);
  }
  void TearDown() override {
    join();
    forget_key();
    unsetenv("LESSONFAIR_GATEWAY_URL");
  }

  static void store_key(const std::string& key) {
    auto entry = credential_entry(API_KEY_ENTRY);
    ASSERT_TRUE(entry) << entry.error().message();
    ASSERT_TRUE(entry->set_password(key));
  }
  static void forget_key() {
    auto entry = credential_entry(API_KEY_ENTRY);
    ASSERT_TRUE(entry);
    (void)entry->delete_credential();
  }

  // Part 1 holds r1 (subject "Unknown") and r2, part 2 holds r3.
  void write_two_parts(const fs::path& folder, Doc one = {}, std::vector<lf::test::ZipItem> extra = {}) {
    one.resources.push_back(lf::test::resource_row("r1", "Unknown"));
    one.resources.push_back(lf::test::resource_row("r2"));
    Doc two;
    two.resources.push_back(lf::test::resource_row("r3"));
    lf::test::write_zip_part(folder / "shop-part-1.zip", one, std::move(extra));
    lf::test::write_zip_part(folder / "shop-part-2.zip", two);
  }

  // Part 1 also holds a review of r2 and the export tool's notice record.
  void write_reviewed_parts(const fs::path& folder) {
    Doc one;
    one.reviews.push_back(lf::test::review_row("r2"));
    write_two_parts(folder, one, {{"notice-acceptance.json", notice_record()}});
  }

  // A checked export with its subject answered: ready for the gate.
  void prepare(const fs::path& folder) {
    ASSERT_TRUE(check_folder(*app_, folder.string()));
    auto report = choose_subjects(*app_, {{QUESTION, "Science"}});
    ASSERT_TRUE(report) << report.error().message();
    ASSERT_TRUE((*report)["subjects"].empty());
    ASSERT_TRUE((*report)["issues"].empty()) << to_compact(*report);
  }

  UploadOptions options() {
    return {clock_.clock(), [this](std::function<void()> work) { threads_.emplace_back(std::move(work)); }};
  }

  // Starts an upload and waits for its "upload-finished"; answers the run's events.
  std::vector<Event> upload() {
    app_->clear_events();
    auto started = start_upload(*app_, options());
    EXPECT_TRUE(started) << started.error().message();
    EXPECT_TRUE(app_->wait_for("upload-finished"));
    join();
    return app_->events();
  }

  void join() {
    for (auto& thread : threads_) thread.join();
    threads_.clear();
  }

  std::shared_ptr<UploadJob> held_job() {
    std::lock_guard lock(app_->state().prepared_job->mutex);
    return app_->state().prepared_job->job;
  }
  bool reviews_allowed() {
    std::lock_guard lock(app_->state().reviews_allowed_mutex);
    return app_->state().reviews_allowed;
  }
  size_t calls_to(const std::string& start) {
    size_t count = 0;
    for (const auto& request : gateway_.requests()) count += request.target.rfind(start, 0) == 0 ? 1 : 0;
    return count;
  }

  fake::FakeGateway gateway_{gateway_options()};
  TempDir dir_;
  std::shared_ptr<RecordingApp> app_ = std::make_shared<RecordingApp>();
  StepClock clock_;
  std::vector<std::thread> threads_;
};

}  // namespace lf::app::test
