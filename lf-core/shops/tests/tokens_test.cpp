// The sign-in records and their renewal, the refresh calls against the fake
// gateway over real sockets.
#include "lf/shops/tokens.h"

#include <gtest/gtest.h>

#include <limits>

#include "fake_gateway/fake_gateway.h"

namespace lf {
namespace {

// Checks the plain functions first, on text and records built in place: stored text, gateway
// answers, error sentences and the renewal rule. The fixture tests then run the same parsing and
// wording through renew_etsy_tokens and renew_shopify_tokens, with an ApiClient talking to a
// gateway the fixture owns. Those tests build a stored record, script an answer where they need a
// special one, renew, and compare the new record or the sentence. Some also read the gateway's
// request log to see what was sent. Parsing and renewal get their time from the test, so expected
// expiries are exact sums on NOW.
constexpr int64_t NOW = 1'700'000'000;
constexpr int64_t MAX = std::numeric_limits<int64_t>::max();
constexpr int64_t MIN = std::numeric_limits<int64_t>::min();

// Handed to the renewals as their clock, so an answer with expires_in 3600 must give exactly NOW +
// 3600 however long the call takes.
int64_t fixed_now() { return NOW; }

TEST(StoredTokens, WrittenCompactWithEveryKeyInOrder) {
  // The whole text is compared, so key order, the lack of spaces and an explicit null for each
  // empty field are all part of the stored format.
  EXPECT_EQ(write_tokens(EtsyTokens{"a\"b", std::nullopt, std::nullopt, std::nullopt}),
            R"({"access_token":"a\"b","refresh_token":null,"expires_at":null,"shop":null})");
  EXPECT_EQ(write_tokens(ShopifyTokens{"x.myshopify.com", "t", "r", -5, MAX}),
            R"({"shop":"x.myshopify.com","access_token":"t","refresh_token":"r","expires_at":-5,)"
            R"("refresh_expires_at":9223372036854775807})");
  // MIN is the hard case for reading back: its digits without the sign, 9223372036854775808, do
  // not fit in an int64_t. The name also takes a non-ASCII letter through both directions.
  EtsyTokens etsy{"a", "r", MIN, "Shop é"};
  EXPECT_EQ(read_etsy_tokens(write_tokens(etsy)), etsy);
}

TEST(StoredTokens, ReadBackInAnyOrderWithUnknownAndMissingKeys) {
  // One record for all the texts below: a refresh_token that is null and one that is absent must
  // both read as nullopt.
  EtsyTokens expected{"a", std::nullopt, 5, "S"};
  // The second text repeats "z" inside an unknown key, which is allowed. A repeated access_token
  // at the top level makes the record unreadable, as the next test shows.
  for (const char* text : {R"({"shop":"S","expires_at":5,"access_token":"a"})",
                           R"( {"access_token":"a","refresh_token":null,"expires_at":5,"shop":"S","x":{"y":[1,{"z":1,"z":2}]}} )",
                           "\t{\"access_token\":\"a\",\"expires_at\":5,\"shop\":\"S\"}\n"}) {
    EXPECT_EQ(read_etsy_tokens(text), expected) << text;
  }
  // The store name is lowercased on reading, so records written with different capitals compare
  // equal.
  auto shopify = read_shopify_tokens(R"({"access_token":"t","shop":"Ms-Rivera.myshopify.com","expires_at":-5})");
  ASSERT_TRUE(shopify);
  EXPECT_EQ(shopify->shop, "ms-rivera.myshopify.com");
  EXPECT_EQ(shopify->expires_at, -5);
  EXPECT_EQ(shopify->refresh_expires_at, std::nullopt);
}

TEST(StoredTokens, AnythingElseCountsAsNotStored) {
  // A wrong type in an optional field, such as a string expires_at or a numeric shop, rejects the
  // whole record instead of leaving that field empty. Times must be written as integers that fit
  // in an int64_t, so 5.0, 1e3 and 9223372036854775808 all fail. Text after the closing brace, a
  // leading byte order mark, a trailing comma and invalid UTF-8 fail too.
  for (const char* bad : {"", "null", "[]", "\"a\"", R"({"shop":"S"})", R"({"access_token":5})",
                          R"({"access_token":null})", R"({"access_token":"a","access_token":"b"})",
                          R"({"access_token":"a"} x)", R"({"access_token":"a"}{})",
                          "\xEF\xBB\xBF{\"access_token\":\"a\"}", R"({"access_token":"a","expires_at":"5"})",
                          R"({"access_token":"a","expires_at":5.0})", R"({"access_token":"a","expires_at":1e3})",
                          R"({"access_token":"a","expires_at":9223372036854775808})",
                          R"({"access_token":"a","expires_at":[]})", R"({"access_token":"a","shop":3})",
                          R"({"access_token":"a","refresh_token":{}})", "{\"access_token\":\"\xff\"}",
                          R"({"access_token":"a",})"}) {
    EXPECT_EQ(read_etsy_tokens(bad), std::nullopt) << bad;
  }
  // Shopify needs both a token and a store name, and a name under another domain counts as no
  // name.
  for (const char* bad : {R"({"access_token":"t"})", R"({"shop":"x.myshopify.com"})",
                          R"({"shop":"shop.example.com","access_token":"t"})",
                          R"({"shop":"x.myshopify.com","access_token":"t","refresh_expires_at":0.5})"}) {
    EXPECT_EQ(read_shopify_tokens(bad), std::nullopt) << bad;
  }
}

TEST(StoredTokens, LargeOrDeepTextIsReadInOnePass) {
  // A reader that called itself once per bracket could run out of stack here, even though the
  // value belongs to a key it ignores.
  const size_t depth = 200'000;
  std::string deep = R"({"access_token":"a","x":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  EXPECT_TRUE(read_etsy_tokens(deep));
  // About a million brackets that are never closed: the reader must come back with a failure and
  // not crash.
  EXPECT_FALSE(read_etsy_tokens(R"({"x":)" + std::string(1 << 20, '[')));
  // Checking each new key against all earlier ones would take about 5 billion comparisons for
  // these 100,000 keys.
  std::string many = "{";
  for (int i = 0; i < 100'000; ++i) many += "\"k" + std::to_string(i) + "\":1,";
  EXPECT_TRUE(read_etsy_tokens(many + R"("access_token":"a"})"));
}

TEST(TokenAnswers, ReadIntoRecordsDatedFromNow) {
  // The answer gives a lifetime and the record keeps a point in time: 1,700,000,000 + 3600 =
  // 1,700,003,600. The shop stays empty because the answer does not name one.
  auto etsy = parse_etsy_tokens(Json::parse(R"({"access_token":"a","refresh_token":"r","expires_in":3600})"), NOW);
  ASSERT_TRUE(etsy);
  EXPECT_EQ(*etsy, (EtsyTokens{"a", "r", NOW + 3600, std::nullopt}));

  struct Case {
    // Raw JSON, pasted into the answer below, so the quotes in "\"3600\"" make it a JSON string.
    const char* expires_in;
    std::optional<int64_t> expires_at;
  };
  // Unlike in stored text, an unusable time only leaves the expiry empty and the sign-in is kept.
  // 3600.0 and 3.6e3 equal 3600 but are not written as integers, so they give none. NOW plus the
  // largest int64_t would overflow and stops at MAX, while NOW + MIN fits and stays exact.
  const Case cases[] = {{"3600", NOW + 3600}, {"-10", NOW - 10},         {"3600.5", std::nullopt},
                        {"3600.0", std::nullopt}, {"3.6e3", std::nullopt}, {"\"3600\"", std::nullopt},
                        {"null", std::nullopt},   {"9223372036854775807", MAX},  // saturates
                        {"-9223372036854775808", NOW + MIN}, {"9223372036854775808", std::nullopt}};
  for (const Case& c : cases) {
    Json answer = Json::parse(std::string(R"({"access_token":"a","expires_in":)") + c.expires_in + "}");
    EXPECT_EQ(parse_etsy_tokens(answer, NOW)->expires_at, c.expires_at) << c.expires_in;
  }
  // An empty refresh token reads as none, which lets a renewal fall back on the one already
  // stored.
  EXPECT_EQ(parse_etsy_tokens(Json::parse(R"({"access_token":"a","refresh_token":""})"), NOW)->refresh_token,
            std::nullopt);
  for (const char* bad : {R"({})", R"({"access_token":""})", R"({"access_token":7})"}) {
    EXPECT_EQ(parse_etsy_tokens(Json::parse(bad), NOW).error().message(), "Lessonfair sent back no Etsy sign-in.");
  }

  // Both lifetimes count from the same NOW, the store name is lowercased and the unknown "scope"
  // is ignored.
  auto shopify = parse_shopify_tokens(
      Json::parse(R"({"shop":"A-B.myshopify.com","access_token":"t","refresh_token":"r","expires_in":60,)"
                  R"("refresh_token_expires_in":7776000,"scope":"read_products"})"),
      NOW);
  ASSERT_TRUE(shopify);
  EXPECT_EQ(*shopify, (ShopifyTokens{"a-b.myshopify.com", "t", "r", NOW + 60, NOW + 7776000}));
  // The store name is looked at first.
  EXPECT_EQ(parse_shopify_tokens(Json::parse(R"({"access_token":""})"), NOW).error().message(),
            "Lessonfair sent back no Shopify store name.");
  EXPECT_EQ(parse_shopify_tokens(Json::parse(R"({"shop":"store.example.com","access_token":"t"})"), NOW).error().message(),
            "Lessonfair sent back no Shopify store name.");
  // The bare name "a" passes the store name check; otherwise the sentence would be the one about
  // the store name.
  EXPECT_EQ(parse_shopify_tokens(Json::parse(R"({"shop":"a","access_token":""})"), NOW).error().message(),
            "Lessonfair sent back no Shopify sign-in.");
}

TEST(ProblemTexts, EachShopWordsEachCode) {
  struct Case {
    const char* code;
    const char* shopify;
    const char* etsy;
  };
  // The two columns are not mirror images: Etsy words shopify_unavailable and reconnect_shopify as
  // its own, while Shopify gives its general sentence for the etsy_ codes and reconnect_etsy.
  // Codes match by exact case, so "Declined" gets the general sentence, as do an empty and an
  // unknown code.
  const Case cases[] = {
      {"refused", "Shopify didn't accept this sign-in. Try Connect Shopify again.",
       "Etsy didn't accept this sign-in. Try Connect Etsy again."},
      {"grant_refused", "Shopify didn't accept this sign-in. Try Connect Shopify again.",
       "Etsy didn't accept this sign-in. Try Connect Etsy again."},
      {"timeout", "We stopped waiting for Shopify. Try Connect Shopify again.",
       "We stopped waiting for Etsy. Try Connect Etsy again."},
      {"stopped", "Connecting to Shopify was stopped.", "Connecting to Etsy was stopped."},
      {"declined", "Shopify didn't connect because the store owner didn't approve it. Try again and choose Install.",
       "Etsy didn't connect because the request wasn't approved. Try again and choose Allow Access."},
      {"unavailable", "Shopify couldn't be reached just now. Try again in a few minutes.",
       "Etsy couldn't be reached just now. Try again in a few minutes."},
      {"shopify_unavailable", "Shopify couldn't be reached just now. Try again in a few minutes.",
       "Etsy couldn't be reached just now. Try again in a few minutes."},
      {"etsy_unavailable", "Shopify didn't connect. Try Connect Shopify again.",
       "Etsy couldn't be reached just now. Try again in a few minutes."},
      {"reconnect_shopify", "Your Shopify sign-in has run out. Connect Shopify again.",
       "Your Etsy sign-in has run out. Connect Etsy again."},
      {"reconnect_etsy", "Shopify didn't connect. Try Connect Shopify again.",
       "Your Etsy sign-in has run out. Connect Etsy again."},
      {"etsy_connect_not_configured", "Shopify didn't connect. Try Connect Shopify again.",
       "Lessonfair can't connect to Etsy right now. Try again later."},
      {"unknown", "Shopify didn't connect. Try Connect Shopify again.", "Etsy didn't connect. Try Connect Etsy again."},
      {"", "Shopify didn't connect. Try Connect Shopify again.", "Etsy didn't connect. Try Connect Etsy again."},
      {"Declined", "Shopify didn't connect. Try Connect Shopify again.", "Etsy didn't connect. Try Connect Etsy again."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shopify_error_text(c.code), c.shopify) << c.code;
    EXPECT_EQ(etsy_error_text(c.code), c.etsy) << c.code;
  }
}

TEST(BrokerErrors, CodesThen503ThenTheErrorsOwnSentence) {
  EXPECT_EQ(etsy_broker_error(ApiError::http(400, "grant_refused")),
            "Etsy didn't accept this sign-in. Try Connect Etsy again.");
  // The code wins over the status: this 503 gets the sentence for its code, not the general one
  // for 503.
  EXPECT_EQ(shopify_broker_error(ApiError::http(503, "shopify_unavailable")),
            "Shopify couldn't be reached just now. Try again in a few minutes.");
  // Text with a space in it is not taken as a code, so a 400 falls through to the error's own
  // message. The 503 with "not set up" below is decided by its status instead.
  EXPECT_EQ(etsy_broker_error(ApiError::http(400, "two words")), "HTTP 400: two words");
  EXPECT_EQ(etsy_broker_error(ApiError::http(503, "")), "Lessonfair can't connect to Etsy right now. Try again later.");
  EXPECT_EQ(shopify_broker_error(ApiError::http(503, "")),
            "Lessonfair can't connect to Shopify right now. Try again later.");
  EXPECT_EQ(shopify_broker_error(ApiError::http(503, "not set up")),
            "Lessonfair can't connect to Shopify right now. Try again later.");
  EXPECT_EQ(etsy_broker_error(ApiError::http(500, "")), "HTTP 500");
  EXPECT_EQ(etsy_broker_error(ApiError::key_rejected(401)), "Lessonfair did not recognise that API key.");
  // "declined" here and "refused" below are also codes, but only HTTP errors are searched for one.
  // These kinds keep their own sentence.
  EXPECT_EQ(etsy_broker_error(ApiError::switched_off("declined")), "Lessonfair has switched this off for now: declined");
  EXPECT_EQ(etsy_broker_error(ApiError::unreachable("refused")), "Could not reach Lessonfair: refused");
  EXPECT_EQ(shopify_broker_error(ApiError::unreadable("empty body")),
            "Lessonfair sent an answer this app cannot read (empty body).");
}

TEST(Renewal, DueFromAMinuteBeforeTheExpiry) {
  struct Case {
    std::optional<int64_t> expires_at;
    bool force;
    bool due;
  };
  // The edge lies at 60 seconds: NOW + 61 is not due, NOW + 60 is. A record without an expiry is
  // due only when forced. MIN must count as long past, although taking 60 from it would overflow.
  const Case cases[] = {
      {NOW + 1000, false, false}, {NOW + 61, false, false}, {NOW + 60, false, true}, {NOW, false, true},
      {NOW - 5, false, true},     {std::nullopt, false, false}, {std::nullopt, true, true}, {NOW + 1000, true, true},
      {MIN, false, true},         {MAX, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(renewal_due(c.expires_at, NOW, c.force), c.due) << c.expires_at.value_or(0) << " " << c.force;
  }
  // Signed overflow is undefined in C++, so both helpers stop at the end of the range. A negative
  // second argument reverses the direction, and both ends are tried for each.
  EXPECT_EQ(saturating_add(MAX, 1), MAX);
  EXPECT_EQ(saturating_add(MIN, -1), MIN);
  EXPECT_EQ(saturating_sub(MIN, 60), MIN);
  EXPECT_EQ(saturating_sub(MAX, -1), MAX);
  EXPECT_GE(unix_now(), 1'600'000'000);
}

// GoogleTest builds a new fixture for each test, so every test starts with its own gateway and an
// empty request log. The checks on requests()[0] and on the number of requests rely on that.
class RenewalAtTheGateway : public ::testing::Test {
 protected:
  ApiClient client() const { return ApiClient(gateway_.url(), gateway_.options().api_key); }

  // The tokens come straight from the gateway object without an HTTP call, so signing in adds
  // nothing to the request log. They are ones the gateway will accept for a renewal.
  EtsyTokens signed_in_etsy() {
    auto tokens = parse_etsy_tokens(gateway_.sign_in_tokens("etsy"), NOW);
    EXPECT_TRUE(tokens);
    // Set by hand because the parsed answer has no shop name; the renewal test needs one to see
    // that it survives.
    tokens->shop = "MsRiveraTeaches";
    return *tokens;
  }
  ShopifyTokens signed_in_shopify() {
    auto tokens = parse_shopify_tokens(gateway_.sign_in_tokens("shopify", "ms-rivera.myshopify.com"), NOW);
    EXPECT_TRUE(tokens);
    return *tokens;
  }

  fake::FakeGateway gateway_;
};

TEST_F(RenewalAtTheGateway, EtsyKeepsTheShopNameAndTakesTheNewRefreshToken) {
  EtsyTokens stored = signed_in_etsy();
  auto renewed = renew_etsy_tokens(client(), stored, fixed_now);
  ASSERT_TRUE(renewed) << renewed.error().message();
  EXPECT_NE(renewed->access_token, stored.access_token);
  EXPECT_NE(renewed->refresh_token, stored.refresh_token);
  EXPECT_EQ(renewed->expires_at, NOW + 3600);
  EXPECT_EQ(renewed->shop, "MsRiveraTeaches");
  auto requests = gateway_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/etsy/refresh");
  // Only the refresh token is sent; the access token and shop name stay out of the body.
  EXPECT_EQ(requests[0].body, R"({"refresh_token":")" + *stored.refresh_token + "\"}");
  // The old refresh token was replaced at the gateway.
  EXPECT_EQ(renew_etsy_tokens(client(), stored, fixed_now).error().message(),
            "Your Etsy sign-in has run out. Connect Etsy again.");
}

TEST_F(RenewalAtTheGateway, AnAnswerWithoutARefreshTokenKeepsTheOldOne) {
  fake::SignInSettings keep;
  keep.keep_refresh_token = true;
  gateway_.configure_sign_in(keep);
  ShopifyTokens stored = signed_in_shopify();
  auto renewed = renew_shopify_tokens(client(), stored, fixed_now);
  ASSERT_TRUE(renewed) << renewed.error().message();
  EXPECT_EQ(renewed->refresh_token, stored.refresh_token);
  EXPECT_EQ(gateway_.requests()[0].body,
            R"({"shop":"ms-rivera.myshopify.com","refresh_token":")" + *stored.refresh_token + "\"}");

  // An empty refresh token in the answer is treated like a missing one: "r-1" stays, while the
  // access token and expiry are replaced.
  gateway_.script(fake::scripted_answer("POST", "/etsy/refresh", 200, R"({"access_token":"new","refresh_token":"","expires_in":60})"));
  EtsyTokens etsy{"old", "r-1", NOW, std::nullopt};
  auto kept = renew_etsy_tokens(client(), etsy, fixed_now);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, (EtsyTokens{"new", "r-1", NOW + 60, std::nullopt}));
}

TEST_F(RenewalAtTheGateway, ShopifyTakesTheAnswersTimesAndNeedsItsStore) {
  // Only the refresh token is carried over here. The store comes from the answer, and the stored
  // times, NOW and NOW + 100, are dropped because the answer gives no new ones.
  gateway_.script(fake::scripted_answer("POST", "/shopify/refresh", 200, R"({"shop":"other.myshopify.com","access_token":"n"})"));
  ShopifyTokens stored{"x.myshopify.com", "t", "r", NOW, NOW + 100};
  auto renewed = renew_shopify_tokens(client(), stored, fixed_now);
  ASSERT_TRUE(renewed);
  EXPECT_EQ(*renewed, (ShopifyTokens{"other.myshopify.com", "n", "r", std::nullopt, std::nullopt}));
  // Without a store in the answer the renewal fails; it does not fall back on the stored
  // x.myshopify.com.
  gateway_.script(fake::scripted_answer("POST", "/shopify/refresh", 200, R"({"access_token":"n"})"));
  EXPECT_EQ(renew_shopify_tokens(client(), stored, fixed_now).error().message(),
            "Lessonfair sent back no Shopify store name.");
}

TEST_F(RenewalAtTheGateway, ARenewalThatCannotStartNeverCallsTheGateway) {
  EXPECT_EQ(renew_etsy_tokens(client(), EtsyTokens{"a", std::nullopt, NOW, std::nullopt}, fixed_now).error().message(),
            "Your Etsy sign-in has run out. Connect Etsy again.");
  EXPECT_EQ(renew_etsy_tokens(client(), EtsyTokens{"a", "", NOW, std::nullopt}, fixed_now).error().message(),
            "Your Etsy sign-in has run out. Connect Etsy again.");
  const char* ran_out = "Your Shopify sign-in has run out. Connect Shopify again.";
  EXPECT_EQ(renew_shopify_tokens(client(), ShopifyTokens{"x.myshopify.com", "t", std::nullopt, NOW, std::nullopt},
                                 fixed_now).error().message(), ran_out);
  // A refresh token that expires exactly now has already run out. The NOW + 100 in the test before
  // still allowed the call.
  EXPECT_EQ(renew_shopify_tokens(client(), ShopifyTokens{"x.myshopify.com", "t", "r", NOW, NOW}, fixed_now)
                .error().message(), ran_out);
  // The empty log shows that these sentences were decided locally, before any request.
  EXPECT_TRUE(gateway_.requests().empty());
}

TEST_F(RenewalAtTheGateway, FailedCallsAreWordedForTheShopWithTheTokensRedacted) {
  // Both values are easy to spot, so the 500 case below can echo them in its error text and show
  // each replaced by [redacted].
  EtsyTokens stored{"access-secret", "refresh-secret", NOW, std::nullopt};
  struct Case {
    int status;
    const char* body;
    const char* sentence;
  };
  // The cases cover an error code, bare statuses, free text, and 200 answers that fail only once
  // the body is read. The last is a valid object without an access token, so it gets the shop's
  // own sentence.
  const Case cases[] = {
      {400, R"({"error":"reconnect_etsy"})", "Your Etsy sign-in has run out. Connect Etsy again."},
      {503, "", "Lessonfair can't connect to Etsy right now. Try again later."},
      {401, "", "Lessonfair did not recognise that API key."},
      {403, "", "That API key is not allowed to upload. Uploading needs a Paid plan."},
      {500, R"({"error":"bad token refresh-secret for access-secret"})",
       "HTTP 500: bad token [redacted] for [redacted]"},
      {200, "[1,2]", "Lessonfair sent an answer this app cannot read (expected a JSON object)."},
      {200, "", "Lessonfair sent an answer this app cannot read (empty body)."},
      {200, R"({"refresh_token":"x"})", "Lessonfair sent back no Etsy sign-in."},
  };
  for (const Case& c : cases) {
    gateway_.script(fake::scripted_answer("POST", "/etsy/refresh", c.status, c.body));
    auto renewed = renew_etsy_tokens(client(), stored, fixed_now);
    // Must end the test on an unexpected success, because the next line reads the error.
    ASSERT_FALSE(renewed) << c.body;
    EXPECT_EQ(renewed.error().message(), c.sentence) << c.status << " " << c.body;
  }
}

}  // namespace
}  // namespace lf
