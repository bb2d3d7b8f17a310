// Reading a Shopify store into a draft: the fake gateway signs in and
// renews, the fake Admin API serves the store through the loopback seam, the
// fake picture host serves the pictures, and the credentials live in memory.
#include "shopify_read.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <fmt/format.h>

#include "dispatcher.h"
#include "fake_app.h"
#include "fake_gateway/fake_gateway.h"
#include "fake_shops/picture_host.h"
#include "fake_shops/pictures.h"
#include "fake_shops/shopify_admin.h"
#include "lf/drafts/draft_file.h"
#include "lf/drafts/set_folders.h"
#include "temp_dir.h"

namespace lf::app {
namespace {

namespace fs = std::filesystem;

constexpr const char* SHOP = "ms-rivera-teaches.myshopify.com";
const char* const RECONNECT = "Your Shopify sign-in has run out. Connect Shopify again.";

// Each test starts signed in, with the API key and Shopify tokens in the memory store, a shop
// without products, and fresh temporary folders for the teacher's files and the application's
// data.
class ShopifyRead : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both addresses travel through the environment, which the whole process shares. They have to
    // be set before the first read, and TearDown clears them so that no later test is sent to
    // servers that have gone.
    setenv("LESSONFAIR_GATEWAY_URL", gateway_.url().c_str(), 1);
    setenv(SHOPIFY_STORE_URL_VARIABLE, admin_.url().c_str(), 1);
    ASSERT_TRUE(app_->store().set(API_KEY_ENTRY, gateway_.options().api_key));
    // A copy of the saved tokens stays in tokens_, so a test can tell the token it began with from
    // a renewed one.
    tokens_ = *parse_shopify_tokens(gateway_.sign_in_tokens("shopify", SHOP), unix_now());
    ASSERT_TRUE(save_shopify_tokens(tokens_, app_->store()));
    app_->data_folder = data_.path();
    admin_.set_shop({{"name", "Ms. Rivera Teaches"}, {"currencyCode", "EUR"}});
  }
  void TearDown() override {
    unsetenv("LESSONFAIR_GATEWAY_URL");
    unsetenv(SHOPIFY_STORE_URL_VARIABLE);
  }

  // Calls the reader directly and passes a wait function that only notes the pause, so a wait
  // asked for by the reader takes no real time.
  Result<Json> read(const std::optional<std::string>& store = std::nullopt) {
    return shopify_read(*app_, files_.path().string(), store, [this](std::chrono::seconds w) { waits_.push_back(w); });
  }

  // A read that succeeds gives "(read)", so a test expecting a failure sentence reports a plain
  // mismatch instead of asking a good result for its error.
  std::string failure(const std::optional<std::string>& store = std::nullopt) {
    auto answer = read(store);
    return answer ? "(read)" : answer.error().message();
  }

  // Each event as "{name} {step} {done}/{total}".
  std::vector<std::string> progress() {
    std::vector<std::string> lines;
    for (const auto& [name, payload] : app_->events()) {
      lines.push_back(name + " " + payload["step"].get<std::string>() + " " + std::to_string(payload["done"].get<uint64_t>()) +
                      "/" + std::to_string(payload["total"].get<uint64_t>()));
    }
    return lines;
  }

  // Counts over the gateway's whole request list, so a test with several reads compares running
  // totals, not the renewals of its last read.
  size_t refreshes() const {
    size_t count = 0;
    for (const auto& request : gateway_.requests()) count += request.target == "/shopify/refresh" ? 1 : 0;
    return count;
  }

  // Source and origin are enough to find the set folder, so a draft with nothing else filled in
  // leads to the place where the read saves.
  fs::path set_folder() const {
    FolderDraft identity;
    identity.source = "shopify";
    identity.origin = SHOP;
    return set_folder_for(data_.path(), identity);
  }

  fake::FakeGateway gateway_;
  fake::FakeShopifyAdmin admin_;
  fake::PictureHost pictures_;
  lf::test::TempDir files_;
  lf::test::TempDir data_;
  std::shared_ptr<test::FakeApp> app_ = std::make_shared<test::FakeApp>();
  ShopifyTokens tokens_;
  std::vector<std::chrono::seconds> waits_;
};

// "Lesson Pack {i}" with handle "lesson-pack-{i}".
std::vector<Json> lesson_packs(size_t count) {
  std::vector<Json> nodes;
  for (size_t i = 0; i < count; ++i) {
    std::string n = std::to_string(i);
    nodes.push_back(fake::product_node(std::to_string(8012345678900 + i), "Lesson Pack " + n, "lesson-pack-" + n));
  }
  return nodes;
}

TEST_F(ShopifyRead, SixtyProductsOverThreePagesMatchedToTheFolder) {
  // Files exist for products 0 to 49 only, and the odd ones lie a folder down, as in
  // grade-3/lesson-pack-1.pdf. Matching therefore has to look below the chosen folder, and
  // products 50 to 59 find nothing.
  for (int i = 0; i < 50; ++i) files_.write(std::string(i % 2 ? "grade-3/" : "") + fmt::format("lesson-pack-{}.pdf", i), "pdf");
  std::vector<Json> nodes = lesson_packs(60);
  pictures_.serve("/0a.png", fake::png_picture(), "image/png");
  pictures_.serve("/0b.jpg", fake::jpeg_picture(), "image/jpeg");
  pictures_.serve("/1a.png", fake::png_picture(), "image/png");
  // Five pictures are listed: two on product 0, two on product 1 and one on product 55. The host
  // serves three of them; /missing.jpg and the one at another host fail, which gives the 2 in the
  // note below.
  nodes[0]["media"]["nodes"] = {{{"image", {{"url", pictures_.url("/0a.png?v=1")}}}},
                                {{"image", {{"url", pictures_.url("/0b.jpg")}}}}};
  nodes[1]["media"]["nodes"] = {{{"image", {{"url", pictures_.url("/1a.png")}}}},
                                {{"image", {{"url", "https://example.com/elsewhere.jpg"}}}}};
  nodes[55]["media"]["nodes"] = {{{"image", {{"url", pictures_.url("/missing.jpg")}}}}};
  admin_.set_products(nodes);

  // Through the dispatcher's row, as the interface calls it.
  const Command* command = find_command("shopify_read");
  ASSERT_NE(command, nullptr);
  Answer answer = run_guarded(*command, Json{{"files", files_.path().string()}, {"store", nullptr}}, *app_);
  ASSERT_TRUE(answer.ok) << answer.text;
  Json view = Json::parse(answer.text);

  // While pages arrive the total is sent as 0 and the count runs on: 25, 50, 60. Failed pictures
  // count as done too, so the second stage still ends at 5/5.
  EXPECT_EQ(progress(), (std::vector<std::string>{
                            "shopify-progress products 25/0", "shopify-progress products 50/0",
                            "shopify-progress products 60/0", "shopify-progress pictures 1/5",
                            "shopify-progress pictures 2/5", "shopify-progress pictures 3/5",
                            "shopify-progress pictures 4/5", "shopify-progress pictures 5/5"}));
  // Three pages take three requests in all, so the shop's name and currency have to come with the
  // products and not through a call of their own.
  EXPECT_EQ(admin_.requests().size(), 3u);
  EXPECT_EQ(view["currency"], "EUR");
  EXPECT_EQ(view["notes"], Json::array({"2 pictures couldn't be downloaded from Shopify. Choose another picture where a "
                                        "cover is missing."}));

  const Json& draft = view["draft"];
  EXPECT_EQ(draft["store_name"], "Ms. Rivera Teaches");
  EXPECT_EQ(draft["source"], "shopify");
  EXPECT_EQ(draft["origin"], SHOP);
  ASSERT_EQ(draft["products"].size(), 60u);
  for (size_t i = 0; i < 60; ++i) {
    const Json& p = draft["products"][i];
    std::string expected = std::string(i % 2 ? "grade-3/" : "") + fmt::format("lesson-pack-{}.pdf", i);
    EXPECT_EQ(p["folder"], fmt::format("lesson-pack-{}", i));
    // A product without a matching file stays in the draft, with a null sold_file and include
    // switched off.
    EXPECT_EQ(p["sold_file"], i < 50 ? Json(expected) : Json(nullptr)) << i;
    EXPECT_EQ(p["include"], i < 50) << i;
  }
  fs::path pictures_folder = set_folder() / "pictures";
  const Json& first = draft["products"][0];
  ASSERT_EQ(first["pictures"].size(), 2u);
  // The cover is a full path into the set folder, whereas sold_file above is relative to the
  // folder of the teacher's files.
  EXPECT_EQ(fs::path(first["cover"].get<std::string>()).parent_path(), pictures_folder);
  EXPECT_TRUE(fs::exists(first["cover"].get<std::string>()));
  // Only the picture that failed is dropped; the other one of the same product stays.
  EXPECT_EQ(draft["products"][1]["pictures"].size(), 1u);
  EXPECT_TRUE(draft["products"][55]["pictures"].empty());

  std::optional<FolderDraft> saved = load_folder_draft(set_folder());
  ASSERT_TRUE(saved);
  EXPECT_EQ(serialize_folder_draft(*saved), draft);
  EXPECT_EQ(refreshes(), 0u);
}

TEST_F(ShopifyRead, ARejectedTokenIsRenewedOnceThenTheReconnectSentence) {
  admin_.set_products(lesson_packs(2));
  // One 401, after which the store answers normally. The read renews the token, saves it and
  // repeats the request, so the two requests carry the old token and then the new one.
  admin_.script({401, fake::INVALID_TOKEN_ANSWER, 1, std::nullopt, {}});
  ASSERT_TRUE(read());
  EXPECT_EQ(refreshes(), 1u);
  std::optional<ShopifyTokens> renewed = load_shopify_tokens(app_->store());
  ASSERT_TRUE(renewed);
  EXPECT_NE(renewed->access_token, tokens_.access_token);
  auto requests = admin_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].headers.find("x-shopify-access-token")->second, tokens_.access_token);
  EXPECT_EQ(requests[1].headers.find("x-shopify-access-token")->second, renewed->access_token);

  // A 403 is treated as a rejected token too. The first brings a renewal, the total going from 1
  // to 2; the second meets the renewed token and ends the read.
  admin_.script({403, "", 2, std::nullopt, {}});
  EXPECT_EQ(failure(), RECONNECT);
  EXPECT_EQ(refreshes(), 2u) << "one forced renewal per read";

  // The renewal works here, but the repeated request gets a 500. That answer is the one reported,
  // not the 401 before it.
  admin_.script({401, "", 1, std::nullopt, {}});
  admin_.script({500, "{}", 1, std::nullopt, {}});
  EXPECT_EQ(failure(), "Shopify answered HTTP 500.") << "the second read's own failure";

  std::string key = gateway_.options().api_key;
  admin_.script({200, R"({"errors":[{"message":"key )" + key + R"( unknown"}]})", 1, std::nullopt, {}});
  EXPECT_EQ(failure(), "Shopify refused the product list: key [redacted] unknown");
  // The 195 letters and "[redacted]" make 205 characters, and the cut at 200 leaves "[reda". The
  // key has to be replaced before the text is cut: the other way round, a piece of the key would
  // no longer match and would be shown.
  admin_.script({200, R"({"errors":[{"message":")" + std::string(195, 'x') + key + R"("}]})", 1, std::nullopt, {}});
  EXPECT_EQ(failure(), "Shopify refused the product list: " + std::string(195, 'x') + "[reda")
      << "no part of the key where the message is cut";

  admin_.script({401, "", 1, std::nullopt, {}});
  // The gateway itself turns the renewal down, so there is no new token to try and the user is
  // asked to connect again.
  gateway_.script(fake::scripted_answer("POST", "/shopify/refresh", 400, R"({"error":"reconnect_shopify"})"));
  EXPECT_EQ(failure(), RECONNECT) << "the renewal's own failure";
}

TEST_F(ShopifyRead, FailuresBeforeAndAfterTheRead) {
  std::string file = files_.write("a.pdf", "x").string();
  // A file and a missing path are both turned down before the network is used, as the two empty
  // request lists below show.
  for (const std::string& files : {file, (files_.path() / "missing").string()}) {
    auto answer = shopify_read(*app_, files, std::nullopt, [](std::chrono::seconds) {});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message(), "That folder could not be opened.");
  }
  EXPECT_TRUE(gateway_.requests().empty());
  EXPECT_TRUE(admin_.requests().empty());

  // The shop has no products yet. The read still reports its one page, as 0/0, before it fails;
  // the two refused folders above sent no event.
  EXPECT_EQ(failure(), "We didn't find any products in your Shopify store.");
  EXPECT_EQ(progress(), (std::vector<std::string>{"shopify-progress products 0/0"}));

  // With a product in the shop, the failure of the data folder can't be hidden behind the sentence
  // about an empty store.
  admin_.set_products(lesson_packs(1));
  app_->data_folder = Error("no home");
  EXPECT_EQ(failure(), "This computer has no folder for app data: no home");

  app_->data_folder = data_.path();
  // The entries go one at a time, Shopify's first. Once both are gone the sentence about the API
  // key is the one given, so the key is looked for before the Shopify sign-in.
  ASSERT_TRUE(app_->store().remove(SHOPIFY_ENTRY));
  EXPECT_EQ(failure(), "Connect Shopify first.");
  ASSERT_TRUE(app_->store().remove(API_KEY_ENTRY));
  EXPECT_EQ(failure(), "Sign in again: your API key is not saved on this computer.");
}

TEST_F(ShopifyRead, ASecondReadKeepsTheEditsAndThePictures) {
  files_.write("lesson-pack-0.pdf", "x");
  files_.write("lesson-pack-1.pdf", "x");
  std::vector<Json> nodes = lesson_packs(2);
  pictures_.serve("/cover.png", fake::png_picture(), "image/png");
  nodes[0]["media"]["nodes"] = {{{"image", {{"url", pictures_.url("/cover.png")}}}}};
  admin_.set_products(nodes);
  admin_.set_shop({{"name", "Ms. Rivera Teaches"}, {"currencyCode", "USD"}});

  auto first = read(" My Store ");
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ((*first)["draft"]["store_name"], " My Store ") << "as typed, on a first read";
  // USD is answered as null, while the first test's EUR is named.
  EXPECT_EQ((*first)["currency"], nullptr);
  EXPECT_EQ((*first)["notes"], Json::array());

  // The edits are made in the saved draft on disk, since that is what the next read has to merge
  // with the store's products.
  FolderDraft edited = *load_folder_draft(set_folder());
  edited.products[0].title = "My own title";
  edited.products[1].include = false;
  edited.default_price_cents = 300;
  ASSERT_TRUE(save_folder_draft(set_folder(), edited));

  nodes[1]["title"] = "Lesson Pack 1 (new edition)";
  admin_.set_products(nodes);
  // Events pile up across reads, so the first read's are dropped to let progress() show the second
  // alone.
  app_->clear_events();
  auto second = read("Another Name");
  ASSERT_TRUE(second) << second.error().message();
  const Json& draft = (*second)["draft"];
  EXPECT_EQ(draft["store_name"], " My Store ") << "a saved draft keeps its name";
  EXPECT_EQ(draft["default_price_cents"], 300);
  EXPECT_EQ(draft["products"][0]["title"], "My own title");
  EXPECT_EQ(draft["products"][1]["include"], false);
  // One hit over two reads means that the second used the picture already saved. It still counts
  // as progress, hence the 1/1 below.
  EXPECT_EQ(pictures_.hits("/cover.png"), 1) << "the picture is reused";
  EXPECT_EQ(progress().back(), "shopify-progress pictures 1/1");
}

// A name of nothing but spaces counts as none given, although " My Store " in the test above keeps
// its spaces: blankness decides whether a name is used, not how it is stored.
TEST_F(ShopifyRead, AStoreNameOfSpacesLeavesShopifysName) {
  admin_.set_products(lesson_packs(1));
  auto answer = read("   ");
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_EQ((*answer)["draft"]["store_name"], "Ms. Rivera Teaches");
  EXPECT_EQ(progress(), (std::vector<std::string>{"shopify-progress products 1/0"})) << "no pictures, no picture events";
  EXPECT_EQ((*answer)["notes"], Json::array());
}

// The note has its own wording for a single picture; the first test covers the plural with two.
TEST_F(ShopifyRead, OnePictureThatFailsIsOnePicture) {
  std::vector<Json> nodes = lesson_packs(1);
  nodes[0]["media"]["nodes"] = {{{"image", {{"url", "https://example.com/elsewhere.jpg"}}}}};
  admin_.set_products(nodes);
  auto answer = read();
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_EQ((*answer)["notes"], Json::array({"1 picture couldn't be downloaded from Shopify. Choose another picture "
                                             "where a cover is missing."}));
  EXPECT_EQ(progress().back(), "shopify-progress pictures 1/1");
}

// This test stands outside the fixture, so it clears the variable itself, before and after.
TEST(ShopifyStoreAddress, TheSeamTakesOnlyPlainHttpToLoopback) {
  unsetenv(SHOPIFY_STORE_URL_VARIABLE);
  EXPECT_EQ(shopify_store_address(SHOP), "https://ms-rivera-teaches.myshopify.com");
  for (const char* refused : {"http://example.com:80", "https://127.0.0.1:9", "http://user@127.0.0.1:9",
                              "http://localhost:9", "http://127.0.0.2:9", "127.0.0.1:9", ""}) {
    setenv(SHOPIFY_STORE_URL_VARIABLE, refused, 1);
    EXPECT_EQ(shopify_store_address(SHOP), "https://ms-rivera-teaches.myshopify.com") << refused;
  }
  setenv(SHOPIFY_STORE_URL_VARIABLE, "http://127.0.0.1:8123", 1);
  EXPECT_EQ(shopify_store_address(SHOP), "http://127.0.0.1:8123");
  unsetenv(SHOPIFY_STORE_URL_VARIABLE);
}

}  // namespace
}  // namespace lf::app
