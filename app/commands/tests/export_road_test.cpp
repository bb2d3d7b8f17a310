// The folder check, the subject answers and the reviews gate through their
// commands, against the fake gateway (see export_road_fixture.h).
#include "dispatcher.h"
#include "export_road_fixture.h"
#include "gate_commands.h"
#include "lf/base/safe_file.h"
#include "lf/jobs/agreement.h"

namespace lf::app {
namespace {

using test::describe;
using test::Doc;
using test::ExportRoad;
using test::KEY;
using test::QUESTION;
using test::TempDir;
namespace fs = std::filesystem;

// ---- the folder check and the subject answers -------------------------------

TEST_F(ExportRoad, CheckOfAnExportAndTheRefusalsThatKeepTheJob) {
  // Of the three products just r1 has the subject "Unknown", so the report asks a single question.
  write_two_parts(dir_.path());
  auto report = check_folder(*app_, dir_.path().string());
  ASSERT_TRUE(report) << report.error().message();
  // In this raw string the \n inside the key are two characters, the JSON escape of the line
  // breaks that QUESTION holds.
  EXPECT_EQ(to_compact(*report),
            R"({"kind":"parts","parts":2,"totals":{"stores":1,"products":3,"bundles":0,"reviews":0,"questions":0,)"
            R"("files":3,"bytes":30},"issues":[],"notes":[],)"
            R"("subjects":[{"key":"resources\ntpt\nr1","title":"Pack r1","suggestion":null}]})");
  // Kept to compare pointers later: the same pointer means the job was left alone, not built anew
  // with equal content.
  auto job = held_job();
  ASSERT_TRUE(job);

  // A ZIP part instead of its folder, a missing path, an export missing a part.
  TempDir gap;
  // Parts 1 and 3 without part 2.
  lf::test::write_zip_part(gap.path() / "x-part-1.zip", Doc{});
  lf::test::write_zip_part(gap.path() / "x-part-3.zip", Doc{});
  for (const fs::path& path : {dir_.path() / "shop-part-1.zip", dir_.path() / "missing", gap.path()}) {
    auto refused = check_folder(*app_, path.string());
    ASSERT_FALSE(refused) << path;
    // The folder with the gap can be opened, so its refusal has to give another reason than the
    // other two paths do.
    if (path == gap.path()) {
      EXPECT_NE(refused.error().message(), "That folder could not be opened.");
    } else {
      EXPECT_EQ(refused.error().message(), "That folder could not be opened.");
    }
    EXPECT_EQ(held_job(), job);
  }

  // A folder with neither: the plain report and an empty slot.
  TempDir empty;
  // Unlike the refusals above this check succeeds, and so it replaces the held job with none.
  // Choosing subjects then has nothing to work on.
  auto plain = check_folder(*app_, empty.path().string());
  ASSERT_TRUE(plain);
  EXPECT_EQ(to_compact(*plain),
            R"({"kind":"plain","parts":0,"totals":{"stores":0,"products":0,"bundles":0,"reviews":0,"questions":0,)"
            R"("files":0,"bytes":0},"issues":[],"notes":[],"subjects":[]})");
  EXPECT_FALSE(held_job());
  auto answered = choose_subjects(*app_, {{QUESTION, "Math"}});
  ASSERT_FALSE(answered);
  EXPECT_EQ(answered.error().message(), "Choose your folder again.");
  // The refused answer must not leave a subjects file in a folder that holds no export.
  EXPECT_FALSE(fs::exists(empty.path() / ".lfbulk-subjects.json"));
}

TEST_F(ExportRoad, SubjectAnswersAreSavedInByteOrderAndOnlyExactNamesCount) {
  write_two_parts(dir_.path());
  ASSERT_TRUE(check_folder(*app_, dir_.path().string()));
  auto job = held_job();
  fs::path file = dir_.path() / ".lfbulk-subjects.json";

  // A lower-case "math" is not a subject's exact name. The call succeeds, but the question stays
  // open and the file is written with no answers.
  auto same = choose_subjects(*app_, {{QUESTION, "math"}});
  ASSERT_TRUE(same) << same.error().message();
  EXPECT_EQ((*same)["subjects"].size(), 1u);
  EXPECT_EQ(*read_file(file), "{\n  \"subjects\": {}\n}");

  // The second key belongs to no question of this export and is saved all the same. It comes first
  // in the file, since "bundles" sorts before "resources", whatever the order given.
  auto answered = choose_subjects(*app_, {{QUESTION, "Science"}, {"bundles\nnone\nx", "Math"}});
  ASSERT_TRUE(answered);
  EXPECT_TRUE((*answered)["subjects"].empty());
  EXPECT_EQ(*read_file(file),
            "{\n  \"subjects\": {\n    \"bundles\\nnone\\nx\": \"Math\",\n    \"resources\\ntpt\\nr1\": \"Science\"\n  }\n}");
  // Answers change the job in place: a new check is not needed before the gate or the upload.
  EXPECT_EQ(held_job(), job);

  // A later check of the same folder finds the answers.
  auto again = check_folder(*app_, dir_.path().string());
  ASSERT_TRUE(again);
  EXPECT_TRUE((*again)["subjects"].empty());
  // Saving goes through a temporary file with this prefix in the export's folder; none may be left
  // behind.
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    EXPECT_EQ(entry.path().filename().string().rfind(".lfbulk-subjects-", 0), std::string::npos);
  }
}

TEST_F(ExportRoad, AnswersThatCannotBeSavedNameTheFileAndLeaveTheJob) {
  TempDir folder;
  // A folder inside the temporary one, so the test can delete the export while the TempDir object
  // keeps its own folder.
  fs::path parts = folder.path() / "export";
  fs::create_directory(parts);
  write_two_parts(parts);
  ASSERT_TRUE(check_folder(*app_, parts.string()));
  auto job = held_job();
  // The job is still held in memory, but the place where its answers are saved is gone.
  fs::remove_all(parts);
  auto refused = choose_subjects(*app_, {{QUESTION, "Science"}});
  ASSERT_FALSE(refused);
  // The path named is that of the temporary file, since creating it is the step that fails.
  std::string prefix = "Could not save your subject choices (No such file or directory (os error 2) at path \"" +
                       (parts / ".lfbulk-subjects-").string();
  EXPECT_EQ(refused.error().message().rfind(prefix, 0), 0u) << refused.error().message();
  // The six characters of the temporary name differ from run to run, so the test checks the start,
  // the length and the end of the message.
  EXPECT_EQ(refused.error().message().size(), prefix.size() + 6 + 3);  // six letters or digits, a quote, ")."
  EXPECT_TRUE(refused.error().message().ends_with("\")."));
  EXPECT_EQ(held_job(), job);
}

// ---- the reviews gate -----------------------------------------------------

TEST_F(ExportRoad, GateWithoutReviewsAsksNothing) {
  // With no reviews in the export there is nothing to agree to: the gate opens on its own. The
  // agreement's text is part of the answer even so.
  write_two_parts(dir_.path());
  prepare(dir_.path());
  auto gate = reviews_gate(app_->state());
  ASSERT_TRUE(gate) << gate.error().message();
  EXPECT_EQ(to_compact((*gate)["gate"]), R"({"kind":"no_reviews"})");
  EXPECT_EQ((*gate)["reviews"], 0);
  EXPECT_EQ((*gate)["text"], std::string(AGREEMENT_TEXT));
  EXPECT_TRUE((*gate)["why"].is_null());
  EXPECT_TRUE(reviews_allowed());
  EXPECT_EQ(calls_to("/v1/lfbulk/agreements"), 0u);
}

// Follows the road from the question through refused and accepted wording to an upload that
// carries the review.
TEST_F(ExportRoad, GateAsksThenTheTypedAgreementIsRecorded) {
  write_reviewed_parts(dir_.path());
  prepare(dir_.path());

  auto gate = reviews_gate(app_->state());
  ASSERT_TRUE(gate) << gate.error().message();
  EXPECT_EQ(to_compact((*gate)["gate"]), R"({"kind":"must_ask"})");
  EXPECT_EQ((*gate)["reviews"], 1);
  EXPECT_FALSE(reviews_allowed());

  // Wrong case, an added full stop, a doubled space and nothing at all: each counts as declining,
  // not as an error, and a later correct answer is still taken.
  for (const char* typed : {"i agree", "I agree.", "I  agree", ""}) {
    auto declined = agree(app_->state(), typed);
    ASSERT_TRUE(declined);
    EXPECT_EQ(to_compact((*declined)["gate"]), R"({"kind":"skipped","reason":"declined"})") << typed;
    EXPECT_EQ((*declined)["why"], review_skip_text("declined"));
  }
  // The one call comes from reviews_gate above. The four declined answers never reached the
  // agreements address.
  EXPECT_EQ(calls_to("/v1/lfbulk/agreements"), 1u);  // only the query

  // White space around the words is dropped, line breaks and tabs included; the space between them
  // has to be exact.
  auto agreed = agree(app_->state(), " \n I agree\t\n");
  ASSERT_TRUE(agreed) << agreed.error().message();
  EXPECT_EQ(to_compact((*agreed)["gate"]), R"({"kind":"accepted"})");
  EXPECT_TRUE(reviews_allowed());
  Json agreements = gateway_.state()["agreements"];
  ASSERT_EQ(agreements.size(), 1u);
  // The agreement is tied to this very package by its fingerprint and carries the notice record
  // that came in part 1.
  EXPECT_EQ(agreements[0]["package_id"], package_fingerprint(*held_job()));
  EXPECT_EQ(agreements[0]["notice"]["tool_version"], "shelfpack 2.1");

  // Now on file: the gate accepts and records for this package at once.
  auto accepted = reviews_gate(app_->state());
  ASSERT_TRUE(accepted);
  EXPECT_EQ(to_compact((*accepted)["gate"]), R"({"kind":"accepted"})");
  // The gate itself recorded the second agreement, with nothing typed this time.
  EXPECT_EQ(gateway_.state()["agreements"].size(), 2u);

  // The upload sends the review.
  auto events = upload();
  EXPECT_EQ(events.back().payload["phase"], "done") << to_compact(events.back().payload);
  size_t reviews = 0;
  // Held in a variable so that the loop does not run over a member of a temporary that is already
  // destroyed.
  Json state = gateway_.state();
  for (const auto& item : state["items"]) reviews += item["reviews"].size();
  EXPECT_EQ(reviews, 1u) << testing::PrintToString(describe(events)) << gateway_.state().dump(1);
}

// Consent belongs to the job it was given for. Checking the same folder again makes a new job, and
// the review stays behind until the gate is passed again.
TEST_F(ExportRoad, AGateAnswerHoldsOnlyForTheJobItWasGivenFor) {
  write_reviewed_parts(dir_.path());
  prepare(dir_.path());
  ASSERT_TRUE(agree(app_->state(), "I agree"));
  ASSERT_TRUE(reviews_allowed());

  // Checked again: a new job that the gate has not seen.
  ASSERT_TRUE(check_folder(*app_, dir_.path().string()));
  auto events = upload();
  // Reviews that are not allowed do not stop the upload: the products go up and the run ends as
  // done.
  EXPECT_EQ(events.back().payload["phase"], "done") << to_compact(events.back().payload);
  Json state = gateway_.state();
  ASSERT_EQ(state["items"].size(), 3u);
  for (const auto& item : state["items"]) EXPECT_TRUE(item["reviews"].empty()) << to_compact(item);
}

TEST_F(ExportRoad, ReviewsThatStayBehindAreNeitherCheckedNorSent) {
  write_reviewed_parts(dir_.path());
  prepare(dir_.path());
  auto gate = reviews_gate(app_->state());
  ASSERT_TRUE(gate);
  // The question is left open on purpose; the upload starts without an answer to it.
  ASSERT_EQ((*gate)["gate"]["kind"], "must_ask");
  auto events = upload();
  EXPECT_EQ(events.back().payload["phase"], "done");
  size_t validations = 0;
  for (const auto& request : gateway_.requests()) {
    // Looks through the body of each request, not just the final import, so a review sent along
    // for checking would be found too.
    EXPECT_EQ(request.body.find("Great pack"), std::string::npos) << request.method << " " << request.target;
    validations += request.target == "/bulk-import/validate" ? 1 : 0;
  }
  // Makes sure that validation took place. Without it the search above would pass on a run that
  // sent nothing to validate.
  EXPECT_GT(validations, 0u);
}

TEST_F(ExportRoad, GateRefusalsAndUnavailableAnswers) {
  write_reviewed_parts(dir_.path());
  prepare(dir_.path());
  const std::string query = "/v1/lfbulk/agreements";

  // One answer of the agreements query and what the gate must make of it. Either `gate` or
  // `failure` is filled.
  struct Case {
    int status;
    std::string body;
    std::string gate;  // empty: the command fails with `failure`
    std::string failure;
  };
  // A server error or an empty body skips the reviews. `accepted` counts just as a true boolean,
  // so the text "true" and the number 1 both lead to the question. A refused key is the one case
  // that fails the command.
  const std::vector<Case> cases = {
      {500, R"({"message":"down"})", R"({"kind":"skipped","reason":"agreement_check_unavailable"})", ""},
      {200, "", R"({"kind":"skipped","reason":"agreement_check_unavailable"})", ""},
      {200, R"({"accepted":"true"})", R"({"kind":"must_ask"})", ""},
      {200, R"({"accepted":1})", R"({"kind":"must_ask"})", ""},
      {401, R"({"message":"no"})", "", "Lessonfair did not recognise that API key."},
  };
  for (const Case& c : cases) {
    fake::Script script;
    script.method = "GET";
    script.path = query;
    script.status = c.status;
    script.body = c.body;
    gateway_.script(script);
    {
      // Set to true before each case, so that a false afterwards is the gate's doing, and a true
      // after the failure shows it was not touched. The block frees the lock before
      // reviews_allowed() takes it again.
      std::lock_guard lock(app_->state().reviews_allowed_mutex);
      app_->state().reviews_allowed = true;
    }
    auto gate = reviews_gate(app_->state());
    if (c.gate.empty()) {
      ASSERT_FALSE(gate);
      EXPECT_EQ(gate.error().message(), c.failure);
      EXPECT_TRUE(reviews_allowed());  // a failure changes nothing
    } else {
      ASSERT_TRUE(gate) << gate.error().message();
      EXPECT_EQ(to_compact((*gate)["gate"]), c.gate) << c.body;
      EXPECT_FALSE(reviews_allowed());
    }
  }

  // A recording refused with 409 leaves the reviews behind.
  fake::Script refused;
  // This time the query is not scripted, only the recording. Even with the right words typed, an
  // agreement that could not be recorded does not count.
  refused.method = "POST";
  refused.path = query;
  refused.status = 409;
  refused.body = R"({"error":"no"})";
  gateway_.script(refused);
  auto agreed = agree(app_->state(), "I agree");
  ASSERT_TRUE(agreed);
  EXPECT_EQ(to_compact((*agreed)["gate"]), R"({"kind":"skipped","reason":"agreement_check_unavailable"})");
}

TEST_F(ExportRoad, GateWithoutNoticeRecordKeyOrJob) {
  // A product of the export tool's seller-run import needs a notice record.
  Doc one;
  // The name and value pair marks the product as coming from a seller-run import. The parts are
  // written without a notice record, so the reviews cannot go along.
  Json seller_run = lf::test::resource_row("r9");
  seller_run["name_values"] = Json::array({Json{{"name", "source"}, {"value", "seller-run import"}}});
  one.resources.push_back(seller_run);
  one.reviews.push_back(lf::test::review_row("r2"));
  write_two_parts(dir_.path(), one);
  ASSERT_TRUE(check_folder(*app_, dir_.path().string()));
  auto gate = reviews_gate(app_->state());
  ASSERT_TRUE(gate) << gate.error().message();
  EXPECT_EQ(to_compact((*gate)["gate"]), R"({"kind":"skipped","reason":"no_notice_record"})");
  EXPECT_EQ((*gate)["why"], review_skip_text("no_notice_record"));
  // The missing record is noticed locally, before the gateway is asked.
  EXPECT_EQ(calls_to("/v1/lfbulk/agreements"), 0u);

  forget_key();
  // Both commands run before the loop starts. Even a typed "no" fails here, so the key is looked
  // for before the words are judged.
  for (auto answer : {reviews_gate(app_->state()), agree(app_->state(), "no")}) {
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message(), "Sign in again: your API key is not saved on this computer.");
  }
  // The key is put back, so that the empty job slot is the only thing wrong in the second round.
  store_key(KEY);
  replace_prepared_job(*app_->state().prepared_job, nullptr);
  for (auto answer : {reviews_gate(app_->state()), agree(app_->state(), "I agree")}) {
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message(), "Choose your folder again.");
  }
}

TEST_F(ExportRoad, ReviewsTheMarketplaceSetsAsideAreNotedInTheOutcome) {
  write_reviewed_parts(dir_.path());
  prepare(dir_.path());
  // The agreement lets the reviews go out; it is the gateway that then sets them aside. The run
  // still ends as done and the outcome's notes give the reason.
  ASSERT_TRUE(agree(app_->state(), "I agree"));
  fake::Settings settings;
  settings.ignore_reviews_reason = "no_shelfpack_notice";
  gateway_.configure(settings);
  auto events = upload();
  EXPECT_EQ(events.back().payload["phase"], "done");
  EXPECT_EQ(to_compact(events.back().payload["outcome"]["notes"]),
            R"(["1 review(s) were not uploaded: Lessonfair has no Shelfpack notice on file for you, so your reviews )"
            R"(stay behind."])");
}

// What the page sends, through the dispatcher (blocking work runs inline here).
TEST_F(ExportRoad, TheCommandsAnswerThroughTheDispatcher) {
  // Calls a command by name with JSON text. The answer must be there as soon as dispatch_command
  // returns, as this app runs the work inline.
  auto call = [this](const char* name, const char* args) {
    std::optional<Answer> answer;
    CommandCall c{name, Json::parse(args), app_, Reply([&answer](Answer a) { answer = std::move(a); })};
    EXPECT_TRUE(dispatch_command(c));
    EXPECT_TRUE(answer) << name;
    return answer.value_or(Answer::failure("no answer"));
  };
  // No folder has been checked yet, so the three commands that need a job give the same refusal.
  EXPECT_EQ(call("choose_subjects", R"({"chosen": {}})").text, "Choose your folder again.");
  EXPECT_EQ(call("reviews_gate", "{}").text, "Choose your folder again.");
  EXPECT_EQ(call("agree", R"({"typed": "I agree"})").text, "Choose your folder again.");
  EXPECT_FALSE(call("check_folder", R"({"path": 5})").ok);
  write_two_parts(dir_.path());
  Json path = dir_.path().string();
  // dump() puts the path in quotes and escapes it, so the text stays valid JSON whatever the
  // temporary folder is called.
  Answer checked = call("check_folder", (R"({"path": )" + path.dump() + "}").c_str());
  ASSERT_TRUE(checked.ok) << checked.text;
  EXPECT_EQ(Json::parse(checked.text)["kind"], "parts");
  // The \n here are JSON escapes; once parsed, the key equals QUESTION.
  Answer chosen = call("choose_subjects", R"({"chosen": {"resources\ntpt\nr1": "Art"}})");
  ASSERT_TRUE(chosen.ok) << chosen.text;
  EXPECT_TRUE(Json::parse(chosen.text)["subjects"].empty());
  Answer gate = call("reviews_gate", "{}");
  ASSERT_TRUE(gate.ok) << gate.text;
  EXPECT_EQ(Json::parse(gate.text)["gate"]["kind"], "no_reviews");
  // The saved key must not show up in an answer that goes to the page.
  EXPECT_EQ(gate.text.find(KEY), std::string::npos);
}

// Needs no fixture, as the texts depend on the reason alone. Two reasons share one text, and an
// unknown reason gets a general sentence. "Declined" with a capital is unknown, so the comparison
// minds the case.
TEST(ReviewSkipText, EveryReason) {
  EXPECT_EQ(review_skip_text("no_import_agreement"), review_skip_text("declined"));
  EXPECT_EQ(review_skip_text("no_shelfpack_notice"),
            "Lessonfair has no Shelfpack notice on file for you, so your reviews stay behind.");
  EXPECT_EQ(review_skip_text("Declined"), "Your reviews stay behind this time.");
}

}  // namespace
}  // namespace lf::app
