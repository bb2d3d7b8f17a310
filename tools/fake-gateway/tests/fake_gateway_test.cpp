// The fake gateway behaves as the uploader's tests rely on: items recorded
// once by source name and id, files asked for until they arrive, reviews,
// questions, agreements, checks, and its control calls from outside.
#include "fake_gateway/fake_gateway.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "lf/base/digest.h"
#include "lf/base/text.h"
#include "lf/gateway/client.h"

namespace lf {
namespace {

// Feeds an upload from a string. read copies no more than is left and returns 0 once offset_ has
// reached the end.
class StringStream : public ByteStream {
 public:
  explicit StringStream(std::string data) : data_(std::move(data)) {}
  Result<size_t> read(char* buffer, size_t length) override {
    size_t n = std::min(length, data_.size() - offset_);
    std::copy_n(data_.data() + offset_, n, buffer);
    offset_ += n;
    return n;
  }

 private:
  std::string data_;
  size_t offset_ = 0;
};

// Each test gets a fixture object of its own, and with it a new gateway, so stores, items and
// settings do not carry over from one test to the next.
class FakeGatewayTest : public ::testing::Test {
 protected:
  ApiClient client() const { return ApiClient(gateway.url(), gateway.options().api_key); }

  // Sends a bulk import and returns the answer's JSON. 422 is among the accepted statuses so that
  // tests can look at a rejected import; when the call itself fails, the test is marked failed,
  // null is returned and `status` stays untouched.
  Json import(const std::string& store, const Json& body, uint16_t* status = nullptr) {
    ApiResult<ApiAnswer> answer = client().request("POST", fill("/stores/{}/bulk-imports", store), body, {200, 201, 422});
    EXPECT_TRUE(answer) << (answer ? "" : answer.error().message());
    if (!answer) return Json();
    if (status) *status = answer->status;
    return answer->body.value_or(Json());
  }

  // Uploads to a path that an import answer gave. The status must be 200 even for a file the
  // gateway turns down, since that verdict is in the body. Text that is not JSON gives a discarded
  // value instead of an exception.
  Json put(const std::string& upload_path, const std::string& data) {
    StringStream stream(data);
    ApiResult<RawAnswer> raw = client().upload(upload_path, stream, data.size());
    EXPECT_TRUE(raw) << (raw ? "" : raw.error().message());
    if (!raw) return Json();
    EXPECT_EQ(raw->status, 200) << raw->body;
    return Json::parse(raw->body, nullptr, false);
  }

  // Everything follows from the id, so the same id gives the same item again. A test that needs
  // the file's digest adds it itself.
  static Json resource(const std::string& id) {
    return {{"source", "tpt"}, {"source_id", id}, {"title", "T " + id}, {"cover_path", "images/" + id + ".png"},
            {"file_path", "files/" + id + ".pdf"}};
  }
  static Json body_of(const Json& resources) { return {{"format_version", 1}, {"resources", resources}}; }

  fake::FakeGateway gateway;
};

// Imports r1, uploads only its cover, then imports r1 again. The second answer must refuse the
// item yet still report its two files, one received and one pending.
TEST_F(FakeGatewayTest, AnItemIsImportedOnceAndItsFilesAreAskedForUntilTheyArrive) {
  std::string store = gateway.add_store("Shop");
  uint16_t status = 0;
  Json first = import(store, body_of(Json::array({resource("r1")})), &status);
  EXPECT_EQ(status, 201);
  EXPECT_EQ(first["status"], "imported");
  ASSERT_EQ(first["listings"].size(), 1u);
  EXPECT_EQ(first["listings"][0]["status"], "imported");
  std::string resource_id = first["listings"][0]["resource_id"];
  ASSERT_EQ(first["files"].size(), 2u);
  EXPECT_EQ(first["files"][0]["path"], "images/r1.png");
  EXPECT_EQ(first["files"][0]["role"], "cover");
  EXPECT_EQ(first["files"][0]["source_id"], "r1");

  Json received = put(first["files"][0]["upload_path"], "cover bytes");
  EXPECT_EQ(received["file"]["status"], "received");

  Json second = import(store, body_of(Json::array({resource("r1")})), &status);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(second["listings"][0]["status"], "failed");
  EXPECT_EQ(second["listings"][0]["reason"], "A resource with this source id already exists.");
  // The refusal names the resource from the first import, so a caller can still find it.
  EXPECT_EQ(second["listings"][0]["resource_id"], resource_id);
  EXPECT_EQ(second["files"][0]["status"], "received");
  EXPECT_FALSE(second["files"][0].contains("upload_path"));
  EXPECT_EQ(second["files"][1]["status"], "pending");

  Json state = gateway.state();
  ASSERT_EQ(state["items"].size(), 1u);
  // The refused import counts too: 2 attempts in all, 1 of them refused.
  EXPECT_EQ(state["items"][0]["times_imported"], 2);
  EXPECT_EQ(state["items"][0]["refused"], 1);
  // "cover bytes" is 5 + 1 + 5 = 11 bytes long.
  EXPECT_EQ(state["items"][0]["files"][0]["size"], 11);
  EXPECT_EQ(state["items"][0]["files"][0]["sha256"], sha256_hex("cover bytes"));
  ASSERT_EQ(state["imports"].size(), 2u);
  // The record of the first import also shows what arrived after it: the cover did, the sold file
  // did not.
  EXPECT_EQ(state["imports"][0]["files"][0]["received"], true);
  EXPECT_EQ(state["imports"][0]["files"][1]["received"], false);
}

TEST_F(FakeGatewayTest, ASoldFileMustMatchItsDigest) {
  std::string store = gateway.add_store("Shop");
  Json row = resource("r1");
  row["file_sha512"] = sha512_hex("the real file");
  Json answer = import(store, body_of(Json::array({row})));
  // Index 1 is the sold file; the cover is at 0.
  std::string file_path = answer["files"][1]["upload_path"];
  EXPECT_EQ(put(file_path, "something else")["status"], "rejected");
  // A rejected upload does not use up the path: the right bytes are taken at the same one.
  EXPECT_EQ(put(file_path, "the real file")["status"], "received");
}

TEST_F(FakeGatewayTest, BundlesReviewsAndQuestionsUseTheirResourcesOnlyToNameTheItem) {
  std::string store = gateway.add_store("Shop");
  import(store, body_of(Json::array({resource("r1")})));
  Json bundle = resource("b1");
  bundle["bundle_items"] = Json::array({{{"source", "tpt"}, {"source_id", "r1"}}});
  // r1 is sent only because the bundle refers to it, so the answer has a single listing, for b1.
  Json bundled = import(store, {{"format_version", 1}, {"resources", Json::array({resource("r1")})}, {"bundles", Json::array({bundle})}});
  ASSERT_EQ(bundled["listings"].size(), 1u);
  EXPECT_EQ(bundled["listings"][0]["source_id"], "b1");
  EXPECT_EQ(bundled["listings"][0]["status"], "imported");

  Json review = {{"source_id", "r1"}, {"rating", 5}, {"body", "Great pack"}};
  Json reviewed = import(store, {{"format_version", 1}, {"resources", Json::array({resource("r1")})}, {"reviews", Json::array({review})}});
  EXPECT_TRUE(reviewed["listings"].empty());
  EXPECT_EQ(reviewed["reviews"][0]["status"], "imported");
  std::string resource_id = gateway.state()["items"][0]["resource_id"];
  ApiResult<Json> listed = list_reviews(client(), resource_id);
  ASSERT_TRUE(listed);
  EXPECT_EQ((*listed)["reviews"][0]["body"], "Great pack");

  Json questions = {{{"source_id", "r1"}, {"question", "Is it editable?"}, {"answer", "Yes"}},
                    {{"source_id", "r1"}, {"question", "Which grades?"}, {"answer", "3-5"}}};
  // The request spells the key q-and-a, the answer q_and_a, and rows count from 1.
  Json asked = import(store, {{"format_version", 1}, {"resources", Json::array({resource("r1")})}, {"q-and-a", questions}});
  EXPECT_EQ(asked["q_and_a"][0]["row"], 1);
  EXPECT_EQ(asked["q_and_a"][0]["status"], "imported");
  EXPECT_EQ(asked["q_and_a"][1]["status"], "imported");
  // The same question with extra spaces around it and no answer still counts as a repeat.
  Json again = Json::array({{{"source_id", "r1"}, {"question", "  Is it editable? "}}});
  asked = import(store, {{"format_version", 1}, {"resources", Json::array({resource("r1")})}, {"q-and-a", again}});
  EXPECT_EQ(asked["q_and_a"][0]["status"], "skipped");

  Json state = gateway.state();
  // r1 was sent in five imports, but only the first was for the item itself, so the count stays 1.
  EXPECT_EQ(state["items"][0]["times_imported"], 1);
  EXPECT_EQ(state["items"][0]["questions"].size(), 2u);
  EXPECT_EQ(state["items"][1]["kind"], "bundle");
}

TEST_F(FakeGatewayTest, TunedBehaviour) {
  std::string store = gateway.add_store("Shop");
  fake::Settings settings;
  settings.unknown_standards = {"CCSS;RL.3.1"};
  settings.ignore_reviews_reason = "no_notice_record";
  settings.validate_problems = Json::array({{{"field", "title"}, {"message", "too short"}}});
  gateway.configure(settings);

  Json row = resource("r1");
  row["standards"] = {"CCSS;RL.2.1", "CCSS;RL.3.1"};
  // One unknown standard out of two is enough to fail the whole row, and the item is not recorded.
  Json refused = import(store, body_of(Json::array({row})));
  EXPECT_EQ(refused["status"], "failed");
  EXPECT_EQ(refused["listings"][0]["reason"], "CCSS;RL.3.1 is not a standard in the catalog.");
  EXPECT_TRUE(gateway.state()["items"].empty());

  row["standards"] = {"CCSS;RL.2.1"};
  import(store, body_of(Json::array({row})));
  Json review = {{"source_id", "r1"}, {"body", "Nice"}};
  Json ignored = import(store, {{"format_version", 1}, {"resources", Json::array({row})}, {"reviews", Json::array({review})}});
  EXPECT_EQ(ignored["reviews_ignored"], Json::parse(R"({"count":1,"reason":"no_notice_record"})"));

  ApiResult<ApiAnswer> checked = client().request("POST", "/bulk-import/validate", body_of(Json::array({row})), {200});
  ASSERT_TRUE(checked);
  EXPECT_EQ(checked->body->at("problems"), settings.validate_problems);
  EXPECT_EQ(gateway.state()["validations"], 1);

  uint16_t status = 0;
  // A whole document that is turned down reads "rejected", where the single bad row above read
  // "failed".
  Json rejected = import(store, {{"format_version", 2}, {"resources", Json::array()}}, &status);
  EXPECT_EQ(status, 422);
  EXPECT_EQ(rejected["status"], "rejected");
}

TEST_F(FakeGatewayTest, KeysStoresAndAgreements) {
  // Three kinds of key are tried: an unknown one gets 401, the free one may list stores but gets
  // 403 for creating one, and the paid one may do both.
  EXPECT_EQ(list_stores(ApiClient(gateway.url(), "nobody")).error(), ApiError::key_rejected(401));
  ApiClient free_client(gateway.url(), gateway.options().free_key);
  EXPECT_TRUE(list_stores(free_client));
  ApiResult<ApiAnswer> created = free_client.request("POST", "/stores", Json{{"store_name", "X"}}, {201});
  EXPECT_EQ(created.error(), ApiError::key_rejected(403));

  created = client().request("POST", "/stores", Json{{"store_name", "New"}, {"active", false}}, {201});
  ASSERT_TRUE(created);
  EXPECT_EQ(created->body->at("store_name"), "New");
  EXPECT_EQ((*list_stores(client()))[0]["active"], false);

  std::string digest(64, 'a');
  std::string query = fill("/v1/lfbulk/agreements?agreement_sha256={}", digest);
  // The same query is asked before and after the record is posted, to show that the answer turns
  // from false to true.
  EXPECT_EQ(client().request("GET", query, std::nullopt, {200})->body->at("accepted"), false);
  Json record = {{"agreement_sha256", digest}, {"agreement_version", "1"}, {"lfbulk_version", "uploader-app 0.1.0"},
                 {"package_id", "pkg"}};
  ApiResult<ApiAnswer> recorded = client().request("POST", "/v1/lfbulk/agreements", record, {200, 201, 409});
  ASSERT_TRUE(recorded);
  EXPECT_EQ(recorded->body->at("recorded"), true);
  EXPECT_EQ(client().request("GET", query, std::nullopt, {200})->body->at("accepted"), true);
  record["notice"] = {{"notice_sha256", "short"}, {"tool_version", "1"}, {"accepted_at", "2026-01-01T00:00Z"}};
  // 409 is on the accepted list, so the call counts as answered and its status can be checked.
  recorded = client().request("POST", "/v1/lfbulk/agreements", record, {200, 201, 409});
  ASSERT_TRUE(recorded);
  EXPECT_EQ(recorded->status, 409);
  EXPECT_FALSE(gateway.state()["agreements"][0].contains("key"));
}

// Walks through a sign-in in order: connect, redeem, refresh. Each step uses what the one before
// handed out, so the order cannot be changed.
TEST_F(FakeGatewayTest, ShopSignInCalls) {
  EXPECT_TRUE(broker_configured(client(), "/etsy/connect"));
  // A connect page hands out a grant tied to the challenge of its verifier.
  const std::string verifier = "v-0123456789";
  Digest digest(Digest::Algorithm::Sha256);
  digest.update(verifier);
  std::string challenge = base64url_encode(digest.finish_bytes());
  ApiResult<RawAnswer> page =
      client().raw_call("GET", "/shopify/connect?shop=a-b.myshopify.com&challenge=" + challenge + "&port=4321", {},
                        std::nullopt);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 302);
  std::string location = page->header("Location").value_or("");
  ASSERT_TRUE(location.starts_with("http://127.0.0.1:4321/shopify/done?grant=")) << location;
  // The grant is the only parameter, so everything after the first equals sign is its value.
  std::string grant = location.substr(location.find('=') + 1);

  auto redeem = [&](const std::string& with) {
    return client().request("POST", "/shopify/redeem", Json{{"grant", grant}, {"verifier", with}}, {200});
  };
  // The wrong verifier must come before the right one: it leaves the grant usable, while a
  // successful redeem uses it up.
  EXPECT_EQ(redeem("wrong").error(), ApiError::http(400, "grant_refused"));
  ApiResult<ApiAnswer> tokens = redeem(verifier);
  ASSERT_TRUE(tokens);
  EXPECT_EQ(tokens->body->at("shop"), "a-b.myshopify.com");
  // 3600 comes from the default settings, as this test has not configured the sign-in yet.
  EXPECT_EQ(tokens->body->at("expires_in"), 3600);
  EXPECT_FALSE(redeem(verifier)) << "a grant is redeemed once";

  // A refresh replaces the refresh token; the old one is refused after.
  Json old = {{"shop", "a-b.myshopify.com"}, {"refresh_token", tokens->body->at("refresh_token")}};
  ApiResult<ApiAnswer> renewed = client().request("POST", "/shopify/refresh", old, {200});
  ASSERT_TRUE(renewed);
  EXPECT_NE(renewed->body->at("refresh_token"), old["refresh_token"]);
  EXPECT_EQ(client().request("POST", "/shopify/refresh", old, {200}).error(), ApiError::http(400, "reconnect_shopify"));
  // An empty body holds no refresh token, so no session is found, and the code names the shop from
  // the path.
  EXPECT_EQ(client().request("POST", "/etsy/refresh", Json::object(), {200}).error(),
            ApiError::http(400, "reconnect_etsy"));

  // Without its parameters a connect page answers 400; told to, it sends
  // the browser back with a problem.
  EXPECT_EQ(client().raw_call("GET", "/etsy/connect?port=1", {}, std::nullopt)->status, 400);
  fake::SignInSettings refusing;
  refusing.connect_error = "declined";
  gateway.configure_sign_in(refusing);
  // Etsy needs no store in the query, and no grant is made while an error is set.
  page = client().raw_call("GET", "/etsy/connect?challenge=c&port=99", {}, std::nullopt);
  EXPECT_EQ(page->header("Location"), "http://127.0.0.1:99/etsy/done?error=declined");
}

TEST_F(FakeGatewayTest, DropsOnlyTheConnectionsThatMatch) {
  // Listing stores does not start with "PUT ", so it passes and leaves the one drop waiting for
  // the upload.
  gateway.drop_next_connections(1, "PUT ");
  EXPECT_TRUE(list_stores(client()));
  StringStream data("abc");
  // The store and import need not exist: the relay resets the connection before the server sees
  // the request.
  ApiResult<RawAnswer> dropped = client().upload("/stores/s/bulk-imports/i/files/1", data, 3);
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error().kind(), ApiErrorKind::Unreachable);
  // The single drop is spent, so calls get through again.
  EXPECT_TRUE(list_stores(client()));
}

// The program, driven from outside through its control calls.
TEST(FakeGatewayProgram, PrintsItsPortAndAnswersControlCalls) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    execl(LF_FAKE_GATEWAY_PROGRAM, LF_FAKE_GATEWAY_PROGRAM, static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit leaves without running the exit handlers or flushing the
    // buffers copied from the parent.
    _exit(127);
  }
  // With the parent's write end closed, a child that dies early gives end of file, and fscanf
  // fails instead of waiting forever.
  close(out[1]);
  FILE* lines = fdopen(out[0], "r");
  unsigned port = 0;
  // Waits for the port, which the program prints only after building its gateway, so it can be
  // called from here on.
  ASSERT_EQ(std::fscanf(lines, "%u", &port), 1);
  std::fclose(lines);

  ApiClient control(fill("http://127.0.0.1:{}", port), "test-key");
  auto post = [&](const char* path, Json body) { return control.request("POST", path, body, {200, 201}); };
  ASSERT_TRUE(post("/_fake/stores", {{"store_name", "Outside"}}));
  // The scripted 503 answers only the next GET of /stores; the call after it gets the real list.
  ASSERT_TRUE(post("/_fake/script", {{"method", "GET"}, {"path", "/stores"}, {"status", 503}, {"body", "busy"}}));
  EXPECT_EQ(list_stores(control).error(), ApiError::http(503, "busy"));
  EXPECT_EQ((*list_stores(control))[0]["store_name"], "Outside");
  ApiResult<ApiAnswer> state = control.request("GET", "/_fake/state", std::nullopt, {200});
  ASSERT_TRUE(state);
  EXPECT_EQ(state->body->at("stores").size(), 1u);
  // Read without a key: a client redacts its own key from every answer.
  ApiClient inspector(fill("http://127.0.0.1:{}", port), "");
  ApiResult<ApiAnswer> requests = inspector.request("GET", "/_fake/requests", std::nullopt, {200});
  ASSERT_TRUE(requests);
  // The two are the list_stores calls above, the scripted one included.
  EXPECT_EQ(requests->body->size(), 2u);  // control calls are not recorded
  EXPECT_EQ(requests->body->at(0)["headers"]["x-lessonfair-api-key"], "test-key");
  ASSERT_TRUE(post("/_fake/reset", Json::object()));
  EXPECT_TRUE(list_stores(control)->empty());

  // The program blocks SIGTERM and takes it with sigwait, so the child ends by returning 0 instead
  // of being killed by the signal. waitpid also clears the ended child away.
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace lf
