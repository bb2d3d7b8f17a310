// An application handle for tests: blocking work is queued for the test to
// run; events are recorded; credentials live in memory; the browser is
// whatever the test hands in (by default there is none).
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app_handle.h"
#include "memory_store.h"

namespace lf::app::test {

class FakeApp final : public AppHandle {
 public:
  AppState& state() override { return state_; }
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), payload);
  }
  void spawn_blocking(std::function<void()> work) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(work));
  }
  Result<std::filesystem::path> app_data_folder() override { return data_folder; }
  KeepAwake keep_awake(std::string_view) override { return KeepAwake(); }
  Status open_in_browser(std::string_view address) override {
    std::function<Status(const std::string&)> browser;
    {
      std::lock_guard lock(mutex_);
      browser = browser_;
    }
    if (!browser) return Error("no browser in this test");
    return browser(std::string(address));
  }
  CredentialStore& credentials() override { return *credentials_; }

  MemoryStore& store() { return store_; }
  // Keeps the credentials in `store` instead (the desktop's, say).
  void use_store(CredentialStore& store) { credentials_ = &store; }
  void set_browser(std::function<Status(const std::string&)> browser) {
    std::lock_guard lock(mutex_);
    browser_ = std::move(browser);
  }

  // The events sent so far, in order: name and payload.
  std::vector<std::pair<std::string, Json>> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  void clear_events() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

  std::size_t pending_tasks() {
    std::lock_guard lock(mutex_);
    return tasks_.size();
  }
  // Runs the queued tasks in order, on the calling thread.
  void run_tasks() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  // What app_data_folder answers; a test may point it elsewhere or make it fail.
  Result<std::filesystem::path> data_folder = std::filesystem::path("/tmp/lf-fake-app");

 private:
  std::mutex mutex_;
  AppState state_;
  MemoryStore store_;
  CredentialStore* credentials_ = &store_;
  std::function<Status(const std::string&)> browser_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::pair<std::string, Json>> events_;
};

}  // namespace lf::app::test
