// The Shopify product query against the fake Admin API over real sockets.
// Throttle waits are recorded, never slept.
#include "lf/shops/shopify_products.h"

#include <gtest/gtest.h>

#include "fake_shops/shopify_admin.h"
#include "lf/base/unicode.h"

namespace lf {
namespace {

using namespace std::chrono_literals;
using fake::AdminScript;
using fake::page_cursor;
using fake::product_node;

constexpr const char* TOKEN = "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";

std::vector<Json> numbered_products(size_t count) {
  std::vector<Json> nodes;
  for (size_t i = 0; i < count; ++i) {
    std::string n = std::to_string(8012345678900 + i);
    nodes.push_back(product_node(n, "Product " + std::to_string(i), "product-" + std::to_string(i)));
  }
  return nodes;
}

class ShopifyQuery : public ::testing::Test {
 protected:
  ShopifyQuery() { admin_.accept_tokens({TOKEN}); }

  Result<ShopifyStore, ShopifyReadError> read(std::string_view token = TOKEN) {
    return read_shopify_products(admin_.url() + "/", token, [this](uint64_t n) { progress_.push_back(n); },
                                 [this](std::chrono::seconds wait) { waits_.push_back(wait); });
  }

  std::string failure(std::string_view token = TOKEN) {
    auto result = read(token);
    if (result) return "(read)";
    return result.error().kind == ShopifyReadError::Kind::TokenRejected ? "(rejected)" : result.error().message;
  }

  void script(int status, std::string body, int times = 1, std::optional<std::string> for_cursor = std::nullopt) {
    admin_.script(AdminScript{status, std::move(body), times, std::move(for_cursor), {}});
  }

  fake::FakeShopifyAdmin admin_;
  std::vector<uint64_t> progress_;
  std::vector<std::chrono::seconds> waits_;
};

const std::vector<std::chrono::seconds> ALL_WAITS = {2s, 4s, 6s, 8s, 10s, 12s, 14s, 16s};

TEST(ProductsQuery, TheFixedTextAndTheRequestBody) {
  EXPECT_EQ(PRODUCTS_QUERY.size(), 439u);
  EXPECT_EQ(std::count(PRODUCTS_QUERY.begin(), PRODUCTS_QUERY.end(), '\n'), 10);
  EXPECT_FALSE(PRODUCTS_QUERY.ends_with('\n'));
  EXPECT_TRUE(PRODUCTS_QUERY.starts_with("query Products($after: String) {\n  shop { name currencyCode }\n"));
  std::string escaped = Json(std::string(PRODUCTS_QUERY)).dump();
  EXPECT_EQ(products_request_body(std::nullopt), R"({"query":)" + escaped + R"(,"variables":{"after":null}})");
  EXPECT_EQ(products_request_body("abc"), R"({"query":)" + escaped + R"(,"variables":{"after":"abc"}})");
  EXPECT_EQ(shopify_query_url("https://a.myshopify.com//"), "https://a.myshopify.com/admin/api/2026-10/graphql.json");
}

TEST(ProductsQuery, AProductNodeFieldByField) {
  Json media = Json::array({{{"image", {{"url", "https://cdn.shopify.com/0.jpg"}}}}, Json::object(),
                            {{"image", {{"url", 7}}}}, {{"image", nullptr}}});
  for (int i = 1; i <= 12; ++i) media.push_back({{"image", {{"url", "https://cdn.shopify.com/" + std::to_string(i) + ".jpg"}}}});
  Json node = {{"id", "gid://shopify/Product/8012345678901"},
               {"handle", "fractions"},
               {"title", " Fractions & more "},
               {"descriptionHtml", "<p>32 cards</p>"},
               {"productType", "Task Cards"},
               {"tags", Json::array({"3rd grade", 5, nullptr, "math"})},
               {"status", "ARCHIVED"},
               {"onlineStoreUrl", nullptr},
               {"isGiftCard", true},
               {"media", {{"nodes", media}}},
               {"variants", {{"nodes", Json::array({{{"price", 12}, {"inventoryItem", {{"requiresShipping", true}}}},
                                                    {{"price", "99.00"}}})}}}};
  ShopifyProduct product = *shopify_product_from_json(node);
  EXPECT_EQ(product.id, "8012345678901");
  EXPECT_EQ(product.handle, "fractions");
  EXPECT_EQ(product.title, " Fractions & more ");
  EXPECT_EQ(product.description_html, "<p>32 cards</p>");
  EXPECT_EQ(product.product_type, "Task Cards");
  EXPECT_EQ(product.tags, (std::vector<std::string>{"3rd grade", "math"}));
  EXPECT_EQ(product.status, "ARCHIVED");
  ASSERT_EQ(product.pictures.size(), 10u);
  EXPECT_EQ(product.pictures[0], "https://cdn.shopify.com/0.jpg");
  EXPECT_EQ(product.pictures[9], "https://cdn.shopify.com/9.jpg");
  EXPECT_EQ(product.price, "12");
  EXPECT_TRUE(product.requires_shipping);
  EXPECT_TRUE(product.is_gift_card);

  struct PriceCase {
    Json price;
    std::optional<std::string> text;
  };
  const PriceCase prices[] = {{12.5, "12.5"}, {12.0, "12"}, {"4.50", "4.50"}, {0, "0"}, {1e21, "1e+21"}, {true, std::nullopt}, {nullptr, std::nullopt}};
  for (const PriceCase& c : prices) {
    Json with_price = {{"id", "1"}, {"variants", {{"nodes", Json::array({{{"price", c.price}}})}}}};
    EXPECT_EQ(shopify_product_from_json(with_price)->price, c.text) << c.price.dump();
  }

  ShopifyProduct bare = *shopify_product_from_json(Json{{"id", "77"}, {"title", 5}, {"tags", "a"}, {"isGiftCard", "yes"}});
  EXPECT_EQ(bare, (ShopifyProduct{"77", "", "", "", "", {}, "", {}, std::nullopt, false, false}));
  for (const char* id : {"gid://shopify/Product/", "gid://shopify/Product/12a", "gid://shopify/Product/-1", ""}) {
    EXPECT_FALSE(shopify_product_from_json(Json{{"id", id}})) << id;
  }
  EXPECT_FALSE(shopify_product_from_json(Json{{"id", 12}}));
  EXPECT_FALSE(shopify_product_from_json(Json::array()));
}

TEST_F(ShopifyQuery, SixtyProductsComeInThreePagesWithTheirCursors) {
  admin_.set_products(numbered_products(60));
  admin_.set_shop({{"name", "Ms. Rivera Teaches"}, {"currencyCode", "EUR"}});
  auto store = read();
  ASSERT_TRUE(store) << store.error().message;
  EXPECT_EQ(store->name, "Ms. Rivera Teaches");
  EXPECT_EQ(store->currency, "EUR");
  ASSERT_EQ(store->products.size(), 60u);
  EXPECT_EQ(store->products[0].id, "8012345678900");
  EXPECT_EQ(store->products[59].handle, "product-59");
  EXPECT_EQ(progress_, (std::vector<uint64_t>{25, 50, 60}));
  EXPECT_TRUE(waits_.empty());

  auto requests = admin_.requests();
  ASSERT_EQ(requests.size(), 3u);
  const std::optional<std::string> afters[] = {std::nullopt, page_cursor(25), page_cursor(50)};
  for (size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].refused, "") << i;
    EXPECT_EQ(requests[i].after, afters[i]) << i;
    EXPECT_EQ(requests[i].body, products_request_body(afters[i]));
    EXPECT_EQ(requests[i].headers.find("x-shopify-access-token")->second, TOKEN);
    EXPECT_EQ(requests[i].headers.find("user-agent")->second, "lessonfair-uploader/0.1.0");
  }
}

TEST_F(ShopifyQuery, ThrottlingIsWaitedOutEightTimesAPageAtMost) {
  admin_.set_products(numbered_products(30));
  script(429, "");
  script(429, "", 1, page_cursor(25));
  ASSERT_TRUE(read());
  EXPECT_EQ(waits_, (std::vector<std::chrono::seconds>{2s, 2s})) << "each page counts its own waits";
  EXPECT_EQ(progress_, (std::vector<uint64_t>{25, 30}));

  waits_.clear();
  script(429, R"({"errors":"Too many"})", 9);
  EXPECT_EQ(failure(), "Shopify answered HTTP 429.");
  EXPECT_EQ(waits_, ALL_WAITS);

  waits_.clear();
  script(200, fake::THROTTLED_ANSWER, 9);
  EXPECT_EQ(failure(), "Shopify refused the product list: Throttled");
  EXPECT_EQ(waits_, ALL_WAITS);

  waits_.clear();
  script(200, fake::THROTTLED_ANSWER, 8);
  ASSERT_TRUE(read()) << "the ninth answer is read";
  EXPECT_EQ(waits_, ALL_WAITS);

  waits_.clear();
  script(503, fake::THROTTLED_ANSWER, 9);
  EXPECT_EQ(failure(), "Shopify answered HTTP 503.") << "a throttled answer of another status";
  EXPECT_EQ(waits_, ALL_WAITS);
}

TEST_F(ShopifyQuery, EachFailureHasItsSentence) {
  admin_.set_products(numbered_products(3));
  std::string long_message;
  for (int i = 0; i < 250; ++i) long_message += "é";
  struct Case {
    int status;
    std::string body;
    std::string expected;
  };
  const Case cases[] = {
      {401, fake::INVALID_TOKEN_ANSWER, "(rejected)"},
      {403, R"({"data":{}})", "(rejected)"},
      {500, R"({"data":{"shop":{"name":"x"}}})", "Shopify answered HTTP 500."},
      {404, "", "Shopify answered HTTP 404."},
      {200, R"({"errors":[{"message":"Field 'x' doesn't exist"}],"data":{}})",
       "Shopify refused the product list: Field 'x' doesn't exist"},
      {200, R"({"errors":[{"message":")" + long_message + R"("}]})",
       "Shopify refused the product list: " + std::string(cut_chars(long_message, 200))},
      {200, R"({"errors":"[API] This action requires merchant approval"})", "Shopify refused the product list: "},
      {200, R"({"errors":[{"message":"Token )" + std::string(TOKEN) + R"( is not valid"}]})",
       "Shopify refused the product list: Token [redacted] is not valid"},
      {200, R"({"errors":[{"message":")" + std::string(195, 'x') + TOKEN + R"("}]})",
       "Shopify refused the product list: " + std::string(195, 'x') + "[reda"},
      {200, R"({"errors":null,"data":{}})", "Shopify refused the product list: "},
      {200, R"({"errors":[{"code":5}]})", "Shopify refused the product list: "},
      {200, R"({"extensions":{}})", "Shopify sent an answer this app cannot read."},
      {200, "", "Shopify sent an answer this app cannot read."},
      {200, "<html>busy</html>", "Shopify sent an answer this app cannot read."},
      {200, "{\"data\":{\"shop\":{\"name\":\"\xff\"}}}", "Shopify sent an answer this app cannot read."},
  };
  for (const Case& c : cases) {
    script(c.status, c.body);
    EXPECT_EQ(failure(), c.expected) << c.status << " " << c.body;
  }
  EXPECT_TRUE(waits_.empty());
  EXPECT_EQ(failure("shpat_other"), "(rejected)") << "the store's own 401";
}

TEST_F(ShopifyQuery, AnAnswerOverTheLimitCountsAsAnEmptyBody) {
  admin_.set_products(numbered_products(1));
  const std::string huge = R"({"data":{})" + std::string(MAX_SHOPIFY_ANSWER_BYTES, ' ') + "}";
  script(200, huge);
  EXPECT_EQ(failure(), "Shopify sent an answer this app cannot read.");
  script(401, huge);
  EXPECT_EQ(failure(), "(rejected)");
  script(500, huge);
  EXPECT_EQ(failure(), "Shopify answered HTTP 500.");
}

TEST_F(ShopifyQuery, ARejectionOnALaterPageEndsTheReadAtOnce) {
  admin_.set_products(numbered_products(30));
  script(401, fake::INVALID_TOKEN_ANSWER, 1, page_cursor(25));
  EXPECT_EQ(failure(), "(rejected)");
  EXPECT_TRUE(waits_.empty());
  EXPECT_EQ(admin_.requests().size(), 2u);
}

TEST_F(ShopifyQuery, NullDataIsAnEmptyStore) {
  script(200, R"({"data":null})");
  auto store = read();
  ASSERT_TRUE(store);
  EXPECT_EQ(store->name, "");
  EXPECT_TRUE(store->products.empty());
  EXPECT_EQ(progress_, (std::vector<uint64_t>{0}));
  EXPECT_EQ(admin_.requests().size(), 1u);
}

TEST_F(ShopifyQuery, ARepeatedCursorEndsTheRead) {
  std::string page = R"({"data":{"products":{"pageInfo":{"hasNextPage":true,"endCursor":"A"},"nodes":[]}}})";
  script(200, page);
  script(200, page, 5, "A");
  ASSERT_TRUE(read());
  auto requests = admin_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].after, "A");
}

TEST_F(ShopifyQuery, TheNameAndCurrencyOfTheFirstPageWithAName) {
  auto page = [](const char* name, const char* currency, const char* next) {
    Json info = {{"hasNextPage", next != nullptr}, {"endCursor", next ? Json(next) : Json(nullptr)}};
    Json nodes = Json::array({product_node("1", "A", "a")});
    return Json{{"data", {{"shop", {{"name", name}, {"currencyCode", currency}}},
                          {"products", {{"pageInfo", info}, {"nodes", nodes}}}}}}.dump();
  };
  script(200, page("", "GBP", "p2"));
  script(200, page("Second", "EUR", "p3"), 1, "p2");
  script(200, page("Third", "CAD", nullptr), 1, "p3");
  auto store = read();
  ASSERT_TRUE(store);
  EXPECT_EQ(store->name, "Second");
  EXPECT_EQ(store->currency, "EUR");
  EXPECT_EQ(store->products.size(), 3u);
}

TEST_F(ShopifyQuery, IdsNotEndingInDigitsAreLeftOutUncounted) {
  std::vector<Json> nodes = numbered_products(3);
  nodes[1]["id"] = "gid://shopify/Product/12a";
  Json no_id = product_node("5", "No id", "no-id");
  no_id.erase("id");
  nodes.push_back(no_id);
  Json trailing_slash = product_node("6", "Slash", "slash");
  trailing_slash["id"] = "gid://shopify/Product/";
  nodes.push_back(trailing_slash);
  admin_.set_products(nodes);
  auto store = read();
  ASSERT_TRUE(store);
  ASSERT_EQ(store->products.size(), 2u);
  EXPECT_EQ(store->products[1].id, "8012345678902");
  EXPECT_EQ(progress_, (std::vector<uint64_t>{2}));
}

TEST_F(ShopifyQuery, ARedirectIsFollowedOnlyWithinTheStore) {
  admin_.set_products(numbered_products(2));
  fake::FakeShopifyAdmin elsewhere;
  AdminScript away{307, "", 1, std::nullopt, {{"Location", elsewhere.url() + "/admin/api/2026-10/graphql.json"}}};
  admin_.script(away);
  EXPECT_EQ(failure(), "Could not reach Shopify: the address is not allowed");
  EXPECT_TRUE(elsewhere.requests().empty()) << "the token never leaves the store";

  AdminScript same{307, "", 1, std::nullopt, {{"Location", admin_.url() + "/admin/api/2026-10/graphql.json"}}};
  admin_.script(same);
  auto store = read();
  ASSERT_TRUE(store) << store.error().message;
  EXPECT_EQ(store->products.size(), 2u);
}

TEST(ProductsQueryTransport, NoAnswerFailsWithTheTokenRedacted) {
  auto never = [](std::chrono::seconds) { ADD_FAILURE() << "no wait without an answer"; };
  auto refused = read_shopify_products("http://127.0.0.1:1", TOKEN, nullptr, never);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("Could not reach Shopify: ")) << refused.error().message;

  std::string token = "shpat-0a1b2c3d";
  auto unknown = read_shopify_products("https://" + token + ".invalid", token, nullptr, never);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, ShopifyReadError::Kind::Message);
  EXPECT_NE(unknown.error().message.find("[redacted]"), std::string::npos) << unknown.error().message;
  EXPECT_EQ(unknown.error().message.find(token), std::string::npos) << unknown.error().message;

  auto garbled = read_shopify_products("no address", TOKEN, nullptr, never);
  ASSERT_FALSE(garbled);
  EXPECT_EQ(garbled.error().message, "Could not reach Shopify: the store address is not a web address");

  auto plain = read_shopify_products("http://shop.example", TOKEN, nullptr, never);
  ASSERT_FALSE(plain) << "plain HTTP only to 127.0.0.1";
  EXPECT_TRUE(plain.error().message.starts_with("Could not reach Shopify: ")) << plain.error().message;
}

}  // namespace
}  // namespace lf
