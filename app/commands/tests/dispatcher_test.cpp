/*
 * Exercises the command table from the outside: a call is built from a name, arguments and a fake
 * application, handed to dispatch_command, and judged by the text its reply receives. At-once
 * commands have answered by the time dispatch returns, while tasks wait in the fake application
 * until run_tasks is called, so a test of a task must run it before reading the answer. The
 * outcome is shared with the reply's callback, which lets a test look at it both before and after.
 * The last tests call run_guarded and Reply directly, to pin down what is answered when a body
 * throws or a reply is dropped.
 */
#include "dispatcher.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>

#include "fake_app.h"

namespace lf::app {
namespace {

using test::FakeApp;

// The count is kept apart from the last answer, so a second answer shows up as 2 instead of
// silently replacing the first.
struct Outcome {
  bool dispatched = false;
  std::optional<Answer> answer;
  int answers = 0;
};

// Dispatches one call and records what comes back through its reply.
std::shared_ptr<Outcome> call(const std::shared_ptr<FakeApp>& app, std::string name, CallArgs args) {
  auto outcome = std::make_shared<Outcome>();
  // The callback holds the shared pointer by value because a task's reply fires after this
  // function has returned; a reference to the local would dangle by then.
  CommandCall c{std::move(name), std::move(args), app, Reply([outcome](Answer a) {
                  outcome->answer = std::move(a);
                  ++outcome->answers;
                })};
  outcome->dispatched = dispatch_command(c);
  if (!outcome->dispatched) {
    // An unknown command leaves the reply for the shell to answer.
    EXPECT_FALSE(c.reply.answered());
    EXPECT_EQ(outcome->answers, 0);
    // Plays the shell's part, so that tests of unknown names find their text in the outcome like
    // any other answer.
    c.reply.send(Answer::failure(unknown_command(c.name)));
  }
  // For a task the outcome is still without an answer here and fills in during run_tasks.
  return outcome;
}

Json args(const char* text) { return Json::parse(text); }

class DispatcherTest : public ::testing::Test {
 protected:
  // gtest makes a new fixture for each test, so the tasks and flags left by one test are not in
  // the next one's application.
  std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>();
};

TEST_F(DispatcherTest, TableHasTheTwentyEightCommandsWithElevenAtOnce) {
  auto table = command_table();
  ASSERT_EQ(table.size(), 28u);
  std::set<std::string_view> at_once;
  std::set<std::string_view> names;
  for (const Command& c : table) {
    names.insert(c.name);
    if (c.run == RunMode::AtOnce) at_once.insert(c.name);
  }
  // Equal names would collapse in the set, so 28 entries from 28 rows mean that no two commands
  // share a name.
  EXPECT_EQ(names.size(), 28u);
  // Whole sets are compared, so a command that moves in either direction between at-once and task
  // fails here.
  EXPECT_EQ(at_once, (std::set<std::string_view>{"sign_out", "subject_list", "start_upload", "shopify_status",
                                                  "shopify_cancel", "shopify_disconnect", "etsy_status",
                                                  "etsy_disconnect", "relative_path", "pause_upload",
                                                  "is_uploading"}));
}

TEST_F(DispatcherTest, NamesMatchExactlyOrNotAtAll) {
  // Near misses of real names: a capital, a trailing space, a bare prefix, nothing at all, one
  // letter too many, and all capitals.
  for (const char* name : {"Account", "account ", "sign", "", "shopify_disconnectx", "SUBJECT_LIST"}) {
    auto outcome = call(app, name, Json::object());
    EXPECT_FALSE(outcome->dispatched) << name;
    EXPECT_EQ(outcome->answer->text, std::string("Command ") + name + " not found");
  }
  // A refused name must not leave a task behind.
  EXPECT_EQ(app->pending_tasks(), 0u);
  EXPECT_EQ(unknown_command("Account"), "Command Account not found");
  // The name is quoted as it came: its own trailing space and the one in the message make two
  // before "not found".
  EXPECT_EQ(unknown_command("account "), "Command account  not found");
}

TEST_F(DispatcherTest, SubjectListAnswersAtOnceOnTheCallingThread) {
  auto outcome = call(app, "subject_list", Json::object());
  ASSERT_TRUE(outcome->dispatched);
  // No run_tasks comes before this, so the answer can only have been given during dispatch.
  ASSERT_EQ(outcome->answers, 1);
  ASSERT_TRUE(outcome->answer->ok);
  Json names = Json::parse(outcome->answer->text);
  ASSERT_EQ(names.size(), 31u);
  EXPECT_EQ(names.front(), "Math");
  EXPECT_EQ(names.back(), "Holidays & Seasonal");
  EXPECT_EQ(app->pending_tasks(), 0u);
}

TEST_F(DispatcherTest, ArgumentFailuresNameTheKeyCommandAndReason) {
  struct Case {
    const char* command;
    CallArgs args;
    const char* text;
  };
  // In every row `root` is at fault: absent, a number, null, or out of reach because the payload
  // is bytes or an array. An array is treated as an object without the key, while bytes get a
  // message of their own.
  const Case cases[] = {
      {"relative_path", args(R"({"path":"/a/b"})"),
       "invalid args `root` for command `relative_path`: command relative_path missing required key root"},
      {"relative_path", args(R"({"root":5,"path":"/a"})"),
       "invalid args `root` for command `relative_path`: invalid type: integer `5`, expected a string"},
      // The first argument that cannot be read decides.
      {"relative_path", args(R"({"root":null,"path":7})"),
       "invalid args `root` for command `relative_path`: invalid type: null, expected a string"},
      {"relative_path", RawBytes{{1, 2, 3}},
       "invalid args `root` for command `relative_path`: command relative_path expected a value for key root "
       "but the IPC call used a bytes payload"},
      {"relative_path", args("[1,2]"),
       "invalid args `root` for command `relative_path`: command relative_path missing required key root"},
  };
  for (const Case& c : cases) {
    auto outcome = call(app, c.command, c.args);
    // Bad arguments still count as dispatched; only an unknown name is handed back to the shell.
    ASSERT_TRUE(outcome->dispatched);
    ASSERT_EQ(outcome->answers, 1);
    EXPECT_FALSE(outcome->answer->ok);
    EXPECT_EQ(outcome->answer->text, c.text);
  }
  EXPECT_EQ(app->pending_tasks(), 0u) << "at-once commands fail on the delivering thread";
}

TEST_F(DispatcherTest, RelativePathAndExtraKeys) {
  auto inside = call(app, "relative_path", args(R"({"root":"/a","path":"/a/b/c.pdf","extra":1})"));
  // Answers are JSON text, so even a plain path arrives inside double quotes.
  EXPECT_EQ(inside->answer->text, R"("b/c.pdf")");
  auto same = call(app, "relative_path", args(R"({"root":"/a","path":"/a"})"));
  EXPECT_EQ(same->answer->text, R"(".")");
  // "/ab" starts with the letters of "/a" but is not inside it, so the path must be compared by
  // whole components; a path outside the root comes back unchanged.
  auto outside = call(app, "relative_path", args(R"({"root":"/a","path":"/ab/c.pdf"})"));
  EXPECT_EQ(outside->answer->text, R"("/ab/c.pdf")");
  // Commands without arguments ignore whatever comes, bytes included.
  auto list = call(app, "subject_list", RawBytes{{1}});
  EXPECT_TRUE(list->answer->ok);
}

TEST_F(DispatcherTest, TasksReadTheirArgumentsInsideTheTask) {
  auto outcome = call(app, "scan_folder", args(R"({"path":"/x","store":3})"));
  ASSERT_TRUE(outcome->dispatched);
  // The number given for `store` is already wrong, yet nothing is answered until the task runs.
  EXPECT_EQ(outcome->answers, 0);
  ASSERT_EQ(app->pending_tasks(), 1u);
  app->run_tasks();
  ASSERT_EQ(outcome->answers, 1);
  EXPECT_EQ(outcome->answer->text,
            "invalid args `store` for command `scan_folder`: invalid type: integer `3`, expected a string");

  // A missing or null store is none; the body then runs (and finds no folder /x).
  for (const char* text : {R"({"path":"/x"})", R"({"path":"/x","store":null})", R"({"path":"/x","store":"S"})"}) {
    auto run = call(app, "scan_folder", args(text));
    app->run_tasks();
    ASSERT_EQ(run->answers, 1);
    EXPECT_FALSE(run->answer->ok);
    // The call fails in either case, so the lack of "invalid args" is what shows that the
    // arguments were read and the body itself failed.
    EXPECT_EQ(run->answer->text.find("invalid args"), std::string::npos) << text;
  }
}

TEST_F(DispatcherTest, EveryArgumentShapeIsRead) {
  struct Case {
    const char* command;
    const char* args;
    const char* failure;  // null: the arguments are read
  };
  // The two shopify_reviews rows show the order of reading: a draft without `root` is blamed first
  // although `path` is absent too, and only a whole draft lets the missing `path` be named. The
  // price 250.0 is refused even though it has no fraction, because a floating point number is not
  // taken for an integer.
  const Case cases[] = {
      {"sign_in", "{}", "invalid args `apiKey` for command `sign_in`: command sign_in missing required key apiKey"},
      // A blank key fails in the body itself, before any network call.
      {"sign_in", R"({"apiKey":" "})", "Paste your API key first."},
      {"choose_subjects", R"({"chosen":{"a":"Math"}})", nullptr},
      {"choose_subjects", R"({"chosen":{"a":1}})",
       "invalid args `chosen` for command `choose_subjects`: invalid type: integer `1`, expected a string"},
      {"choose_subjects", R"({"chosen":[]})",
       "invalid args `chosen` for command `choose_subjects`: invalid type: sequence, expected a map"},
      {"save_folder", R"({"draft":"x"})",
       "invalid args `draft` for command `save_folder`: invalid type: string \"x\", expected struct FolderDraft"},
      {"build_folder", R"({"draft":{"root":"/r","store_name":"","default_price_cents":250.0,"products":[],"skipped":[]}})",
       "invalid args `draft` for command `build_folder`: invalid type: floating point `250.0`, expected i64"},
      {"shopify_reviews", R"({"draft":{}})",
       "invalid args `draft` for command `shopify_reviews`: missing field `root`"},
      {"shopify_reviews", R"({"draft":{"root":"/r","store_name":"","default_price_cents":0,"products":[],"skipped":[]}})",
       "invalid args `path` for command `shopify_reviews`: command shopify_reviews missing required key path"},
      {"etsy_read_csv", R"({"csv":"/c.csv","files":true})",
       "invalid args `files` for command `etsy_read_csv`: invalid type: boolean `true`, expected a string"},
      {"etsy_read_csv", R"({"csv":"/c.csv","files":"/f"})", nullptr},
      {"agree", R"({"typed":1.5})",
       "invalid args `typed` for command `agree`: invalid type: floating point `1.5`, expected a string"},
  };
  for (const Case& c : cases) {
    auto outcome = call(app, c.command, args(c.args));
    app->run_tasks();
    // None of these commands is in the at-once set, so each one answers only after its task has
    // run.
    ASSERT_EQ(outcome->answers, 1) << c.command;
    EXPECT_FALSE(outcome->answer->ok);
    if (c.failure != nullptr) {
      EXPECT_EQ(outcome->answer->text, c.failure);
    } else {
      EXPECT_EQ(outcome->answer->text.find("invalid args"), std::string::npos) << c.command << " " << c.args;
    }
  }
}

TEST_F(DispatcherTest, FlagsOfTheSharedState) {
  // A reference to the application's own state, so what is stored here is what the next command
  // reads.
  auto& state = app->state();
  EXPECT_EQ(call(app, "is_uploading", Json::object())->answer->text, "false");
  state.upload_running->store(true);
  EXPECT_EQ(call(app, "is_uploading", Json::object())->answer->text, "true");

  EXPECT_EQ(call(app, "pause_upload", Json::object())->answer->text, "null");
  EXPECT_TRUE(state.stop_requested->load());
  // The second pause shows that the command sets the flag and does not toggle it.
  EXPECT_EQ(call(app, "pause_upload", Json::object())->answer->text, "null");
  EXPECT_TRUE(state.stop_requested->load());

  EXPECT_EQ(call(app, "shopify_cancel", Json::object())->answer->text, "null");
  EXPECT_TRUE(state.sign_in_cancel->load());
  // Must hold after a cancel, whether the command sets it or leaves it as it was.
  EXPECT_TRUE(state.reviews_allowed);
}

TEST_F(DispatcherTest, ATaskThatFaultsStillAnswersOnce) {
  // Named like a real command but with null in the last field. It fails, while the table's own
  // `account` row below answers ok after the same exception, so the row and not the name decides
  // what a fault answers.
  static const Command throwing{"account", RunMode::Task,
                                [](const CallArgs&, AppHandle&) -> Result<Json> { throw std::runtime_error("boom"); },
                                nullptr};
  Answer plain = run_guarded(throwing, Json::object(), *app);
  EXPECT_FALSE(plain.ok);
  EXPECT_EQ(plain.text, "The command account stopped unexpectedly (boom).");

  // `account` answers signed out and `sources_ready` no sources instead.
  for (const Command& c : command_table()) {
    if (c.name != "account" && c.name != "sources_ready") continue;
    // The table's rows are const, so a copy gets the throwing body and keeps the row's other
    // fields, the last one included.
    Command faulting = c;
    faulting.body = [](const CallArgs&, AppHandle&) -> Result<Json> { throw std::runtime_error("boom"); };
    Answer answer = run_guarded(faulting, Json::object(), *app);
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.text, c.name == "account" ? R"({"signed_in":false,"stores":[]})" : R"({"shopify":false,"etsy":false})");
  }
}

TEST(Reply, ADroppedReplyAnswersAFailureOnce) {
  int answers = 0;
  std::string text;
  {
    Reply reply([&](Answer a) {
      ++answers;
      text = a.text;
    });
    // The move takes the duty to answer along: both objects are destroyed at the end of the block,
    // yet only one answer is counted.
    Reply moved = std::move(reply);
  }
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(text, "The command ended without an answer.");

  Reply once([&](Answer) { ++answers; });
  once.send(Answer::success(nullptr));
  once.send(Answer::success(nullptr));
  // The count stood at 1, the first send makes it 2, and the second send is ignored.
  EXPECT_EQ(answers, 2);
}

}  // namespace
}  // namespace lf::app
