// The shop agent's redirect rules against the fake picture host.
#include "lf/shops/shop_http.h"

#include <gtest/gtest.h>

#include "fake_shops/picture_host.h"

namespace lf {
namespace {

// A rule that accepts each hop, for tests where a refusal must come from the agent itself and not
// from the rule.
HopRule anywhere() {
  return [](std::string_view, const UrlParts*) { return true; };
}

// The rule is built once from the first address and used for both calls. The same path first
// redirects within the shop, where method and token must survive, and then to a second host on
// another port, which makes it another origin.
TEST(ShopAgent, ATokenNeverFollowsARedirectToAnotherOrigin) {
  fake::PictureHost shop;
  fake::PictureHost elsewhere;
  shop.redirect("/graphql", 307, "/graphql-2");
  shop.serve("/graphql-2", R"({"data":{}})", "application/json");
  ShopAgent agent(true);
  ShopCall call;
  call.method = "POST";
  call.url = shop.url("/graphql");
  call.headers = {{"X-Shopify-Access-Token", "shpat_secret"}, {"Content-Type", "application/json"}};
  call.body = R"({"query":"{shop{name}}"})";
  call.body_limit = 1 << 20;
  HopRule rule = same_origin_as(*parse_url(call.url));

  auto same = agent.send(call, rule);
  ASSERT_TRUE(same) << same.error().text;
  EXPECT_EQ(same->status, 200);
  EXPECT_EQ(same->body, R"({"data":{}})");
  // The answer reports the address that finally replied, not the one asked for.
  EXPECT_EQ(same->url, shop.url("/graphql-2"));
  auto second = shop.requests().back();
  EXPECT_EQ(second.method, "POST") << "307 keeps the method";
  EXPECT_EQ(second.headers.find("x-shopify-access-token")->second, "shpat_secret");

  shop.redirect("/graphql", 307, elsewhere.url("/graphql"));
  auto away = agent.send(call, rule);
  ASSERT_FALSE(away);
  // Refused marks a hop the rule turned down, as distinct from Transport for a failed exchange.
  // The second host sees no request, so the token was never sent there.
  EXPECT_EQ(away.error().kind, ShopCallError::Kind::Refused);
  EXPECT_TRUE(elsewhere.requests().empty());
}

// A 303 turns the POST into a GET, and the content type goes with the body it described. A status
// of 500 is still an answer with a readable body; judging it is left to the caller.
TEST(ShopAgent, SeeOtherContinuesAsAGetAndEveryStatusComesBack) {
  fake::PictureHost host;
  host.redirect("/form", 303, "/result");
  host.serve("/result", "done", "text/plain", 500);
  ShopAgent agent(true);
  ShopCall call;
  call.method = "POST";
  call.url = host.url("/form");
  call.headers = {{"Content-Type", "application/json"}};
  call.body = "{}";
  call.body_limit = 100;
  auto answer = agent.send(call, anywhere());
  ASSERT_TRUE(answer) << answer.error().text;
  EXPECT_EQ(answer->status, 500);
  EXPECT_EQ(answer->body, "done");
  auto last = host.requests().back();
  EXPECT_EQ(last.method, "GET");
  EXPECT_EQ(last.headers.count("content-type"), 0u);

  // A line break in a value would end the header early and let the rest pass as a header of its
  // own, so the call fails with this text.
  call.headers = {{"X-Bad", "a\r\nInjected: 1"}};
  EXPECT_EQ(agent.send(call, anywhere()).error().text, "a request header holds a line break");
}

TEST(ShopAgent, PlainHttpOnlyWhereTheAgentAllowsIt) {
  fake::PictureHost host;
  host.serve("/x", "x", "text/plain");
  ShopCall call;
  call.url = host.url("/x");
  call.body_limit = 10;
  ShopAgent strict(false);
  auto refused = strict.send(call, anywhere());
  ASSERT_FALSE(refused);
  // The rule allowed this address; the agent's own ban on plain HTTP is separate and reports
  // Transport.
  EXPECT_EQ(refused.error().kind, ShopCallError::Kind::Transport);
  EXPECT_TRUE(host.requests().empty());
  ShopAgent loopback(true);
  EXPECT_EQ(loopback.send(call, anywhere())->body, "x");

  // Error text can quote the address, so strings listed as secrets must not appear in it. The
  // secret is put into the path here to provoke that.
  call.secrets = {"topsecret"};
  call.url = "http://127.0.0.1:9/topsecret";
  auto unreachable = loopback.send(call, anywhere());
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().text.find("topsecret"), std::string::npos);
}

TEST(ShopAgent, ABodyThatCannotBeReadFailsOrComesBackEmpty) {
  fake::PictureHost host;
  host.serve_large("/announced", 1000, true);
  host.serve_large("/chunked", 1000, false);
  ShopAgent agent(true);
  ShopCall cut;
  cut.url = host.url("/cut");
  // The limit lies above both sizes given to the cut-off answer, so the failure comes from the
  // body ending early and not from its length.
  cut.body_limit = 100000;
  for (int status : {200, 401}) {
    host.serve_cut_off("/cut", 70000, 65536, status);
    cut.unreadable_body_empty = false;
    auto failed = agent.send(cut, anywhere());
    ASSERT_FALSE(failed) << status;
    EXPECT_EQ(failed.error().kind, ShopCallError::Kind::Transport);
    // With this flag a body that cannot be read becomes an empty one and the status is kept, so a
    // caller can still tell a 401 from a 200.
    cut.unreadable_body_empty = true;
    auto empty = agent.send(cut, anywhere());
    ASSERT_TRUE(empty) << status << " " << empty.error().text;
    EXPECT_EQ(empty->status, status);
    EXPECT_EQ(empty->body, "");
  }
  // The flag is still set from the loop, but it replaces only a body; without a status there is
  // nothing to return.
  cut.url = "http://127.0.0.1:9/nothing";
  EXPECT_FALSE(agent.send(cut, anywhere())) << "no answer at all still fails";

  for (const char* path : {"/announced", "/chunked"}) {
    ShopCall call;
    call.url = host.url(path);
    // One byte below the body's 1000. Raising the limit to exactly 1000 further down must succeed,
    // so the limit is inclusive.
    call.body_limit = 999;
    auto failed = agent.send(call, anywhere());
    ASSERT_FALSE(failed) << path;
    EXPECT_EQ(failed.error().kind, ShopCallError::Kind::Transport) << path;

    call.unreadable_body_empty = true;
    auto empty = agent.send(call, anywhere());
    ASSERT_TRUE(empty) << path << " " << empty.error().text;
    EXPECT_EQ(empty->status, 200) << path;
    EXPECT_EQ(empty->body, "") << path;

    call.body_limit = 1000;
    EXPECT_EQ(agent.send(call, anywhere())->body.size(), 1000u) << path;
  }
}

}  // namespace
}  // namespace lf
