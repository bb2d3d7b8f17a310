// Renewing the stored shop sign-ins against the fake gateway, the records
// in memory.
#include "token_renewal.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "fake_gateway/fake_gateway.h"
#include "memory_store.h"

namespace lf::app {
namespace {

// A fixed present, passed to the code as its clock, lets the tests place an expiry exactly on
// either side of the renewal limit.
constexpr int64_t NOW = 1'700'000'000;

int64_t fixed_now() { return NOW; }

class Renewal : public ::testing::Test {
 protected:
  ApiClient client() const { return ApiClient(gateway_.url(), gateway_.options().api_key); }

  // A record the gateway knows, running out `expires_in` seconds from NOW.
  EtsyTokens etsy_signed_in(std::optional<int64_t> expires_in) {
    // The tokens come from the gateway itself, so it will accept their refresh token later. Only
    // the expiry and the shop are then overwritten; an empty `expires_in` makes a record with no
    // known expiry.
    EtsyTokens tokens = *parse_etsy_tokens(gateway_.sign_in_tokens("etsy"), NOW);
    tokens.expires_at = expires_in ? std::optional<int64_t>(NOW + *expires_in) : std::nullopt;
    tokens.shop = "MsRiveraTeaches";
    EXPECT_TRUE(save_etsy_tokens(tokens, store_));
    return tokens;
  }

  // Counts whatever requests the gateway has recorded, not just refreshes, so it is exact only
  // while a test sends nothing else or clears the list first.
  size_t refresh_calls() const { return gateway_.requests().size(); }

  fake::FakeGateway gateway_;
  test::MemoryStore store_;
};

TEST_F(Renewal, AStoredSignInIsUsedUntilAMinuteBeforeItRunsOut) {
  struct Case {
    std::optional<int64_t> expires_in;
    bool force;
    bool renewed;
  };
  // The limit is inclusive: with 61 seconds left the record is used as it is, with 60 it is
  // renewed. A record without an expiry never counts as running out, so only `force` renews it.
  const Case cases[] = {
      {1000, false, false}, {61, false, false}, {60, false, true}, {-100, false, true},
      {std::nullopt, false, false}, {std::nullopt, true, true}, {1000, true, true},
  };
  for (const Case& c : cases) {
    gateway_.clear_requests();
    EtsyTokens stored = etsy_signed_in(c.expires_in);
    auto fresh = fresh_etsy_tokens(client(), c.force, store_, fixed_now);
    ASSERT_TRUE(fresh) << fresh.error().message();
    EXPECT_EQ(refresh_calls(), c.renewed ? 1u : 0u) << c.expires_in.value_or(-1) << " " << c.force;
    EXPECT_EQ(*fresh == stored, !c.renewed);
    EXPECT_EQ(load_etsy_tokens(store_), *fresh) << "what is answered is what is stored";
    // The shop name was set by the helper, so this also checks that a renewal carries it over into
    // the new record.
    EXPECT_EQ(fresh->shop, "MsRiveraTeaches");
  }
}

TEST_F(Renewal, WithoutARecordOrAWayToRenewNothingIsCalled) {
  EXPECT_EQ(fresh_etsy_tokens(client(), false, store_, fixed_now).error().message(), "Connect Etsy first.");
  EXPECT_EQ(fresh_shopify_tokens(client(), true, store_, fixed_now).error().message(), "Connect Shopify first.");
  ASSERT_TRUE(save_etsy_tokens(EtsyTokens{"a", std::nullopt, NOW, std::nullopt}, store_));
  EXPECT_EQ(fresh_etsy_tokens(client(), true, store_, fixed_now).error().message(),
            "Your Etsy sign-in has run out. Connect Etsy again.");
  // The first time still has 1000 seconds to go, so `force` is what asks for a renewal here. The
  // second time equals now and already counts as past, which rules the renewal out.
  ShopifyTokens ran_out{"x.myshopify.com", "t", "r", NOW + 1000, NOW};
  ASSERT_TRUE(save_shopify_tokens(ran_out, store_));
  EXPECT_EQ(fresh_shopify_tokens(client(), true, store_, fixed_now).error().message(),
            "Your Shopify sign-in has run out. Connect Shopify again.");
  // Zero requests shows that these refusals are decided from the record alone, before the gateway
  // is asked.
  EXPECT_EQ(refresh_calls(), 0u);
  EXPECT_EQ(load_shopify_tokens(store_), ran_out);
}

TEST_F(Renewal, AFailedRenewalLeavesTheRecordAsItWas) {
  ShopifyTokens stored = *parse_shopify_tokens(gateway_.sign_in_tokens("shopify", "x.myshopify.com"), NOW);
  ASSERT_TRUE(save_shopify_tokens(stored, store_));
  // A 200 status is not enough: the answer has a new access token but no store name, and it must
  // be refused before anything is saved.
  gateway_.script(fake::scripted_answer("POST", "/shopify/refresh", 200, R"({"access_token":"n"})"));
  EXPECT_EQ(fresh_shopify_tokens(client(), true, store_, fixed_now).error().message(),
            "Lessonfair sent back no Shopify store name.");
  gateway_.script(fake::scripted_answer("POST", "/shopify/refresh", 503, ""));
  EXPECT_EQ(fresh_shopify_tokens(client(), true, store_, fixed_now).error().message(),
            "Lessonfair can't connect to Shopify right now. Try again later.");
  EXPECT_EQ(load_shopify_tokens(store_), stored);

  // With the scripted answers used up, the gateway replies by itself. That it accepts the stored
  // refresh token shows the record is still usable after two failures.
  auto renewed = fresh_shopify_tokens(client(), true, store_, fixed_now);
  ASSERT_TRUE(renewed) << renewed.error().message();
  // From here the gateway renews but the store refuses the write, so the caller gets an error
  // instead of tokens that were not saved.
  store_.fail_writes("the keyring is locked");
  EXPECT_EQ(fresh_shopify_tokens(client(), true, store_, fixed_now).error().message(),
            "Your Shopify sign-in could not be saved on this computer: the keyring is locked");
}

TEST_F(Renewal, RenewalsOfOneShopAtOnceEachSendTheLatestRefreshToken) {
  // Every refresh replaces the refresh token at the gateway: a renewal that
  // sent one already replaced would be refused, and one that saved late
  // would put a dead token back.
  etsy_signed_in(0);
  constexpr int RENEWALS = 6;
  std::latch start(RENEWALS);
  // One slot per thread, sized beforehand, so the threads write without a lock and the vector
  // never reallocates under them. A slot nobody filled would show up as "not run".
  std::vector<Result<EtsyTokens>> results(RENEWALS, Error("not run"));
  std::vector<std::thread> threads;
  for (int i = 0; i < RENEWALS; ++i) {
    threads.emplace_back([&, i] {
      // Holds each thread until all six have arrived, so that the renewals really compete for the
      // lock.
      start.arrive_and_wait();
      results[i] = fresh_etsy_tokens(client(), true, store_, fixed_now);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const auto& result : results) EXPECT_TRUE(result) << result.error().message();
  // Forced renewals are not merged: a caller that waited for the lock still sends its own refresh,
  // making six requests.
  EXPECT_EQ(refresh_calls(), static_cast<size_t>(RENEWALS));
  Json live = gateway_.sign_in_state()["refresh_tokens"];
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(load_etsy_tokens(store_)->refresh_token, live[0].get<std::string>());
}

}  // namespace
}  // namespace lf::app
