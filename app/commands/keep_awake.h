// Keeping the computer awake during an upload. A `KeepAwake` token holds the
// request; dropping it restores the earlier power state. A refused request
// (no session manager, as on a headless machine) yields an inactive token and
// the upload goes on all the same.
#pragma once

#include <functional>
#include <string_view>

typedef struct _GtkApplication GtkApplication;

namespace lf::app {

class KeepAwake {
 public:
  KeepAwake() = default;
  explicit KeepAwake(std::function<void()> release) : release_(std::move(release)) {}
  ~KeepAwake() { reset(); }
  KeepAwake(KeepAwake&& other) noexcept : release_(std::move(other.release_)) { other.release_ = nullptr; }
  KeepAwake& operator=(KeepAwake&& other) noexcept;
  KeepAwake(const KeepAwake&) = delete;
  KeepAwake& operator=(const KeepAwake&) = delete;

  // Whether the system granted the request.
  bool active() const { return static_cast<bool>(release_); }
  void reset();

 private:
  std::function<void()> release_;
};

// Asks the session to prevent suspend while the token lives. May be called
// from any thread: the request itself is made on the main loop.
KeepAwake keep_awake(GtkApplication* app, std::string_view reason);

}  // namespace lf::app
