// The browser sign-in over real sockets: the listener's states and answers
// with raw clients, and whole sign-ins through the fake gateway with the
// test browser.
#include "lf/shops/browser_sign_in.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <future>
#include <thread>

#include "fake_gateway/fake_gateway.h"
#include "fake_shops/test_browser.h"
#include "lf/shops/callback_request.h"

namespace lf {
namespace {

using namespace std::chrono_literals;
using fake::RawRequest;
using fake::raw_exchange;

// The full answer to a request that does not end the wait; tests compare it byte for byte.
const std::string NOT_FOUND = callback_response("404 Not Found", "");

// Real time plus an offset the test moves; pauses are real.
class OffsetClock {
 public:
  // The functions hold `this`, so the OffsetClock must outlive every wait that uses its clock.
  WaitClock clock() {
    return {[this] { return std::chrono::steady_clock::now() + std::chrono::milliseconds(offset_ms_.load()); },
            [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }};
  }
  void advance(std::chrono::milliseconds by) { offset_ms_ += by.count(); }

 private:
  // Atomic because the test thread moves it while the waiting thread reads the time.
  std::atomic<int64_t> offset_ms_{0};
};

// Time that moves only by the pauses taken, none of them real.
class PauseClock {
 public:
  // Plain fields are enough here, since the wait using this clock runs on the test's own thread. A
  // fifteen-minute wait then takes next to no real time.
  WaitClock clock() {
    return {[this] { return WaitClock::TimePoint(std::chrono::hours(1)) + paused_; },
            [this](std::chrono::milliseconds pause) {
              paused_ += pause;
              ++pauses_;
            }};
  }
  int pauses() const { return pauses_; }

 private:
  std::chrono::milliseconds paused_{0};
  int pauses_ = 0;
};

std::string get(const std::string& target) { return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; }

// Gives each test its own listener, bound for Etsy, and a way to run the wait on a second thread
// while the test thread plays the client.
class Listening : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = bind_callback_listener(Shop::Etsy);
    ASSERT_TRUE(opened) << opened.error().message();
    listener_.emplace(std::move(*opened));
  }

  // A future from std::async blocks in its destructor until the task is done. A test must
  // therefore end the wait with a grant, a problem code, the cancel flag or a failed listener, or
  // it hangs until the time limit.
  std::future<Result<std::string>> start(Shop shop, WaitClock clock) {
    return std::async(std::launch::async, [this, shop, clock] { return wait_for_callback(*listener_, shop, cancel_, clock); });
  }

  std::string exchange(RawRequest request) { return raw_exchange(listener_->port(), request); }
  std::string exchange(const std::string& bytes) { return exchange(RawRequest{{bytes}}); }

  // Optional because the listener is made in SetUp, where a failed bind can still be reported as a
  // test failure.
  std::optional<CallbackListener> listener_;
  std::atomic<bool> cancel_{false};
  OffsetClock time_;
};

TEST(Pkce, TheVerifierAndItsS256Challenge) {
  // RFC 7636, appendix B.
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  PkcePair first = pkce_pair();
  PkcePair second = pkce_pair();
  EXPECT_NE(first.verifier, second.verifier);
  for (const PkcePair& pair : {first, second}) {
    // 43 is the length of 32 bytes in base64url without padding: 256 bits at 6 bits a character,
    // rounded up. The challenge is a SHA-256 digest, so it has that length too.
    EXPECT_EQ(pair.verifier.size(), 43u);
    EXPECT_EQ(pair.challenge.size(), 43u);
    EXPECT_EQ(pair.challenge, pkce_challenge(pair.verifier));
    for (char c : pair.verifier + pair.challenge) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') << c;
  }
}

TEST(ConnectAddress, TheGatewaysPagesWithTheirParameters) {
  // The slashes at the end of the gateway's address must go, both of them here, or the path would
  // start with more than one.
  EXPECT_EQ(etsy_connect_address("https://gateway.example//", "abc-_", 51234),
            "https://gateway.example/etsy/connect?challenge=abc-_&port=51234");
  EXPECT_EQ(shopify_connect_address("http://127.0.0.1:8/", "ms-rivera.myshopify.com", "c", 9),
            "http://127.0.0.1:8/shopify/connect?shop=ms-rivera.myshopify.com&challenge=c&port=9");
  // Https may go to any of these hosts and in capitals; plain http is accepted for this machine's
  // own names and addresses, IPv6 included.
  for (const char* address : {"https://gateway.lessonfair.com/etsy/connect?x=1", "HTTPS://GATEWAY.example/x",
                              "http://127.0.0.1:3/etsy/connect", "http://localhost:3/", "http://[::1]:3/"}) {
    EXPECT_TRUE(may_open_in_browser(address)) << address;
  }
  for (const char* address : {"http://gateway.lessonfair.com/etsy/connect", "http://127.0.0.1@evil.example/",
                              "http://127.0.0.10/", "file:///etc/passwd", "javascript:alert(1)", "ftp://127.0.0.1/",
                              "", "gateway.lessonfair.com"}) {
    EXPECT_FALSE(may_open_in_browser(address)) << address;
  }
}

TEST_F(Listening, StrayRequestsGetNotFoundAndTheWaitGoesOn) {
  auto waiting = start(Shop::Etsy, time_.clock());
  // One wait answers all of these in turn: wrong methods, wrong letter case, the other shop's
  // path, bytes that are not UTF-8, a line without a target, and a path that runs on past "done".
  for (const std::string& stray : {
           std::string("HEAD /etsy/done?grant=g HTTP/1.1\r\n\r\n"), std::string("POST /etsy/done?grant=g HTTP/1.1\r\n\r\n"),
           get("/Etsy/Done?grant=g"), get("/favicon.ico"), get("/shopify/done?grant=g"),
           std::string("GET /etsy/done?grant=\xff\xfe HTTP/1.1\r\n\r\n"), std::string("GET\r\n\r\n"),
           "GET /etsy/done" + std::string(9000, 'x') + " HTTP/1.1\r\n\r\n"}) {
    EXPECT_EQ(exchange(stray), NOT_FOUND) << stray.substr(0, 40);
  }
  // A zero timeout just asks whether the wait is still running after the stray requests.
  EXPECT_EQ(waiting.wait_for(0ms), std::future_status::timeout);
  // Of a longer request line only the first 8192 bytes are looked at.
  const std::string start_of_line = "GET /etsy/done?grant=";
  EXPECT_EQ(exchange(start_of_line + std::string(9000, 'g') + " HTTP/1.1\r\n\r\n"),
            callback_response("200 OK", success_page()));
  Result<std::string> grant = waiting.get();
  ASSERT_TRUE(grant) << grant.error().message();
  // The start of the line takes 21 bytes, so 8192 - 21 = 8171 letters of the 9000 are left in the
  // grant.
  EXPECT_EQ(*grant, std::string(MAX_REQUEST_LINE - start_of_line.size(), 'g'));
}

TEST_F(Listening, TheGrantIsDecodedAndTheLastOneCounts) {
  auto waiting = start(Shop::Etsy, time_.clock());
  // The end of the stream ends a request line too.
  EXPECT_EQ(exchange(RawRequest{{"GET /etsy/done?grant=first&grant=a%2Bb+c%"}, 0ms, true}),
            callback_response("200 OK", success_page()));
  // The second grant replaces the first. "%2B" decodes to a plus, the bare plus to a space, and
  // the "%" with no digits after it stays.
  EXPECT_EQ(*waiting.get(), "a+b c%");
}

TEST_F(Listening, AProblemCodeEndsTheWaitWithTheShopsSentence) {
  auto waiting = start(Shop::Etsy, time_.clock());
  // An empty grant counts as none, so the error code decides. The page is still sent with 200, and
  // the reason goes to the app and not to the browser.
  EXPECT_EQ(exchange(get("/etsy/done?grant=&error=declined")), callback_response("200 OK", failure_page(Shop::Etsy)));
  EXPECT_EQ(waiting.get().error().message(),
            "Etsy didn't connect because the request wasn't approved. Try again and choose Allow Access.");

  // A second wait on the same listener. The path it accepts follows the shop given to the wait,
  // not the Etsy the listener was bound for. With neither grant nor error, the general sentence is
  // used.
  auto shopify = start(Shop::Shopify, time_.clock());
  EXPECT_EQ(exchange(get("/shopify/done")), callback_response("200 OK", failure_page(Shop::Shopify)));
  EXPECT_EQ(shopify.get().error().message(), "Shopify didn't connect. Try Connect Shopify again.");
}

TEST_F(Listening, AClientGetsFiveSecondsForItsWholeRequestLine) {
  auto waiting = start(Shop::Etsy, time_.clock());
  // Silence, then bytes trickled one at a time: neither holds the wait.
  RawRequest silent{{""}, 0ms, false, 20'000ms};
  // 200 pieces with 20 ms between them last about four real seconds, longer than the loop below
  // needs, so the client is still sending when its time runs out.
  std::vector<std::string> drops(200, "G");
  RawRequest trickle{drops, 20ms, false, 20'000ms};
  for (const RawRequest& slow : {silent, trickle}) {
    auto answered = std::async(std::launch::async, [&] { return exchange(slow); });
    // Real time for the connection to be taken up. Moving the clock earlier would add seconds
    // before the client's own five begin.
    std::this_thread::sleep_for(200ms);
    // A second at a time, while the bytes keep coming: only the sum counts.
    int seconds = 0;
    // The bound of 20 keeps the test from looping for ever if the limit never takes effect; the
    // range check after the loop then fails.
    while (answered.wait_for(60ms) == std::future_status::timeout && seconds < 20) {
      time_.advance(1s);
      ++seconds;
    }
    // Five steps reach the limit. A sixth is allowed because the answer may arrive just after the
    // 60 ms check.
    EXPECT_GE(seconds, 5);
    EXPECT_LE(seconds, 6);
    ASSERT_EQ(answered.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(answered.get(), NOT_FOUND);
  }
  // The same wait still takes a real grant after both slow clients. The clock has moved about
  // twelve seconds by then, far from the fifteen-minute limit.
  EXPECT_EQ(exchange(get("/etsy/done?grant=g")), callback_response("200 OK", success_page()));
  EXPECT_EQ(*waiting.get(), "g");
}

TEST_F(Listening, TheCancelFlagStopsTheWait) {
  // With the flag set beforehand the wait returns without any client, so it can run on the test's
  // own thread.
  cancel_ = true;
  EXPECT_EQ(wait_for_callback(*listener_, Shop::Shopify, cancel_, time_.clock()).error().message(),
            "Connecting to Shopify was stopped.");

  // Also while a connection is served.
  cancel_ = false;
  auto waiting = start(Shop::Etsy, time_.clock());
  auto silent = std::async(std::launch::async, [&] { return exchange(RawRequest{{""}, 0ms, false, 20'000ms}); });
  // Gives the silent client time to be accepted, so that the flag is raised while its request line
  // is awaited and not between connections.
  std::this_thread::sleep_for(300ms);
  cancel_ = true;
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(waiting.get().error().message(), "Connecting to Etsy was stopped.");
  // The client being served is still answered when the wait is cancelled, not just cut off.
  EXPECT_EQ(silent.get(), NOT_FOUND);
}

TEST_F(Listening, NobodyComingBackEndsTheWaitAfterFifteenMinutes) {
  PauseClock time;
  EXPECT_EQ(wait_for_callback(*listener_, Shop::Shopify, cancel_, time.clock()).error().message(),
            "We stopped waiting for Shopify. Try Connect Shopify again.");
  // Fifteen minutes are 900,000 ms, or 6000 pauses of 150 ms. The one more shows that the wait
  // ends after the limit has passed, not on reaching it: 6001 pauses.
  EXPECT_EQ(time.pauses(), 900'000 / 150 + 1);
}

TEST_F(Listening, AListenerThatFailsEndsTheWait) {
  auto waiting = start(Shop::Etsy, time_.clock());
  // Lets the wait get going first, so the listener fails under it. On Linux, accepting on a socket
  // that was shut down gives EINVAL, which is the error 22 in the sentence below.
  std::this_thread::sleep_for(100ms);
  ::shutdown(listener_->fd(), SHUT_RDWR);
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(waiting.get().error().message(), "The app stopped waiting for Etsy (Invalid argument (os error 22)).");
}

class SignInThroughTheGateway : public ::testing::Test {
 protected:
  ApiClient client() const { return ApiClient(gateway_.url(), gateway_.options().api_key); }

  // The browser goes to the connect page and on to the listener.
  Result<std::string> browser_returns(Shop shop, const std::string& address, CallbackListener& listener) {
    std::atomic<bool> cancel{false};
    std::thread browser([&] { visit_ = fake::visit(address); });
    Result<std::string> grant = wait_for_callback(listener, shop, cancel);
    // Join before returning: the browser thread writes visit_, and the tests read it right after
    // this call.
    browser.join();
    return grant;
  }

  fake::FakeGateway gateway_;
  fake::BrowserVisit visit_;
};

TEST_F(SignInThroughTheGateway, EtsyFromTheConnectPageToTheTokens) {
  PkcePair pkce = pkce_pair();
  auto listener = bind_callback_listener(Shop::Etsy);
  ASSERT_TRUE(listener);
  std::string address = etsy_connect_address(gateway_.url(), pkce.challenge, listener->port());
  Result<std::string> grant = browser_returns(Shop::Etsy, address, *listener);
  ASSERT_TRUE(grant) << grant.error().message();
  EXPECT_EQ(visit_.status, 200);
  EXPECT_EQ(visit_.body, success_page());

  // A wrong verifier is refused; the right one redeems the grant once.
  EXPECT_EQ(redeem_etsy(client(), *grant, pkce_pair().verifier).error().message(),
            "Etsy didn't accept this sign-in. Try Connect Etsy again.");
  // The fixed clock says 1000, so the 4600 below means the gateway gave a lifetime of 3600
  // seconds. That this succeeds also shows the refused try above did not use up the grant.
  auto tokens = redeem_etsy(client(), *grant, pkce.verifier, [] { return int64_t{1000}; });
  ASSERT_TRUE(tokens) << tokens.error().message();
  EXPECT_EQ(tokens->expires_at, 4600);
  EXPECT_TRUE(tokens->refresh_token);
  // The Etsy answer is not read for a shop, so the field stays none after a redeem.
  EXPECT_EQ(tokens->shop, std::nullopt);
  auto redeem = gateway_.requests().back();
  EXPECT_EQ(redeem.target, "/etsy/redeem");
  EXPECT_EQ(redeem.body, R"({"grant":")" + *grant + R"(","verifier":")" + pkce.verifier + "\"}");
  EXPECT_EQ(redeem.header("X-Lessonfair-Api-Key"), gateway_.options().api_key);
}

TEST_F(SignInThroughTheGateway, ShopifyComesBackWithTheStoreTheGatewayNames) {
  fake::SignInSettings settings;
  // Differs from the store asked for below and has capitals, so the result shows both that the
  // gateway's name wins and that it is normalized to lower case.
  settings.shopify_store = "Renamed-Store.myshopify.com";
  gateway_.configure_sign_in(settings);
  PkcePair pkce = pkce_pair();
  auto listener = bind_callback_listener(Shop::Shopify);
  ASSERT_TRUE(listener);
  std::string address = shopify_connect_address(gateway_.url(), "ms-rivera.myshopify.com", pkce.challenge, listener->port());
  Result<std::string> grant = browser_returns(Shop::Shopify, address, *listener);
  ASSERT_TRUE(grant) << grant.error().message();
  auto tokens = redeem_shopify(client(), *grant, pkce.verifier);
  ASSERT_TRUE(tokens) << tokens.error().message();
  EXPECT_EQ(tokens->shop, "renamed-store.myshopify.com");
  EXPECT_TRUE(tokens->refresh_expires_at);
}

TEST_F(SignInThroughTheGateway, ARefusalInTheShopShowsTheFailurePage) {
  fake::SignInSettings settings;
  settings.connect_error = "declined";
  gateway_.configure_sign_in(settings);
  auto listener = bind_callback_listener(Shop::Shopify);
  ASSERT_TRUE(listener);
  std::string address = shopify_connect_address(gateway_.url(), "a.myshopify.com", "c", listener->port());
  // The code reaches the app as a sentence, while the browser gets the general failure page
  // checked below.
  EXPECT_EQ(browser_returns(Shop::Shopify, address, *listener).error().message(),
            "Shopify didn't connect because the store owner didn't approve it. Try again and choose Install.");
  EXPECT_EQ(visit_.body, failure_page(Shop::Shopify));
}

TEST_F(SignInThroughTheGateway, FailedRedeemsAreWordedForTheShop) {
  struct Case {
    const char* path;
    int status;
    const char* body;
    const char* sentence;
  };
  // Empty 503s are worded per shop, a one-word error is read as a code, and an empty access token
  // counts as missing. The last error has spaces, so it is passed on as text, with the grant that
  // was sent blanked out.
  const Case cases[] = {
      {"/shopify/redeem", 503, "", "Lessonfair can't connect to Shopify right now. Try again later."},
      {"/etsy/redeem", 503, "", "Lessonfair can't connect to Etsy right now. Try again later."},
      {"/etsy/redeem", 400, R"({"error":"etsy_unavailable"})", "Etsy couldn't be reached just now. Try again in a few minutes."},
      {"/etsy/redeem", 401, "", "Lessonfair did not recognise that API key."},
      {"/shopify/redeem", 200, "\"tokens\"", "Lessonfair sent an answer this app cannot read (expected a JSON object)."},
      {"/shopify/redeem", 200, R"({"shop":"a.myshopify.com","access_token":""})", "Lessonfair sent back no Shopify sign-in."},
      {"/etsy/redeem", 500, R"({"error":"grant g-secret is bad"})", "HTTP 500: grant [redacted] is bad"},
  };
  for (const Case& c : cases) {
    // The scripted answer stands in for the gateway's own, so neither the grant nor the verifier
    // has to be real.
    gateway_.script(fake::scripted_answer("POST", c.path, c.status, c.body));
    std::string verifier = pkce_pair().verifier;
    std::string sentence = std::string_view(c.path).starts_with("/etsy")
                               ? redeem_etsy(client(), "g-secret", verifier).error().message()
                               : redeem_shopify(client(), "g-secret", verifier).error().message();
    EXPECT_EQ(sentence, c.sentence) << c.path << " " << c.status;
  }
}

}  // namespace
}  // namespace lf
