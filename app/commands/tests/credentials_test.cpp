// Runs against a real Secret Service (with_secret_service.sh); the NoStore
// cases run where no session bus can be reached at all.
#include "credentials.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "memory_store.h"
#include "quick_commands.h"

namespace lf::app {
namespace {

// Writes the raw text of an entry, so tests can also store records that the save functions would
// not produce, such as broken JSON.
void store(std::string_view name, std::string_view secret) {
  auto entry = credential_entry(name);
  ASSERT_TRUE(entry) << entry.error().message();
  auto stored = entry->set_password(secret);
  ASSERT_TRUE(stored) << stored.error().message();
}

// The result of the delete is ignored, because an entry that is already missing is just as good.
void forget(std::string_view name) {
  auto entry = credential_entry(name);
  ASSERT_TRUE(entry);
  (void)entry->delete_credential();
}

// The entries are kept by the desktop's service and not by the fixture, so all three are cleared
// before each test.
class DesktopStore : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto name : {API_KEY_ENTRY, ETSY_ENTRY, SHOPIFY_ENTRY}) forget(name);
  }
};

// Follows one entry through its life: missing, stored, replaced, deleted and missing again. The
// same entry object is used throughout, so it has to read the current state each time and not a
// value kept from its opening.
TEST_F(DesktopStore, ASecretRoundTripsAndAMissingEntryIsToldApart) {
  auto entry = credential_entry(API_KEY_ENTRY);
  ASSERT_TRUE(entry);
  auto missing = entry->get_password();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);
  EXPECT_FALSE(load_api_key());

  // The outer spaces and the non-ASCII letter must come back unchanged: the store does no
  // trimming, which is left to the sign-in.
  store(API_KEY_ENTRY, "  key with spaces é  ");
  auto read = entry->get_password();
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(*read, "  key with spaces é  ");
  EXPECT_EQ(load_api_key(), "  key with spaces é  ");

  // Storing again replaces the one secret of the entry.
  store(API_KEY_ENTRY, "second");
  EXPECT_EQ(load_api_key(), "second");

  ASSERT_TRUE(entry->delete_credential());
  auto gone = entry->delete_credential();
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind(), ErrorKind::NotFound);
}

// An empty secret and a missing entry are different results. `load_api_key` gives an empty string
// for the first and no value for the second.
TEST_F(DesktopStore, AnEmptyKeyStillCountsAsAKey) {
  store(API_KEY_ENTRY, "");
  EXPECT_EQ(load_api_key(), "");
}

// The client is made from the stored key and the address variable without a call to the gateway,
// so an address where nothing listens will do. The base loses its trailing slash.
TEST_F(DesktopStore, TheSignedInClientCarriesTheStoredKey) {
  setenv("LESSONFAIR_GATEWAY_URL", "http://127.0.0.1:9/", 1);
  auto none = signed_in_client();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "Sign in again: your API key is not saved on this computer.");
  store(API_KEY_ENTRY, "key-1");
  auto client = signed_in_client();
  ASSERT_TRUE(client) << client.error().message();
  EXPECT_EQ(client->base(), "http://127.0.0.1:9");
  EXPECT_EQ(client->key(), "key-1");
}

// Signing out touches one entry, so a connected Etsy shop stays connected. With no key stored it
// still succeeds, as the NotFound from the delete is not treated as a failure.
TEST_F(DesktopStore, SignOutForgetsOnlyTheKey) {
  EXPECT_EQ(to_compact(*sign_out()), "null");  // nothing stored: still done
  store(API_KEY_ENTRY, "k");
  store(ETSY_ENTRY, R"({"access_token":"a","refresh_token":null,"expires_at":null,"shop":"Shop"})");
  EXPECT_EQ(to_compact(*sign_out()), "null");
  EXPECT_FALSE(load_api_key());
  EXPECT_EQ(to_compact(*etsy_status()), R"({"connected":true,"shop":"Shop"})");
}

// The second round finds nothing to delete and must answer like the first. The API key is stored
// as well, to show that disconnecting a shop does not sign the user out.
TEST_F(DesktopStore, DisconnectsTwiceInARowAnswerNull) {
  store(ETSY_ENTRY, R"({"access_token":"a","refresh_token":null,"expires_at":null,"shop":null})");
  store(SHOPIFY_ENTRY, R"({"shop":"x.myshopify.com","access_token":"t","refresh_token":null,"expires_at":1,"refresh_expires_at":2})");
  store(API_KEY_ENTRY, "k");
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(to_compact(*etsy_disconnect()), "null");
    EXPECT_EQ(to_compact(*shopify_disconnect()), "null");
  }
  EXPECT_EQ(to_compact(*etsy_status()), R"({"connected":false,"shop":null})");
  EXPECT_EQ(to_compact(*shopify_status()), R"({"shop":null})");
  EXPECT_EQ(load_api_key(), "k");
}

// Status tells whether a readable record is stored, not whether it still works. An expiry of 1 is
// one second after the start of 1970 and long past, yet the shops are shown as connected. Text
// that is not JSON counts as no record.
TEST_F(DesktopStore, StatusReadsTheStoredRecordsWhateverTheirExpiry) {
  EXPECT_EQ(to_compact(*etsy_status()), R"({"connected":false,"shop":null})");
  store(ETSY_ENTRY, R"({"access_token":"a","refresh_token":"r","expires_at":1,"shop":null})");
  EXPECT_EQ(to_compact(*etsy_status()), R"({"connected":true,"shop":null})");
  store(SHOPIFY_ENTRY, R"({"shop":"x.myshopify.com","access_token":"t","refresh_token":null,"expires_at":1,"refresh_expires_at":2})");
  EXPECT_EQ(to_compact(*shopify_status()), R"({"shop":"x.myshopify.com"})");
  store(SHOPIFY_ENTRY, "not json");
  EXPECT_EQ(to_compact(*shopify_status()), R"({"shop":null})");
}

// The same behaviour from the Secret Service and from the store in memory.
class EveryStore : public ::testing::TestWithParam<bool> {
 protected:
  // Uses `store()` so that the store chosen by the parameter is the one cleared. For the desktop's
  // service this removes what earlier tests left, and a missing entry is no problem.
  void SetUp() override {
    for (auto name : {API_KEY_ENTRY, ETSY_ENTRY, SHOPIFY_ENTRY}) (void)store().remove(name);
  }
  // The parameter picks the store: true for the Secret Service, false for the one in memory. Test
  // bodies must go through this function, or both runs would use the same store.
  CredentialStore& store() { return GetParam() ? secret_service() : memory_; }

  test::MemoryStore memory_;
};

TEST_P(EveryStore, SignInRecordsRoundTripAndDisconnectsForgetThem) {
  EXPECT_EQ(load_etsy_tokens(store()), std::nullopt);
  EtsyTokens etsy{"etsy-access", "etsy-refresh", 1'700'000'000, std::nullopt};
  ASSERT_TRUE(save_etsy_tokens(etsy, store()));
  EXPECT_EQ(load_etsy_tokens(store()), etsy);
  // Pins the exact stored text, including the field order and a null for the absent shop, because
  // records already saved on a computer have to stay readable.
  EXPECT_EQ(*credential_entry(ETSY_ENTRY, store())->get_password(),
            R"({"access_token":"etsy-access","refresh_token":"etsy-refresh","expires_at":1700000000,"shop":null})");
  EXPECT_EQ(to_compact(*etsy_status(store())), R"({"connected":true,"shop":null})");
  etsy.shop = "MsRiveraTeaches";
  ASSERT_TRUE(save_etsy_tokens(etsy, store()));
  EXPECT_EQ(to_compact(*etsy_status(store())), R"({"connected":true,"shop":"MsRiveraTeaches"})");

  ShopifyTokens shopify{"ms-rivera.myshopify.com", "shpat_1", std::nullopt, 1, 2};
  ASSERT_TRUE(save_shopify_tokens(shopify, store()));
  EXPECT_EQ(load_shopify_tokens(store()), shopify);
  EXPECT_EQ(to_compact(*shopify_status(store())), R"({"shop":"ms-rivera.myshopify.com"})");

  // A record that does not read back counts as not stored.
  ASSERT_TRUE(credential_entry(SHOPIFY_ENTRY, store())->set_password(
      R"({"shop":"ms-rivera.example.com","access_token":"shpat_1"})"));
  // The text is valid JSON, but its shop is not a myshopify.com address. Loading gives no value
  // instead of an error, and the status follows it.
  EXPECT_EQ(load_shopify_tokens(store()), std::nullopt);
  EXPECT_EQ(to_compact(*shopify_status(store())), R"({"shop":null})");

  // The first round deletes the Etsy record and the unreadable Shopify one, and the second finds
  // both missing. All four calls answer null.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(to_compact(*etsy_disconnect(store())), "null");
    EXPECT_EQ(to_compact(*shopify_disconnect(store())), "null");
  }
  EXPECT_EQ(load_etsy_tokens(store()), std::nullopt);
}

// Each test of the suite runs twice, and the names in the report tell which store failed.
INSTANTIATE_TEST_SUITE_P(Stores, EveryStore, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "SecretService" : "Memory"; });

// Two kinds of failure are worded differently: a store that refuses a write names the sign-in that
// was lost, while one that cannot be reached is described as not available.
TEST(StoreFailures, AreWordedForTheUser) {
  test::MemoryStore store;
  store.fail_writes("the disk is full");
  EXPECT_EQ(save_etsy_tokens(EtsyTokens{"a", std::nullopt, std::nullopt, std::nullopt}, store).error().message(),
            "Your Etsy sign-in could not be saved on this computer: the disk is full");
  EXPECT_EQ(save_shopify_tokens(ShopifyTokens{"a.myshopify.com", "t", std::nullopt, std::nullopt, std::nullopt}, store)
                .error().message(),
            "Your Shopify sign-in could not be saved on this computer: the disk is full");
  // Writes are still set to fail, but the store now cannot be opened at all, and that message
  // takes precedence.
  store.set_reachable(false);
  EXPECT_EQ(save_etsy_tokens(EtsyTokens{"a", std::nullopt, std::nullopt, std::nullopt}, store).error().message(),
            "This computer's password store is not available: no store in this test");
  EXPECT_EQ(etsy_disconnect(store).error().message(), "This computer's password store is not available: no store in this test");
  // Reading is more lenient than deleting. With the store out of reach the status answers "not
  // connected" and the client asks for a new sign-in, while the disconnect above must report that
  // it could not remove anything.
  EXPECT_EQ(to_compact(*etsy_status(store)), R"({"connected":false,"shop":null})");
  EXPECT_EQ(signed_in_client(store).error().message(), "Sign in again: your API key is not saved on this computer.");
}

// Needs a run in which no session bus can be reached, or the entry would open and the test would
// fail. The reason given when opening fails must not be empty, since `sign_out` appends it to its
// own sentence.
TEST(NoStore, OpeningFailsWithTheStoresOwnDescription) {
  auto entry = credential_entry(API_KEY_ENTRY);
  ASSERT_FALSE(entry);
  EXPECT_FALSE(entry.error().message().empty());
  EXPECT_FALSE(load_api_key());

  auto out = sign_out();
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), "This computer's password store is not available: " + entry.error().message());
  // Forgetting fails openly because the record may still exist, while both status commands go on
  // answering as if nothing were stored.
  EXPECT_FALSE(etsy_disconnect());
  EXPECT_EQ(to_compact(*etsy_status()), R"({"connected":false,"shop":null})");
  EXPECT_EQ(to_compact(*shopify_status()), R"({"shop":null})");
}

}  // namespace
}  // namespace lf::app
