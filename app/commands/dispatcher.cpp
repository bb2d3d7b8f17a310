/*
 * Finds a command by name in one constant table, runs its body and turns the result, or an escaped
 * exception, into one answer. dispatch_command picks the row and the thread, run_guarded calls the
 * body and catches what it throws, and Reply carries the answer back. The arguments and the reply
 * move out of the call into a pool task, so a caller must not use them once such a call has been
 * accepted. The table is static, which lets a task keep a plain pointer to its row.
 */
#include "dispatcher.h"

#include <array>
#include <exception>

#include "account_commands.h"
#include "connect_commands.h"
#include "draft_commands.h"
#include "etsy_read_commands.h"
#include "folder_commands.h"
#include "gate_commands.h"
#include "lf/base/text.h"
#include "picture_command.h"
#include "quick_commands.h"
#include "review_commands.h"
#include "shopify_read.h"
#include "upload_worker.h"

namespace lf::app {

Answer Answer::success(const Json& value) { return {true, to_compact(value)}; }

// Only the error's message goes into the answer; its kind is dropped here.
Answer Answer::from(const Result<Json>& result) {
  if (result) return success(*result);
  return failure(result.error().message());
}

// send_ is set only while the call is unanswered, so destroying a moved-from or already answered
// reply sends nothing.
Reply::~Reply() {
  if (send_) send(Answer::failure("The command ended without an answer."));
}

Reply& Reply::operator=(Reply&& other) noexcept {
  // Without this test, assigning a reply to itself would answer its own call with a failure.
  if (this != &other) {
    // The reply being overwritten may belong to another call, which would lose its only channel
    // here, so it is answered first.
    if (send_) send(Answer::failure("The command ended without an answer."));
    send_ = std::move(other.send_);
    other.send_ = nullptr;
  }
  return *this;
}

void Reply::send(Answer answer) {
  if (!send_) return;
  // The callback is taken out and send_ cleared before the call. A callback that comes back to
  // this reply then finds it answered, and one that throws does not get a second answer from the
  // destructor. The explicit null is needed because a moved-from std::function has an unspecified
  // state.
  auto send = std::move(send_);
  send_ = nullptr;
  send(std::move(answer));
}

std::string unknown_command(std::string_view name) { return fill("Command {} not found", name); }

namespace {

// Command holds a plain function pointer, so this wrapper supplies the exact signature that the
// table needs.
std::optional<Json> signed_out() { return signed_out_account(); }

std::optional<Json> no_sources() { return no_sources_ready(); }

using Args = const CallArgs&;

// Each row reads its arguments in the table's order and calls its body;
// wiring a body in is a change of the one line that names it.
const std::array<Command, 28> COMMANDS = {{
    {"account", RunMode::Task, [](Args, AppHandle&) { return account(); }, signed_out},
    {"sign_in", RunMode::Task, [](Args a, AppHandle&) {
       return call_with(a, "sign_in", [](std::string key) { return sign_in(key); }, text("apiKey")); }},
    {"sign_out", RunMode::AtOnce, [](Args, AppHandle&) { return sign_out(); }},
    {"subject_list", RunMode::AtOnce, [](Args, AppHandle&) { return subject_list(); }},
    {"sources_ready", RunMode::Task, [](Args, AppHandle&) { return sources_ready(); }, no_sources},
    {"check_folder", RunMode::Task, [](Args a, AppHandle& app) {
       // The outer lambdas capture nothing, which is what lets them convert to the function
       // pointer in Command::body. State such as the app arrives as a parameter and is captured by
       // the inner lambda alone.
       return call_with(a, "check_folder", [&app](std::string path) { return check_folder(app, path); }, text("path")); }},
    {"choose_subjects", RunMode::Task, [](Args a, AppHandle& app) {
       return call_with(a, "choose_subjects", [&app](SubjectChoices chosen) { return choose_subjects(app, chosen); },
                        choices("chosen")); }},
    {"scan_folder", RunMode::Task, [](Args a, AppHandle& app) {
       return call_with(a, "scan_folder", [&app](std::string path, std::optional<std::string> store) {
         return scan_folder(app.app_data_folder(), path, store); }, text("path"), optional_text("store")); }},
    {"save_folder", RunMode::Task, [](Args a, AppHandle& app) {
       return call_with(a, "save_folder", [&app](FolderDraft d) { return save_folder(app, d); }, draft("draft")); }},
    {"build_folder", RunMode::Task, [](Args a, AppHandle& app) {
       return call_with(a, "build_folder", [&app](FolderDraft d) { return build_folder(app, d); }, draft("draft")); }},
    {"relative_path", RunMode::AtOnce, [](Args a, AppHandle&) {
       return call_with(a, "relative_path", relative_path, text("root"), text("path")); }},
    {"picture", RunMode::Task, [](Args a, AppHandle&) {
       return call_with(a, "picture", picture, text("root"), text("path")); }},
    {"reviews_gate", RunMode::Task, [](Args, AppHandle& app) { return reviews_gate(app.state()); }},
    {"agree", RunMode::Task, [](Args a, AppHandle& app) {
       return call_with(a, "agree", [&app](std::string typed) { return agree(app.state(), typed); }, text("typed")); }},
    {"start_upload", RunMode::AtOnce, [](Args, AppHandle& app) { return start_upload(app); }},
    {"pause_upload", RunMode::AtOnce, [](Args, AppHandle& app) { return pause_upload(app.state()); }},
    {"is_uploading", RunMode::AtOnce, [](Args, AppHandle& app) { return is_uploading(app.state()); }},
    {"shopify_status", RunMode::AtOnce, [](Args, AppHandle& app) { return shopify_status(app.credentials()); }},
    {"shopify_connect", RunMode::Task, [](Args a, AppHandle& app) {
       return call_with(a, "shopify_connect", [&app](std::string shop) { return shopify_connect(app, shop); },
                        text("shop")); }},
    {"shopify_read", RunMode::Task, [](Args a, AppHandle& app) {
       return call_with(a, "shopify_read", [&app](std::string files, std::optional<std::string> store) {
         return shopify_read(app, files, store); }, text("files"), optional_text("store")); }},
    {"shopify_reviews", RunMode::Task, [](Args a, AppHandle& app) {
       return call_with(a, "shopify_reviews",
                        [&app](FolderDraft d, std::string path) { return shopify_reviews(app, std::move(d), path); },
                        draft("draft"), text("path")); }},
    {"shopify_cancel", RunMode::AtOnce, [](Args, AppHandle& app) { return shopify_cancel(app.state()); }},
    {"shopify_disconnect", RunMode::AtOnce, [](Args, AppHandle& app) { return shopify_disconnect(app.credentials()); }},
    {"etsy_status", RunMode::AtOnce, [](Args, AppHandle& app) { return etsy_status(app.credentials()); }},
    {"etsy_connect", RunMode::Task, [](Args, AppHandle& app) { return etsy_connect(app); }},
    {"etsy_read", RunMode::Task, [](Args a, AppHandle& app) {
       return call_with(a, "etsy_read", [&app](std::string files, std::optional<std::string> store) {
         return etsy_read(app, files, store); }, text("files"), optional_text("store")); }},
    {"etsy_read_csv", RunMode::Task, [](Args a, AppHandle& app) {
       // Both csv and files are strings, so swapping their readers would still compile. Keep the
       // readers in the order of the inner lambda's parameters.
       return call_with(a, "etsy_read_csv",
                        [&app](std::string csv, std::string files, std::optional<std::string> store) {
                          return etsy_read_csv(app, csv, files, store); },
                        text("csv"), text("files"), optional_text("store")); }},
    {"etsy_disconnect", RunMode::AtOnce, [](Args, AppHandle& app) { return etsy_disconnect(app.credentials()); }},
}};

}  // namespace

std::span<const Command> command_table() { return COMMANDS; }

// The length test must cover each name in the table: a new command shorter than 5 or longer than
// 18 bytes would never be found until the bounds are widened.
const Command* find_command(std::string_view name) {
  // Command names are 5 ("agree") to 18 ("shopify_disconnect") bytes long.
  if (name.size() < 5 || name.size() > 18) return nullptr;
  for (const Command& command : COMMANDS) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

Answer run_guarded(const Command& command, const CallArgs& args, AppHandle& app) {
  std::string fault;
  try {
    return Answer::from(command.body(args, app));
  } catch (const std::exception& e) {
    fault = e.what();
  } catch (...) {
    fault = "unknown fault";
  }
  // Reached only after an exception; a body that returns an error has been answered above. The
  // hook may itself return nothing, and then the failure text below is used, for example "The
  // command agree stopped unexpectedly (unknown fault)."
  if (command.on_abnormal_end != nullptr) {
    if (auto answer = command.on_abnormal_end()) return Answer::success(*answer);
  }
  return Answer::failure(fill("The command {} stopped unexpectedly ({}).", command.name, fault));
}

bool dispatch_command(CommandCall& call) {
  const Command* command = find_command(call.name);
  if (command == nullptr) return false;
  // An at-once command has sent its answer before this function returns, so its body holds up the
  // delivering thread for as long as it runs.
  if (command->run == RunMode::AtOnce) {
    call.reply.send(run_guarded(*command, call.args, *call.app));
    return true;
  }
  // The task owns everything it needs; nothing keeps a handle to it.
  call.app->spawn_blocking(
      [command, args = std::move(call.args), app = call.app, reply = std::make_shared<Reply>(std::move(call.reply))] {
        // Reply is move-only, and holding it through a shared_ptr keeps it from making the lambda
        // uncopyable. If the task is destroyed without running, the last pointer destroys the
        // Reply, whose destructor answers with a failure.
        reply->send(run_guarded(*command, args, *app));
      });
  // For a task this means accepted, not finished.
  return true;
}

}  // namespace lf::app
