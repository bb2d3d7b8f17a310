// The connect commands from start to end: the fake gateway's connect pages
// and sign-in calls over real sockets, the test browser following the
// connect address to the command's listener.
#include "connect_commands.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <thread>

#include "dispatcher.h"
#include "fake_app.h"
#include "fake_gateway/fake_gateway.h"
#include "fake_shops/test_browser.h"
#include "lf/shops/callback_request.h"
#include "quick_commands.h"

namespace lf::app {
namespace {

using namespace std::chrono_literals;

// Time that moves only by the pauses taken, none of them real.
WaitClock paused_time() {
  // Both functions share one time value through the pointer, which keeps it alive after this
  // function returns. A pause of two seconds moves the clock by two seconds at once, so a long
  // wait runs out without delaying the test.
  auto now = std::make_shared<WaitClock::TimePoint>(std::chrono::hours(1));
  return {[now] { return *now; }, [now](std::chrono::milliseconds pause) { *now += pause; }};
}

// Joins three parts: the fake gateway, a test browser that follows the address a command opens,
// and an application whose store starts with a valid API key. Tests replace the browser function
// to play a user who never returns or a browser that fails.
class Connect : public ::testing::Test {
 protected:
  void SetUp() override {
    // The trailing slash is deliberate. The connect address is expected to have a single slash
    // after the host, so the command has to drop this one.
    setenv("LESSONFAIR_GATEWAY_URL", (gateway_.url() + "/").c_str(), 1);
    ASSERT_TRUE(app_->store().set(API_KEY_ENTRY, gateway_.options().api_key));
    app_->set_browser([this](const std::string& url) {
      browser_.open(url);
      return Status();
    });
  }
  void TearDown() override { unsetenv("LESSONFAIR_GATEWAY_URL"); }

  // One flag serves both shops. It belongs to the application's state, so it keeps its value
  // between commands.
  std::atomic<bool>& cancel() { return *app_->state().sign_in_cancel; }
  std::vector<std::string> gateway_targets() const {
    std::vector<std::string> targets;
    // Cuts off the query, which holds values such as the challenge, so that "GET
    // /etsy/connect?challenge=..." becomes "GET /etsy/connect". A target without a query is kept
    // whole.
    for (const auto& request : gateway_.requests()) targets.push_back(request.method + " " + request.target.substr(0, request.target.find('?')));
    return targets;
  }

  fake::FakeGateway gateway_;
  fake::TestBrowser browser_;
  std::shared_ptr<test::FakeApp> app_ = std::make_shared<test::FakeApp>();
};

TEST_F(Connect, EtsyFromTheBrowserToTheStoredSignIn) {
  cancel() = true;  // a cancel from before does not stop the next sign-in
  auto answer = etsy_connect(*app_);
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_EQ(to_compact(*answer), "null");
  EXPECT_FALSE(cancel());

  ASSERT_EQ(browser_.opened().size(), 1u);
  const std::string address = browser_.opened()[0];
  EXPECT_TRUE(address.starts_with(gateway_.url() + "/etsy/connect?challenge=")) << address;
  EXPECT_NE(address.find("&port="), std::string::npos);
  // The browser follows the address on its own, so its visits have to be waited for before the
  // page it was shown can be read.
  auto visits = browser_.wait_for_visits();
  EXPECT_EQ(visits[0].body, success_page());
  // The order matters: the connect page is fetched by the browser first, and the command redeems
  // the sign-in only after the browser has come back.
  EXPECT_EQ(gateway_targets(), (std::vector<std::string>{"GET /etsy/connect", "POST /etsy/redeem"}));

  auto stored = load_etsy_tokens(app_->store());
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->access_token.starts_with("etsy-access-"));
  EXPECT_EQ(stored->shop, std::nullopt);
  EXPECT_EQ(to_compact(*etsy_status(app_->store())), R"({"connected":true,"shop":null})");
}

// The typed name is trimmed, put in lower case and completed, so "  Ms-Rivera \n" is asked for as
// ms-rivera.myshopify.com. The gateway then names another address, and that one, not the typed
// one, is both answered and stored.
TEST_F(Connect, ShopifyAsksForTheTypedStoreAndAnswersTheOneTheGatewayNames) {
  fake::SignInSettings settings;
  settings.shopify_store = "ms-rivera-teaches.myshopify.com";
  gateway_.configure_sign_in(settings);
  auto answer = shopify_connect(*app_, "  Ms-Rivera \n");
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_EQ(*answer, Json("ms-rivera-teaches.myshopify.com"));
  EXPECT_NE(browser_.opened()[0].find("/shopify/connect?shop=ms-rivera.myshopify.com&challenge="), std::string::npos);
  EXPECT_EQ(load_shopify_tokens(app_->store())->shop, "ms-rivera-teaches.myshopify.com");
}

TEST_F(Connect, ARefusedStoreNameEndsAtOnce) {
  for (const char* typed : {"store.example.com", "my store", ""}) {
    // Set to true so that a change would show: a connect that gets past the name check clears the
    // flag, while a refused name must not touch it.
    cancel() = true;
    auto answer = shopify_connect(*app_, typed);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message(), "Type your Shopify store name, the part before .myshopify.com.");
    EXPECT_TRUE(cancel()) << "the flag is left as it was";
  }
  EXPECT_TRUE(browser_.opened().empty());
  EXPECT_TRUE(gateway_.requests().empty());
}

// The key is looked up before the browser is opened, so the user is not sent through a sign-in
// that could not be finished.
TEST_F(Connect, WithoutAnApiKeyNothingIsOpened) {
  ASSERT_TRUE(app_->store().remove(API_KEY_ENTRY));
  EXPECT_EQ(etsy_connect(*app_).error().message(), "Sign in again: your API key is not saved on this computer.");
  EXPECT_EQ(shopify_connect(*app_, "shop").error().message(), "Sign in again: your API key is not saved on this computer.");
  EXPECT_TRUE(browser_.opened().empty());
}

TEST_F(Connect, StoppingTheWaitAndStartingAgain) {
  app_->set_browser([](const std::string&) { return Status(); });  // the user never comes back
  auto waiting = std::async(std::launch::async, [this] { return etsy_connect(*app_); });
  // Gives the connect time to clear the flag and begin its wait. A cancel sent earlier could be
  // wiped out by that clearing, and the wait would go on.
  std::this_thread::sleep_for(300ms);
  // The Shopify cancel stops an Etsy sign-in here, because both wait on the same flag.
  EXPECT_EQ(to_compact(*shopify_cancel(app_->state())), "null");
  // The bound of five seconds makes a cancel that is not noticed fail at this line before the
  // result is asked for.
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(waiting.get().error().message(), "Connecting to Etsy was stopped.");
  EXPECT_TRUE(cancel());

  app_->set_browser([this](const std::string& url) {
    browser_.open(url);
    return Status();
  });
  EXPECT_TRUE(etsy_connect(*app_)) << "the next connect clears the flag";
}

// The browser reports success but never calls back, so only the clock can end the wait. With the
// paused time the whole limit passes without a real delay.
TEST_F(Connect, NobodyComingBackTimesOut) {
  app_->set_browser([](const std::string&) { return Status(); });
  EXPECT_EQ(shopify_connect(*app_, "shop", paused_time()).error().message(),
            "We stopped waiting for Shopify. Try Connect Shopify again.");
  EXPECT_EQ(etsy_connect(*app_, paused_time()).error().message(), "We stopped waiting for Etsy. Try Connect Etsy again.");
}

// Covers two moments of failure: the shop declines, so the browser returns with an error, and the
// gateway answers 503 when the sign-in is redeemed. In neither case may the earlier Etsy record
// change or a Shopify record appear.
TEST_F(Connect, AProblemInTheShopOrAtTheGatewayLeavesTheStoredSignIn) {
  EtsyTokens earlier{"earlier", "r", 1, "Shop"};
  ASSERT_TRUE(save_etsy_tokens(earlier, app_->store()));
  fake::SignInSettings declining;
  declining.connect_error = "declined";
  gateway_.configure_sign_in(declining);
  EXPECT_EQ(etsy_connect(*app_).error().message(),
            "Etsy didn't connect because the request wasn't approved. Try again and choose Allow Access.");
  EXPECT_EQ(shopify_connect(*app_, "shop").error().message(),
            "Shopify didn't connect because the store owner didn't approve it. Try again and choose Install.");
  EXPECT_EQ(browser_.wait_for_visits().back().body, failure_page(Shop::Shopify));

  // Default settings let the connect page succeed again, so that the next failures come from the
  // redeem calls alone.
  gateway_.configure_sign_in({});
  gateway_.script(fake::scripted_answer("POST", "/shopify/redeem", 503, ""));
  gateway_.script(fake::scripted_answer("POST", "/etsy/redeem", 503, ""));
  EXPECT_EQ(shopify_connect(*app_, "shop").error().message(),
            "Lessonfair can't connect to Shopify right now. Try again later.");
  EXPECT_EQ(etsy_connect(*app_).error().message(), "Lessonfair can't connect to Etsy right now. Try again later.");
  EXPECT_EQ(load_etsy_tokens(app_->store()), earlier);
  EXPECT_EQ(load_shopify_tokens(app_->store()), std::nullopt);
}

TEST_F(Connect, TheBrowserAndTheStoreCanFail) {
  app_->set_browser([](const std::string&) { return Status(Error("no program opens web addresses")); });
  EXPECT_EQ(etsy_connect(*app_).error().message(), "Your web browser could not be opened (no program opens web addresses).");

  // The browser is never sent to a gateway that is neither https nor this machine.
  setenv("LESSONFAIR_GATEWAY_URL", "http://gateway.example", 1);
  app_->set_browser([this](const std::string& url) {
    browser_.open(url);
    return Status();
  });
  EXPECT_EQ(etsy_connect(*app_).error().message(),
            "Your web browser could not be opened (the sign-in address is not a secure web address).");
  // The first browser function records nothing, so this check is about the second one: the address
  // was refused before the function was called.
  EXPECT_TRUE(browser_.opened().empty());

  setenv("LESSONFAIR_GATEWAY_URL", gateway_.url().c_str(), 1);
  // Only writing fails, so the API key can still be read and the sign-in runs to its last step,
  // where the new record cannot be kept.
  app_->store().fail_writes("the keyring is locked");
  EXPECT_EQ(shopify_connect(*app_, "shop").error().message(),
            "Your Shopify sign-in could not be saved on this computer: the keyring is locked");
}

// Through the dispatcher, as the page sends them, with the desktop's store.
TEST_F(Connect, TheCommandsAsThePageSendsThem) {
  // A second application is used because this test needs the real Secret Service in place of the
  // fixture's own store. The entries it uses there outlive the test, so the Etsy record is removed
  // at the start and the API key at the end.
  auto app = std::make_shared<test::FakeApp>();
  app->use_store(secret_service());
  (void)secret_service().remove(ETSY_ENTRY);
  ASSERT_TRUE(secret_service().set(API_KEY_ENTRY, gateway_.options().api_key));
  app->set_browser([this](const std::string& url) {
    browser_.open(url);
    return Status();
  });
  // Dispatching only queues the work in this application. The answer exists after `run_tasks`, so
  // reading it earlier would find the optional empty.
  auto send = [&](const std::string& name, Json args) {
    std::optional<Answer> answer;
    CommandCall call{name, std::move(args), app, Reply([&](Answer a) { answer = std::move(a); })};
    EXPECT_TRUE(dispatch_command(call));
    app->run_tasks();
    return *answer;
  };
  Answer connected = send("etsy_connect", Json::object());
  EXPECT_TRUE(connected.ok) << connected.text;
  EXPECT_EQ(connected.text, "null");
  EXPECT_EQ(send("etsy_status", Json::object()).text, R"({"connected":true,"shop":null})");
  // Bad arguments come back as an answer with a text, while dispatching itself still succeeds. A
  // missing key and a value of the wrong type are worded differently.
  EXPECT_EQ(send("shopify_connect", Json::object()).text,
            "invalid args `shop` for command `shopify_connect`: command shopify_connect missing required key shop");
  EXPECT_EQ(send("shopify_connect", Json{{"shop", 5}}).text,
            "invalid args `shop` for command `shopify_connect`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(send("etsy_disconnect", Json::object()).text, "null");
  EXPECT_EQ(send("etsy_status", Json::object()).text, R"({"connected":false,"shop":null})");
  (void)secret_service().remove(API_KEY_ENTRY);
}

}  // namespace
}  // namespace lf::app
