// Runs against a real Secret Service (with_secret_service.sh); the NoStore
// cases run where no session bus can be reached at all.
#include "credentials.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "quick_commands.h"

namespace lf::app {
namespace {

void store(std::string_view name, std::string_view secret) {
  auto entry = credential_entry(name);
  ASSERT_TRUE(entry) << entry.error().message();
  auto stored = entry->set_password(secret);
  ASSERT_TRUE(stored) << stored.error().message();
}

void forget(std::string_view name) {
  auto entry = credential_entry(name);
  ASSERT_TRUE(entry);
  (void)entry->delete_credential();
}

class CredentialStore : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto name : {API_KEY_ENTRY, ETSY_ENTRY, SHOPIFY_ENTRY}) forget(name);
  }
};

TEST_F(CredentialStore, ASecretRoundTripsAndAMissingEntryIsToldApart) {
  auto entry = credential_entry(API_KEY_ENTRY);
  ASSERT_TRUE(entry);
  auto missing = entry->get_password();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);
  EXPECT_FALSE(load_api_key());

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

TEST_F(CredentialStore, AnEmptyKeyStillCountsAsAKey) {
  store(API_KEY_ENTRY, "");
  EXPECT_EQ(load_api_key(), "");
}

TEST_F(CredentialStore, TheSignedInClientCarriesTheStoredKey) {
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

TEST_F(CredentialStore, SignOutForgetsOnlyTheKey) {
  EXPECT_EQ(to_compact(*sign_out()), "null");  // nothing stored: still done
  store(API_KEY_ENTRY, "k");
  store(ETSY_ENTRY, R"({"access_token":"a","refresh_token":null,"expires_at":null,"shop":"Shop"})");
  EXPECT_EQ(to_compact(*sign_out()), "null");
  EXPECT_FALSE(load_api_key());
  EXPECT_EQ(to_compact(*etsy_status()), R"({"connected":true,"shop":"Shop"})");
}

TEST_F(CredentialStore, DisconnectsTwiceInARowAnswerNull) {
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

TEST_F(CredentialStore, StatusReadsTheStoredRecordsWhateverTheirExpiry) {
  EXPECT_EQ(to_compact(*etsy_status()), R"({"connected":false,"shop":null})");
  store(ETSY_ENTRY, R"({"access_token":"a","refresh_token":"r","expires_at":1,"shop":null})");
  EXPECT_EQ(to_compact(*etsy_status()), R"({"connected":true,"shop":null})");
  store(SHOPIFY_ENTRY, R"({"shop":"x.myshopify.com","access_token":"t","refresh_token":null,"expires_at":1,"refresh_expires_at":2})");
  EXPECT_EQ(to_compact(*shopify_status()), R"({"shop":"x.myshopify.com"})");
  store(SHOPIFY_ENTRY, "not json");
  EXPECT_EQ(to_compact(*shopify_status()), R"({"shop":null})");
}

TEST(StoredTokens, TheRecordMustFit) {
  EXPECT_TRUE(parse_stored_etsy_tokens(R"({"shop":"S","access_token":"a","unknown":[1]})"));
  EXPECT_TRUE(parse_stored_etsy_tokens(R"(  {"access_token":"a"}  )"));
  for (const char* bad : {"", "null", "[]", R"({"shop":"S"})", R"({"access_token":5})",
                          R"({"access_token":"a","access_token":"b"})", R"({"access_token":"a"} x)",
                          R"({"access_token":"a","expires_at":"soon"})", R"({"access_token":"a","shop":3})"}) {
    EXPECT_FALSE(parse_stored_etsy_tokens(bad)) << bad;
  }
  auto shopify = parse_stored_shopify_tokens(R"({"access_token":"t","shop":"x.myshopify.com","expires_at":-5})");
  ASSERT_TRUE(shopify);
  EXPECT_EQ(shopify->shop, "x.myshopify.com");
  EXPECT_EQ(shopify->expires_at, -5);
  EXPECT_FALSE(parse_stored_shopify_tokens(R"({"access_token":"t"})"));
  EXPECT_FALSE(parse_stored_shopify_tokens(R"({"shop":"x"})"));
  // Nested 100,000 levels deep under a key that is not read: refused whole.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  EXPECT_FALSE(parse_stored_etsy_tokens(R"({"access_token":"a","unknown":)" + deep + "}"));
  EXPECT_TRUE(parse_stored_etsy_tokens(R"({"access_token":"a","unknown":)" + std::string(511, '[') +
                                       std::string(511, ']') + "}"));
}

TEST(NoStore, OpeningFailsWithTheStoresOwnDescription) {
  auto entry = credential_entry(API_KEY_ENTRY);
  ASSERT_FALSE(entry);
  EXPECT_FALSE(entry.error().message().empty());
  EXPECT_FALSE(load_api_key());

  auto out = sign_out();
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), "This computer's password store is not available: " + entry.error().message());
  EXPECT_FALSE(etsy_disconnect());
  EXPECT_EQ(to_compact(*etsy_status()), R"({"connected":false,"shop":null})");
  EXPECT_EQ(to_compact(*shopify_status()), R"({"shop":null})");
}

}  // namespace
}  // namespace lf::app
