// The account commands against the fake gateway over real sockets and the
// real Secret Service of the test's private D-Bus session.
#include "account_commands.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "credentials.h"
#include "fake_gateway/fake_gateway.h"

namespace lf::app {
namespace {

// A gateway address on which nothing listens: port 9 (discard) on loopback.
constexpr const char* NOWHERE = "http://127.0.0.1:9";

// The gateway lives for one test, but the key sits in the session's Secret Service, which outlives
// the fixture. The key is therefore removed both before and after each test, so no test starts
// with one left by another.
class AccountCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The commands take no gateway address as an argument. They find it through this environment
    // variable, so it must be set before a command runs.
    point_at(gateway_.url());
    forget_key();
  }
  void TearDown() override {
    forget_key();
    unsetenv("LESSONFAIR_GATEWAY_URL");
  }

  static void point_at(const std::string& url) { setenv("LESSONFAIR_GATEWAY_URL", url.c_str(), 1); }

  // NotFound counts as success, because a test that stored no key leaves nothing to delete.
  // Another error fails the test, since an old key could still be there.
  static void forget_key() {
    auto entry = credential_entry(API_KEY_ENTRY);
    ASSERT_TRUE(entry) << entry.error().message();
    auto removed = entry->delete_credential();
    ASSERT_TRUE(removed || removed.error().kind() == ErrorKind::NotFound) << removed.error().message();
  }

  // Writes the entry directly instead of going through `sign_in`, so no request reaches the
  // gateway and a key that it would refuse can be stored as well.
  static void store_key(const std::string& key) {
    auto entry = credential_entry(API_KEY_ENTRY);
    ASSERT_TRUE(entry) << entry.error().message();
    ASSERT_TRUE(entry->set_password(key));
  }

  // Counts the requests the fake gateway has recorded. Zero shows that a command decided its
  // answer on this computer alone.
  size_t gateway_calls() const { return gateway_.requests().size(); }

  fake::FakeGateway gateway_;
};

fake::Settings brokers(bool shopify, bool etsy) {
  fake::Settings settings;
  settings.shopify_broker = shopify;
  settings.etsy_broker = etsy;
  return settings;
}

// Pins the fallback order. `name` is used only when `store_name` is absent: a null or a number in
// `store_name` gives "Your store" even though store 3 and store 6 also have the name "B". An empty
// string is still a string and stays empty, as store 4 shows.
TEST(StoreNames, ReadsStoreNameThenName) {
  std::vector<Json> stores = {
      Json::parse(R"({"store_id":"1","store_name":"A","name":"B"})"),
      Json::parse(R"({"store_id":"2","name":"B"})"),
      Json::parse(R"({"store_id":"3","store_name":null,"name":"B"})"),
      Json::parse(R"({"store_id":"4","store_name":""})"),
      Json::parse(R"({"store_id":"5"})"),
      Json::parse(R"({"store_id":"6","store_name":7,"name":"B"})"),
      Json::parse(R"({"store_id":"7","name":["B"]})"),
      Json::parse(R"({"store_id":"8","store_name":{"x":1}})"),
  };
  EXPECT_EQ(store_names(stores), (std::vector<std::string>{"A", "B", "Your store", "", "Your store", "Your store",
                                                            "Your store", "Your store"}));
  // No stores gives an empty list, not one "Your store".
  EXPECT_TRUE(store_names({}).empty());
}

TEST_F(AccountCommands, NoStoredKeyIsSignedOutWithoutCallingTheGateway) {
  auto answer = account();
  ASSERT_TRUE(answer);
  EXPECT_EQ(to_compact(*answer), R"({"signed_in":false,"stores":[]})");
  EXPECT_EQ(gateway_calls(), 0u);
}

// One GET of /stores serves two ends: it proves the key and brings the store names for the answer.
// The key is compared in its trimmed form both in the request header and in the store, so the
// pasted spaces and line breaks must be gone before either use.
TEST_F(AccountCommands, SignInTrimsChecksAndStoresTheKey) {
  gateway_.add_store("Maple Class");
  gateway_.add_store("Second Shop");
  auto answer = sign_in(" \t\r\n" + gateway_.options().api_key + "\n  ");
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_EQ(to_compact(*answer), R"({"signed_in":true,"stores":["Maple Class","Second Shop"]})");
  EXPECT_EQ(load_api_key(), gateway_.options().api_key);

  auto requests = gateway_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/stores");
  EXPECT_EQ(requests[0].header("X-Lessonfair-Api-Key"), gateway_.options().api_key);

  // The stored key now answers `account` the same way.
  auto again = account();
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *answer);
}

// An empty store list still means signed in. Only the `signed_in` field tells this account from a
// signed-out one, whose list is empty too.
TEST_F(AccountCommands, AnAccountWithoutStoresIsSignedIn) {
  auto answer = sign_in(gateway_.options().api_key);
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_EQ(to_compact(*answer), R"({"signed_in":true,"stores":[]})");
  auto again = account();
  ASSERT_TRUE(again);
  EXPECT_EQ(to_compact(*again), R"({"signed_in":true,"stores":[]})");
}

// Whitespace alone is trimmed to nothing and refused before a request is made, so the count stays
// at zero over all three inputs.
TEST_F(AccountCommands, BlankKeyFailsWithoutCallingTheGateway) {
  for (const char* blank : {"", "   ", "\n\t \r\n"}) {
    auto answer = sign_in(blank);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message(), "Paste your API key first.");
  }
  EXPECT_EQ(gateway_calls(), 0u);
  EXPECT_EQ(load_api_key(), std::nullopt);
}

// A new key may replace the stored one only after the gateway has accepted it. Storing first and
// checking later would lose the working key here.
TEST_F(AccountCommands, RefusedKeyKeepsTheEarlierKeyInForce) {
  gateway_.add_store("Maple Class");
  store_key(gateway_.options().api_key);

  auto refused = sign_in("not-a-key");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Lessonfair did not recognise that API key.");
  EXPECT_EQ(load_api_key(), gateway_.options().api_key);

  auto answer = account();
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, Json::parse(R"({"signed_in":true,"stores":["Maple Class"]})"));
}

// The key itself is the right one, so each failure comes from the scripted answer alone. The last
// case has status 200 but an object where a list is expected, so a good status is not enough to
// sign in.
TEST_F(AccountCommands, SignInFailsWithTheGatewaysSentence) {
  struct Case {
    int status;
    std::string body;
    std::string message;
  };
  const std::vector<Case> cases = {
      {403, R"({"message":"no"})", "That API key is not allowed to upload. Uploading needs a Paid plan."},
      {410, R"({"message":"maintenance"})", "Lessonfair has switched this off for now: maintenance"},
      {500, R"({"message":"busy"})", "HTTP 500: busy"},
      {200, R"({"stores":[]})", "Lessonfair sent an answer this app cannot read (expected a JSON list)."},
  };
  for (const Case& c : cases) {
    fake::Script script;
    script.method = "GET";
    script.path = "/stores";
    script.status = c.status;
    script.body = c.body;
    gateway_.script(script);
    auto answer = sign_in(gateway_.options().api_key);
    ASSERT_FALSE(answer) << c.status;
    EXPECT_EQ(answer.error().message(), c.message);
  }
  // Checked once after the loop: had one of the four failures stored the key, it would still be
  // there.
  EXPECT_EQ(load_api_key(), std::nullopt);
}

// Trimming reaches only the ends, so this line break survives it. Inside a header value it would
// begin a second header, X-Other, which is why the request has to fail before anything is sent.
TEST_F(AccountCommands, KeyWithAnInnerLineBreakIsNeitherSentNorStored) {
  auto answer = sign_in(gateway_.options().api_key + "\r\nX-Other: 1");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message().rfind("Could not reach Lessonfair: ", 0), 0u) << answer.error().message();
  EXPECT_EQ(gateway_calls(), 0u);
  EXPECT_EQ(load_api_key(), std::nullopt);
}

TEST_F(AccountCommands, UnreachableGateway) {
  store_key(gateway_.options().api_key);
  point_at(NOWHERE);

  auto answer = account();
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, signed_out_account());
  // The stored key is neither checked further nor removed.
  EXPECT_EQ(load_api_key(), gateway_.options().api_key);

  // The stored key must outlive a sign-in that cannot be checked, and the error text must not
  // repeat the key that was typed.
  auto refused = sign_in("other-key");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message().rfind("Could not reach Lessonfair: ", 0), 0u) << refused.error().message();
  EXPECT_EQ(refused.error().message().find("other-key"), std::string::npos);
  EXPECT_EQ(load_api_key(), gateway_.options().api_key);
}

// A key the gateway does not know makes `account` answer signed out, not fail, and reading the
// account does not delete the key.
TEST_F(AccountCommands, RejectedStoredKeyIsSignedOutAndKept) {
  store_key("stale-key");
  auto answer = account();
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, signed_out_account());
  EXPECT_EQ(load_api_key(), "stale-key");
}

// A key is stored on purpose, to show that the two probes do not carry it. They run in a fixed
// order, Shopify before Etsy, and each result fills its own field.
TEST_F(AccountCommands, SourcesReadyProbesBothSignInsWithoutTheKey) {
  store_key(gateway_.options().api_key);
  gateway_.configure(brokers(true, false));
  auto answer = sources_ready();
  ASSERT_TRUE(answer);
  EXPECT_EQ(to_compact(*answer), R"({"shopify":true,"etsy":false})");

  auto requests = gateway_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/shopify/connect");
  EXPECT_EQ(requests[1].target, "/etsy/connect");
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_NE(request.header("X-Lessonfair-Api-Key"), gateway_.options().api_key);
  }

  // The settings change between two calls in one process, so an answer remembered from the first
  // call would fail here.
  gateway_.configure(brokers(false, true));
  EXPECT_EQ(to_compact(*sources_ready()), R"({"shopify":false,"etsy":true})");

  // A gateway that cannot be reached makes both sources false instead of turning the command into
  // an error.
  point_at(NOWHERE);
  EXPECT_EQ(to_compact(*sources_ready()), R"({"shopify":false,"etsy":false})");
}

// Without a Secret Service: a checked key cannot be kept, and `account`
// still answers. Runs in a fresh process (the session bus is cached once a
// process has reached it).
void without_password_store() {
  // DISPLAY is removed too, because D-Bus can find or start a session bus through the X display
  // when no address is given.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  unsetenv("DISPLAY");
  fake::FakeGateway gateway;
  setenv("LESSONFAIR_GATEWAY_URL", gateway.url().c_str(), 1);

  auto answer = sign_in(gateway.options().api_key);
  const std::string prefix = "This computer's password store is not available: ";
  bool ok = !answer && answer.error().message().rfind(prefix, 0) == 0 && answer.error().message().size() > prefix.size();
  ok = ok && gateway.requests().size() == 1;  // the key was checked first
  auto signed_out = account();
  ok = ok && signed_out && *signed_out == signed_out_account();
  // This runs in a child process whose failed expectations would not reach the parent's report, so
  // the checks are gathered in `ok` and handed over as the exit code.
  std::exit(ok ? 0 : 1);
}

TEST(AccountCommandsWithoutStore, SignInFailsAndAccountIsSignedOut) {
  // The "threadsafe" style starts the test binary again for the child instead of only forking, so
  // the child does not inherit a bus connection that earlier tests opened.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(without_password_store(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace lf::app
