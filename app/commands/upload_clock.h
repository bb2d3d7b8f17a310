// The upload's notion of time: the monotonic clock and a sleep. The worker
// waits for the network and the event reporter throttles byte progress by
// it; tests hand in a clock they step themselves, so no test sleeps.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace lf::app {

struct UploadClock {
  using TimePoint = std::chrono::steady_clock::time_point;

  std::function<TimePoint()> now;
  std::function<void(std::chrono::milliseconds)> sleep;

  static UploadClock system() {
    return {[] { return std::chrono::steady_clock::now(); },
            [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }};
  }
};

}  // namespace lf::app
