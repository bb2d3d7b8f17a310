// The application handle of lf-dev: what the commands it runs reach of an
// application, without a window. Work runs on the calling thread, events
// go nowhere, and the data folder is the one given.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>
#include <utility>

#include "app_handle.h"

namespace lf::dev {

class DevApp final : public app::AppHandle {
 public:
  explicit DevApp(Result<std::filesystem::path> data_folder) : data_folder_(std::move(data_folder)) {}

  app::AppState& state() override { return state_; }
  void emit(std::string_view, const Json&) override {}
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
};

}  // namespace lf::dev
