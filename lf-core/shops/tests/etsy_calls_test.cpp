/*
 * Drives the Etsy calls against a fake gateway held by the fixture, from a single GET through
 * paging to the read of a whole shop. A test sets shop data or queues scripted answers, makes the
 * call, then checks the result, the requests the gateway recorded and the pauses that were asked
 * for. Scripted answers go ahead of the shop data and run out after their number of uses, so the
 * order in which they are queued is the order the client meets them. Pauses land in a vector
 * instead of being slept, which makes retry timing plain data to compare.
 */
#include "lf/shops/etsy_calls.h"

#include <gtest/gtest.h>

#include "fake_gateway/fake_gateway.h"
#include "lf/base/text.h"

namespace lf {
namespace {

using std::chrono::milliseconds;

// Sent as the Etsy token on the calls that should be accepted, and searched for in error texts,
// where it must not appear.
constexpr const char* TOKEN = "734019288.access-token";
// The path as the gateway sees it. Callers pass "/v3/application/users/me", and the "/etsy/api"
// prefix is added on the way out, so scripts and recorded targets need the long form.
constexpr const char* ME = "/etsy/api/v3/application/users/me";

// Builds a listing as Etsy's JSON gives it, with values derived from the id so that a mix-up
// between listings shows. Id 6 gives File-6.pdf with a size of 6 bytes and the picture 6.jpg. The
// price of 450 with divisor 100 is 4.50, read back as 450 cents.
Json listing(int64_t id, const std::string& state, const std::string& type = "download") {
  return {{"listing_id", id},
          {"title", "Listing " + std::to_string(id)},
          {"state", state},
          {"listing_type", type},
          {"price", {{"amount", 450}, {"divisor", 100}, {"currency_code", "USD"}}},
          {"images", Json::array({{{"url_fullxfull", "http://127.0.0.1:1/" + std::to_string(id) + ".jpg"},
                                   {"rank", 1}}})},
          {"files", Json::array({{{"filename", "File-" + std::to_string(id) + ".pdf"},
                                  {"size_bytes", id},
                                  {"rank", 1}}})}};
}

class EtsyCallsTest : public ::testing::Test {
 protected:
  ApiClient client() const { return ApiClient(gateway_.url(), gateway_.options().api_key); }

  // Records every pause instead of sleeping.
  EtsyPacing recorder() {
    // The lambda holds the fixture's address, so a pacing must not outlive its test. Separate
    // recorders append to the same vector, which is why a test that makes several calls clears it
    // or expects the sum.
    return EtsyPacing{[this](milliseconds wait) { waits_.push_back(wait); }};
  }

  EtsyResult<Json> get_me() { return etsy_get(client(), TOKEN, "/v3/application/users/me", recorder()); }

  // Queues one answer for a GET on the path, to be given the stated number of times. Answers for
  // the same path are used in the order they were queued, so three 429s followed by a 200 play out
  // as three busy tries and a success.
  void script(int status, std::string body, int times = 1, std::map<std::string, std::string> headers = {},
              std::string path = ME) {
    fake::Script answer = fake::scripted_answer("GET", std::move(path), status, std::move(body));
    answer.times = times;
    answer.headers = std::move(headers);
    gateway_.script(answer);
  }

  // The targets keep their query string, so paging parameters can be compared along with the path.
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const fake::RecordedRequest& request : gateway_.requests()) out.push_back(request.target);
    return out;
  }

  // Google Test builds a new fixture for each test, so recorded requests, queued scripts and waits
  // start out empty.
  fake::FakeGateway gateway_;
  std::vector<milliseconds> waits_;
};

TEST_F(EtsyCallsTest, SendsTheKeyTheTokenAndAcceptAfterAPause) {
  // The token list makes the gateway refuse other tokens, which the second half of this test
  // relies on.
  gateway_.set_etsy_shop({{"shop_id", 48211937}, {"tokens", Json::array({TOKEN})}});
  EtsyResult<Json> me = get_me();
  ASSERT_TRUE(me) << me.error().text();
  EXPECT_EQ((*me)["shop_id"], 48211937);
  // The pause comes before the first request too, not just between requests.
  EXPECT_EQ(waits_, std::vector<milliseconds>{milliseconds(250)});
  std::vector<fake::RecordedRequest> requests = gateway_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, ME);
  EXPECT_EQ(requests[0].header("X-Lessonfair-Api-Key"), "test-key");
  EXPECT_EQ(requests[0].header("X-Etsy-Token"), TOKEN);
  EXPECT_EQ(requests[0].header("Accept"), "application/json");

  // A token Etsy no longer takes.
  EtsyResult<Json> refused = etsy_get(client(), "old-token", "/v3/application/users/me", recorder());
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is_token_rejected());
}

TEST_F(EtsyCallsTest, RetriesBusyAnswersWithTheirWaits) {
  script(429, "", 3, {{"retry-after", "5"}});
  script(200, R"({"ok": true})");
  ASSERT_TRUE(get_me());
  const milliseconds pause(250);
  const milliseconds five(5000);
  // A pause goes before each attempt and a retry wait after each busy answer. Three busy answers
  // and one success make four pauses and three waits, seven entries in all.
  EXPECT_EQ(waits_, (std::vector<milliseconds>{pause, five, pause, five, pause, five, pause}));

  struct Case {
    std::map<std::string, std::string> headers;
    std::vector<int64_t> seconds;  // the two retry waits
  };
  // A wait of 120 seconds is cut to 60, and " +7 " is read as 7 despite the spaces and the sign.
  // Words, an HTTP date, a number too large to hold and a missing header all fall back to two
  // seconds times the number of the retry, hence 2 and then 4.
  const Case cases[] = {
      {{{"retry-after", "120"}}, {60, 60}},
      {{{"retry-after", " +7 "}}, {7, 7}},
      {{{"retry-after", "soon"}}, {2, 4}},
      {{{"retry-after", "Wed, 21 Oct 2026 07:28:00 GMT"}}, {2, 4}},
      {{{"retry-after", "99999999999999999999999"}}, {2, 4}},
      {{}, {2, 4}},
  };
  for (const Case& c : cases) {
    waits_.clear();
    script(503, "", 2, c.headers);
    script(200, "{}");
    ASSERT_TRUE(get_me());
    // Two busy answers give pause, wait, pause, wait, pause, so the retry waits sit at indexes 1
    // and 3. The size is asserted first because the lines below index into the vector.
    ASSERT_EQ(waits_.size(), 5u);
    EXPECT_EQ(waits_[1], std::chrono::seconds(c.seconds[0]));
    EXPECT_EQ(waits_[3], std::chrono::seconds(c.seconds[1]));
  }
}

TEST_F(EtsyCallsTest, GivesUpAfterSixRetries) {
  // Seven answers are the first try plus six retries. The script is used up exactly, so nothing is
  // left over to disturb the calls further down.
  script(503, "", 7);
  EtsyResult<Json> busy = get_me();
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().text(), "Lessonfair can't connect to Etsy right now. Try again later.");
  EXPECT_EQ(gateway_.requests().size(), 7u);
  std::vector<milliseconds> expected;
  // The fallback waits grow as 2, 4, 6, 8, 10 and 12 seconds. With seven pauses of 250 ms that
  // makes 43.75 seconds, recorded here rather than slept.
  for (int n = 1; n <= 6; ++n) {
    expected.push_back(milliseconds(250));
    expected.push_back(std::chrono::seconds(2 * n));
  }
  expected.push_back(milliseconds(250));
  EXPECT_EQ(waits_, expected);

  // When retries run out, a 429 is reported with its status and any error text in its body,
  // whereas the 503 above turns into the message about not being able to connect.
  script(429, R"({"error": "Too many requests"})", 7);
  EXPECT_EQ(get_me().error().text(), "Etsy answered HTTP 429: Too many requests");
  script(429, "", 7);
  EXPECT_EQ(get_me().error().text(), "Etsy answered HTTP 429.");
}

TEST_F(EtsyCallsTest, EachFailingAnswerHasItsOutcome) {
  struct Case {
    int status;
    std::string body;
    std::string text;  // empty: the token was rejected
  };
  // A 401 that names invalid_api_key is about the Lessonfair key and must not count as a rejected
  // token, while the other two 401s do, even with no body. A 201 fails although its JSON is
  // readable. The last case echoes both secrets in the error, and both must come out as
  // [redacted].
  const Case cases[] = {
      {401, R"({"error": "invalid_api_key"})", "Lessonfair did not recognise that API key."},
      {401, R"({"error":"invalid_token","error_description":"access token is expired"})", ""},
      {401, "", ""},
      {403, R"({"error":"User does not own Shop 48211937"})",
       "That API key is not allowed to upload. Uploading needs a Paid plan."},
      {200, "", "Etsy sent an answer this app cannot read."},
      {200, "<html>busy</html>", "Etsy sent an answer this app cannot read."},
      {201, R"({"error": "created"})", "Etsy answered HTTP 201: created"},
      {500, "", "Etsy answered HTTP 500."},
      {500, std::string(R"({"error": "token )") + TOKEN + R"( and key test-key refused"})",
       "Etsy answered HTTP 500: token [redacted] and key [redacted] refused"},
  };
  for (const Case& c : cases) {
    script(c.status, c.body);
    EtsyResult<Json> got = get_me();
    ASSERT_FALSE(got) << c.status << " " << c.body;
    EXPECT_EQ(got.error().is_token_rejected(), c.text.empty()) << c.status << " " << c.body;
    EXPECT_EQ(got.error().text(), c.text) << c.status << " " << c.body;
  }
  // The requests add up over the loop, so one per case proves that no status in the table was
  // tried again. A 500 therefore differs from a 503, which is retried.
  EXPECT_EQ(gateway_.requests().size(), std::size(cases));  // none of them retried
}

TEST_F(EtsyCallsTest, ABodyOverSixteenMebibytesCountsAsEmpty) {
  fake::Script huge = fake::scripted_answer("GET", ME, 200, "");
  // The gateway sends a body of this many bytes in place of the empty one given above. It parses
  // as a single JSON string, so a body exactly at the limit is shown to be read whole.
  huge.body_size = ETSY_MAX_BODY_BYTES;
  gateway_.script(huge);
  EtsyResult<Json> whole = get_me();
  ASSERT_TRUE(whole);
  EXPECT_TRUE(whole->is_string());

  // One byte more and the body is dropped, which gives the same error as an empty 200.
  huge.body_size = ETSY_MAX_BODY_BYTES + 1;
  gateway_.script(huge);
  EXPECT_EQ(get_me().error().text(), "Etsy sent an answer this app cannot read.");
}

TEST_F(EtsyCallsTest, NoAnswerIsUnreachableWithoutTheToken) {
  // The connection closes without an answer. That must not look like a rejected token, and since
  // the exact wording is left open, the checks are that there is a text and that the token is not
  // in it.
  gateway_.drop_next_connections(1);
  EtsyResult<Json> dropped = get_me();
  ASSERT_FALSE(dropped);
  EXPECT_FALSE(dropped.error().is_token_rejected());
  EXPECT_NE(dropped.error().text(), "");
  EXPECT_EQ(dropped.error().text().find(TOKEN), std::string::npos);
}

TEST_F(EtsyCallsTest, PagingStopsAtCountAtAnEmptyPageAndWithoutCount) {
  const std::string path = "/v3/application/shops/1/reviews";
  // Makes a page holding the numbers from "from" to "from + n - 1". The count is pasted in as raw
  // JSON text, so a case can give null, 250.0 or -1 as well as a proper number.
  auto page = [](int from, int n, const std::string& count) {
    Json results = Json::array();
    for (int i = 0; i < n; ++i) results.push_back(from + i);
    const std::string counted = count.empty() ? "" : R"("count": )" + count + ", ";  // "": no count at all
    return "{" + counted + R"("results": )" + to_compact(results) + "}";
  };
  struct Case {
    std::vector<std::string> pages;
    size_t handed;
  };
  // The first case promises 250 but its third page is empty, so the walk ends at 200. In the
  // second the running total reaches 250 after three pages. A count that is null, fractional,
  // negative or absent ends the walk after one page, and results that are not an array hand on
  // nothing even though the count says 250.
  const Case cases[] = {
      {{page(0, 100, "250"), page(100, 100, "250"), page(200, 0, "250")}, 200},
      {{page(0, 100, "250"), page(100, 100, "250"), page(200, 50, "250")}, 250},
      {{page(0, 100, "null")}, 100},
      {{page(0, 100, "250.0")}, 100},
      {{page(0, 100, "-1")}, 100},
      {{page(0, 100, "")}, 100},
      {{R"({"count": 250, "results": {}})"}, 0},
      {{page(0, 3, "3")}, 3},
  };
  for (const Case& c : cases) {
    gateway_.clear_requests();
    for (size_t i = 0; i < c.pages.size(); ++i) {
      // The offset grows by the page size, so the third page is asked for with offset=200. Each
      // page is scripted for its own target and would not answer a wrong offset.
      script(200, c.pages[i], 1, {}, fill("/etsy/api{}?limit=100&offset={}", path, i * 100));
    }
    std::vector<Json> handed;
    EtsyResult<void> walked =
        etsy_get_all(client(), TOKEN, path, "", [&](const Json& element) { handed.push_back(element); }, recorder());
    ASSERT_TRUE(walked) << walked.error().text();
    EXPECT_EQ(handed.size(), c.handed);
    // The elements are numbered from 0 across the pages, so this catches a page that is skipped,
    // repeated or handed on out of order.
    for (size_t i = 0; i < handed.size(); ++i) EXPECT_EQ(handed[i], i);
    EXPECT_EQ(gateway_.requests().size(), c.pages.size());
  }

  // A failing page ends the walk with its failure; what came before stays handed on.
  script(200, page(0, 100, "300"), 1, {}, "/etsy/api/v3/application/shops/1/listings?state=draft&includes=Images&limit=100&offset=0");
  script(500, "", 1, {}, "/etsy/api/v3/application/shops/1/listings?state=draft&includes=Images&limit=100&offset=100");
  size_t handed = 0;
  EtsyResult<void> broken = etsy_get_all(client(), TOKEN, "/v3/application/shops/1/listings",
                                         "state=draft&includes=Images", [&](const Json&) { ++handed; }, recorder());
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().text(), "Etsy answered HTTP 500.");
  EXPECT_EQ(handed, 100u);
}

TEST_F(EtsyCallsTest, ReadsAWholeShop) {
  // The 201 active listings need three pages, of 100, 100 and the rest. The entry with the id
  // "12a" shows up neither in the progress counts nor among the kept listings.
  Json listings = Json::array();
  for (int64_t id = 1; id <= 201; ++id) listings.push_back(listing(id, "active"));
  listings.push_back(listing(1, "draft"));  // seen again as a draft: kept as active
  listings.push_back(listing(300, "draft", "both"));
  listings.push_back(listing(301, "inactive", "physical"));
  listings.push_back(listing(302, "expired"));
  listings.push_back(listing(303, "sold_out"));  // a state the read does not ask for
  listings.push_back({{"listing_id", "12a"}, {"state", "active"}});
  // The second review, rated 4.5, is dropped. The third has no words but is still returned, since
  // leaving out wordless reviews happens later, when the draft is made.
  Json reviews = Json::array(
      {{{"listing_id", 1}, {"transaction_id", 77}, {"rating", 5}, {"review", "Great"}, {"create_timestamp", 1706000000}},
       {{"listing_id", 300}, {"rating", 4.5}},
       {{"listing_id", 302}, {"rating", 4}, {"review", ""}}});
  gateway_.set_etsy_shop({{"shop_id", 48211937},
                          {"shop", {{"shop_id", 48211937}, {"shop_name", "MsRiveraTeaches"}, {"currency_code", "USD"}}},
                          {"listings", listings},
                          {"reviews", reviews},
                          {"tokens", Json::array({TOKEN})}});

  std::vector<std::pair<std::string, uint64_t>> progress;
  EtsyResult<EtsyShop> shop = read_etsy_shop(
      client(), TOKEN, [&](std::string_view step, uint64_t count) { progress.emplace_back(step, count); }, recorder());
  ASSERT_TRUE(shop) << shop.error().text();
  EXPECT_EQ(shop->shop_id, "48211937");
  EXPECT_EQ(shop->shop_name, "MsRiveraTeaches");
  EXPECT_EQ(shop->currency, "USD");
  // The 201 active listings plus 300, 301 and 302. The second sight of listing 1 adds nothing.
  ASSERT_EQ(shop->listings.size(), 204u);
  EXPECT_EQ(shop->listings[0].state, "active");
  EXPECT_EQ(shop->listings[201].listing_id, "300");
  EXPECT_EQ(shop->listings[202].kind, "physical");
  // The JSON for this listing does carry a file, but physical listings get no files call, so the
  // list stays empty.
  EXPECT_TRUE(shop->listings[202].files.empty());
  EXPECT_EQ(shop->listings[203].state, "expired");
  ASSERT_EQ(shop->listings[5].files.size(), 1u);
  EXPECT_EQ(shop->listings[5].files[0].name, "File-6.pdf");
  EXPECT_EQ(shop->listings[5].files[0].size, 6u);
  EXPECT_EQ(shop->listings[5].images, std::vector<std::string>{"http://127.0.0.1:1/6.jpg"});
  EXPECT_EQ(shop->listings[5].price_cents, 450);
  ASSERT_EQ(shop->reviews.size(), 2u);
  EXPECT_EQ(shop->reviews[0].transaction_id, "77");
  EXPECT_EQ(shop->reviews[1].listing_id, "302");

  // Listings after each state (duplicates counted), thousandths of the 203
  // files calls, then the reviews.
  ASSERT_EQ(progress.size(), 4u + 203u + 1u);
  EXPECT_EQ(progress[0], std::make_pair(std::string("listings"), uint64_t{201}));
  EXPECT_EQ(progress[1], std::make_pair(std::string("listings"), uint64_t{203}));
  EXPECT_EQ(progress[2], std::make_pair(std::string("listings"), uint64_t{204}));
  EXPECT_EQ(progress[3], std::make_pair(std::string("listings"), uint64_t{205}));
  // One call of 203 is 4.93 thousandths, rounded down to 4. The last files entry is at index 4 +
  // 203 - 1 = 206 and reaches exactly 1000.
  EXPECT_EQ(progress[4], std::make_pair(std::string("files"), uint64_t{4}));
  EXPECT_EQ(progress[206], std::make_pair(std::string("files"), uint64_t{1000}));
  EXPECT_EQ(progress[207], std::make_pair(std::string("reviews"), uint64_t{2}));

  std::vector<std::string> sent = targets();
  const std::string base = "/etsy/api/v3/application/shops/48211937";
  ASSERT_GE(sent.size(), 9u);
  EXPECT_EQ(sent[0], ME);
  EXPECT_EQ(sent[1], base);
  EXPECT_EQ(sent[2], base + "/listings?state=active&includes=Images&limit=100&offset=0");
  EXPECT_EQ(sent[4], base + "/listings?state=active&includes=Images&limit=100&offset=200");
  EXPECT_EQ(sent[5], base + "/listings?state=draft&includes=Images&limit=100&offset=0");
  EXPECT_EQ(sent[6], base + "/listings?state=inactive&includes=Images&limit=100&offset=0");
  EXPECT_EQ(sent[7], base + "/listings?state=expired&includes=Images&limit=100&offset=0");
  EXPECT_EQ(sent[8], base + "/listings/1/files");
  EXPECT_EQ(sent.back(), base + "/reviews?limit=100&offset=0");
  // The 8 are the user, the shop, three pages of active listings and one page for each of the
  // other three states. Then come 203 files calls, which is 204 listings less the physical one,
  // and one page of reviews.
  EXPECT_EQ(sent.size(), 8u + 203u + 1u);
  EXPECT_EQ(waits_.size(), sent.size());  // one pause before each request
}

TEST_F(EtsyCallsTest, AShopOfPhysicalGoodsMakesNoFilesCalls) {
  // The shop id is a string with leading zeros and must survive as text; turning it into a number
  // would give 42. A null shop name reads as empty.
  gateway_.set_etsy_shop({{"shop_id", "0042"},
                          {"shop", {{"shop_name", nullptr}}},
                          {"listings", Json::array({listing(9, "active", "physical")})}});
  std::vector<std::string> steps;
  EtsyResult<EtsyShop> shop = read_etsy_shop(
      client(), TOKEN, [&](std::string_view step, uint64_t) { steps.emplace_back(step); }, recorder());
  ASSERT_TRUE(shop) << shop.error().text();
  EXPECT_EQ(shop->shop_id, "0042");
  EXPECT_EQ(shop->shop_name, "");
  // Progress is reported after each of the four states, even those with no listings, and the files
  // step is left out altogether.
  EXPECT_EQ(steps, (std::vector<std::string>{"listings", "listings", "listings", "listings", "reviews"}));
  for (const std::string& target : targets()) EXPECT_EQ(target.find("/files"), std::string::npos) << target;
}

TEST_F(EtsyCallsTest, AFailureAnywhereEndsTheRead) {
  // The user's answer has no shop_id, which is how an account without a shop is told apart.
  gateway_.set_etsy_shop({{"user_id", 1}});
  EXPECT_EQ(read_etsy_shop(client(), TOKEN, [](std::string_view, uint64_t) {}, recorder()).error().text(),
            "This Etsy account has no shop. Sign in with the account that owns your shop.");

  gateway_.set_etsy_shop({{"shop_id", 5}, {"listings", Json::array({listing(1, "active")})}});
  script(500, R"({"error": "files are down"})", 1, {}, "/etsy/api/v3/application/shops/5/listings/1/files");
  EXPECT_EQ(read_etsy_shop(client(), TOKEN, [](std::string_view, uint64_t) {}, recorder()).error().text(),
            "Etsy answered HTTP 500: files are down");

  // The 500 above was queued for one use, so this read gets past the files and fails on the
  // reviews instead. The rejection must still be recognisable as one after passing up through the
  // whole read.
  script(401, R"({"error": "invalid_token"})", 1, {}, "/etsy/api/v3/application/shops/5/reviews");
  EXPECT_TRUE(read_etsy_shop(client(), TOKEN, [](std::string_view, uint64_t) {}, recorder()).error().is_token_rejected());
}

}  // namespace
}  // namespace lf
