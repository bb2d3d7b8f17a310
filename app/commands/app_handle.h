// The application handle: what commands and the upload worker reach of the
// running application. It comes with every command call and may be kept and
// used by any thread for as long as the process runs.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "app_state.h"
#include "credentials.h"
#include "keep_awake.h"
#include "lf/base/json.h"
#include "lf/base/result.h"

namespace lf::app {

// Owned through `App`; a handle kept beyond one call is taken with
// shared_from_this().
class AppHandle : public std::enable_shared_from_this<AppHandle> {
 public:
  virtual ~AppHandle() = default;

  virtual AppState& state() = 0;

  // Sends the named event with its payload to the page. Any thread; the
  // delivery itself happens on the main loop, in the order of the calls.
  virtual void emit(std::string_view event, const Json& payload) = 0;

  // Runs `work` on a thread of the pool for blocking work.
  virtual void spawn_blocking(std::function<void()> work) = 0;

  // The application's own folder under the user's data folder (not created),
  // or the reason there is none.
  virtual Result<std::filesystem::path> app_data_folder() = 0;

  // Keeps the computer from sleeping while the token lives.
  virtual KeepAwake keep_awake(std::string_view reason) = 0;

  // Hands `address` to the desktop's default handler for web addresses (the
  // user's browser) on the main thread, and waits for it: ok, or the
  // desktop's reason it could not. Any thread but the main one.
  virtual Status open_in_browser(std::string_view address) = 0;

  // Where the commands keep the API key and the shop sign-ins.
  virtual CredentialStore& credentials() { return secret_service(); }
};

using App = std::shared_ptr<AppHandle>;

}  // namespace lf::app
