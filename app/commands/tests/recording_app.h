// An application handle for tests of the export road: the real AppState,
// every event recorded in order (with a hook that runs as each arrives, on
// the emitting thread), keep-awake requests counted, and a clock the test
// steps by hand.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app_handle.h"
#include "lf/base/json.h"
#include "lf/base/text.h"
#include "upload_clock.h"

namespace lf::app::test {

struct Event {
  std::string name;
  Json payload;
};

class RecordingApp final : public AppHandle {
 public:
  AppState& state() override { return state_; }

  void emit(std::string_view name, const Json& payload) override {
    std::function<void(const Event&)> hook;
    Event event{std::string(name), payload};
    {
      std::lock_guard lock(mutex_);
      events_.push_back(event);
      hook = on_event_;
    }
    changed_.notify_all();
    if (hook) hook(event);
  }

  void spawn_blocking(std::function<void()> work) override { work(); }
  Result<std::filesystem::path> app_data_folder() override { return data_folder; }

  KeepAwake keep_awake(std::string_view) override {
    std::lock_guard lock(mutex_);
    ++awake_requests_;
    return KeepAwake([this] {
      std::lock_guard inner(mutex_);
      ++awake_releases_;
    });
  }

  Status open_in_browser(std::string_view) override { return Error("no browser in this test"); }

  void on_event(std::function<void(const Event&)> hook) {
    std::lock_guard lock(mutex_);
    on_event_ = std::move(hook);
  }

  std::vector<Event> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  void clear_events() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }
  int awake_requests() {
    std::lock_guard lock(mutex_);
    return awake_requests_;
  }
  int awake_releases() {
    std::lock_guard lock(mutex_);
    return awake_releases_;
  }

  // Waits (a minute at most) until `count` events of that name arrived.
  bool wait_for(const std::string& name, size_t count = 1) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] {
      size_t seen = 0;
      for (const Event& event : events_) seen += event.name == name ? 1 : 0;
      return seen >= count;
    });
  }

  // What app_data_folder answers; set before the first command runs.
  Result<std::filesystem::path> data_folder = Error("no app data folder in this test");

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  AppState state_;
  std::vector<Event> events_;
  std::function<void(const Event&)> on_event_;
  int awake_requests_ = 0;
  int awake_releases_ = 0;
};

// A clock that moves only when slept on (or stepped); it keeps every sleep.
class StepClock {
 public:
  UploadClock clock() {
    return {[this] {
              std::lock_guard lock(mutex_);
              return now_;
            },
            [this](std::chrono::milliseconds pause) {
              std::function<void()> hook;
              {
                std::lock_guard lock(mutex_);
                now_ += pause;
                sleeps_.push_back(pause);
                hook = on_sleep_;
              }
              if (hook) hook();
            }};
  }
  void step(std::chrono::milliseconds by) {
    std::lock_guard lock(mutex_);
    now_ += by;
  }
  void on_sleep(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    on_sleep_ = std::move(hook);
  }
  std::vector<std::chrono::milliseconds> sleeps() {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  std::mutex mutex_;
  UploadClock::TimePoint now_{std::chrono::hours(1)};
  std::vector<std::chrono::milliseconds> sleeps_;
  std::function<void()> on_sleep_;
};

// One event as a line: "log <text>", "progress <phase> <file> <done>/<total>
// bytes <done>/<total> files <message>", or "finished <payload>".
inline std::string describe(const Event& event) {
  const Json& p = event.payload;
  if (event.name == "upload-log") return "log " + p.get<std::string>();
  if (event.name == "upload-progress") {
    return fill("progress {} {} {}/{} bytes {}/{} files {}", p["phase"].get<std::string>(),
                p["file"].get<std::string>(), p["done_bytes"].get<uint64_t>(), p["total_bytes"].get<uint64_t>(),
                p["done_files"].get<uint64_t>(), p["total_files"].get<uint64_t>(), p["message"].get<std::string>());
  }
  return event.name + " " + to_compact(p);
}

inline std::vector<std::string> describe(const std::vector<Event>& events) {
  std::vector<std::string> lines;
  for (const Event& event : events) lines.push_back(describe(event));
  return lines;
}

}  // namespace lf::app::test
