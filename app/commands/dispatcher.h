// The one handler through which the page reaches the back end. It picks one
// of the 28 commands by name, and either runs it at once on the delivering
// thread or hands it to the pool for blocking work; each call it accepts is
// answered exactly once through the call's reply.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app_handle.h"
#include "command_args.h"
#include "lf/base/json.h"
#include "lf/base/result.h"

namespace lf::app {

// A command's answer: compact JSON text on success, the failure text else.
struct Answer {
  bool ok = false;
  std::string text;

  static Answer success(const Json& value);
  static Answer failure(std::string text) { return {false, std::move(text)}; }
  static Answer from(const Result<Json>& result);
};

// The reply channel of one call. Move-only and answered at most once; a
// reply dropped unanswered answers a failure, so no call is left hanging.
class Reply {
 public:
  Reply() = default;
  explicit Reply(std::function<void(Answer)> send) : send_(std::move(send)) {}
  ~Reply();
  Reply(Reply&& other) noexcept : send_(std::move(other.send_)) { other.send_ = nullptr; }
  Reply& operator=(Reply&& other) noexcept;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;

  void send(Answer answer);
  bool answered() const { return !send_; }

 private:
  std::function<void(Answer)> send_;
};

struct CommandCall {
  std::string name;
  CallArgs args = Json::object();
  App app;
  Reply reply;
};

enum class RunMode { AtOnce, Task };

// One row of the command table. `body` reads its arguments and does the
// work; `on_abnormal_end` is what a task answers when its body ends with a
// fault instead of a result (by default the failure text of that end).
struct Command {
  std::string_view name;
  RunMode run;
  Result<Json> (*body)(const CallArgs& args, AppHandle& app);
  std::optional<Json> (*on_abnormal_end)() = nullptr;
};

// The 28 commands, in the order of the interface's list.
std::span<const Command> command_table();

// The command with exactly this name (byte for byte), or null.
const Command* find_command(std::string_view name);

// True when the name is a command: the call is then answered exactly once
// (already, for an at-once command). False for an unknown name: the call's
// reply is left untouched for the shell to answer with `unknown_command`.
bool dispatch_command(CommandCall& call);

// "Command {} not found".
std::string unknown_command(std::string_view name);

// Runs a body, turning an escaped exception into a failure (or the
// command's own answer for that case).
Answer run_guarded(const Command& command, const CallArgs& args, AppHandle& app);

}  // namespace lf::app
