// The application handle of lf-dev: what the commands it runs reach of an
// application, without a window. Work runs on the calling thread, events
// go to the listener given (by default nowhere), and the data folder is the
// one given.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>
#include <utility>

#include "app_handle.h"

namespace lf::dev {

class DevApp final : public app::AppHandle {
 public:
  using Listener = std::function<void(std::string_view event, const Json& payload)>;

  explicit DevApp(Result<std::filesystem::path> data_folder, Listener listener = nullptr)
      : data_folder_(std::move(data_folder)), listener_(std::move(listener)) {}

  app::AppState& state() override { return state_; }
  void emit(std::string_view event, const Json& payload) override {
    if (listener_) listener_(event, payload);
  }
  void spawn_blocking(std::function<void()> work) override { work(); }
  Result<std::filesystem::path> app_data_folder() override { return data_folder_; }
  app::KeepAwake keep_awake(std::string_view) override { return app::KeepAwake(); }
  // The commands lf-dev runs never sign in to a shop.
  Status open_in_browser(std::string_view) override {
    return Error(ErrorKind::Other, "lf-dev opens no web browser");
  }

 private:
  app::AppState state_;
  Result<std::filesystem::path> data_folder_;
  Listener listener_;
};

}  // namespace lf::dev
