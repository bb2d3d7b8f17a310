/*
 * Checks that whatever a seller types as a shop name becomes one lower-case myshopify.com host, or
 * nothing if it cannot be one.
 */
#include "lf/shops/shop_names.h"

#include <gtest/gtest.h>

#include <string>

namespace lf {
namespace {

TEST(NormalizeShop, OneHostForEveryWayOfTypingIt) {
  // White space around the name is trimmed, Unicode spaces included, schemes are removed even when
  // doubled, and anything from the first slash after the host is dropped.
  for (const char* typed : {"Ms-Rivera", "  MS-RIVERA \n", "ms-rivera.myshopify.com", "https://ms-rivera.myshopify.com/admin/products",
                            "http://Ms-Rivera.MyShopify.com", "https://http://ms-rivera", "\u00a0ms-rivera\u2003"}) {
    EXPECT_EQ(normalize_shop(typed), "ms-rivera.myshopify.com") << typed;
  }
  EXPECT_EQ(normalize_shop("0shop"), "0shop.myshopify.com");
  EXPECT_EQ(normalize_shop("a--b-"), "a--b-.myshopify.com");
}

TEST(NormalizeShop, RefusesWhatIsNoStoreName) {
  // The suffix .myshopify.com has 14 characters, so 241 letters reach the limit of 255 exactly;
  // one more is refused below.
  std::string longest(255 - 14, 'a');
  EXPECT_EQ(normalize_shop(longest), longest + ".myshopify.com");
  // The explicit length of 6 keeps the zero byte inside the string, which would otherwise end at
  // "shop".
  for (const std::string& typed : std::initializer_list<std::string>{
           "", "   ", "my_shop", "-shop", "my shop", "shop.example.com", "www.ms-rivera.myshopify.com",
           "ms-rivera.myshopify.com.evil.com", "ms-rivera.myshopify.com:443", "ms-rivera.myshopify.com?x",
           "ftp://ms-rivera", "caf\u00e9", "\u0130stanbul", "/ms-rivera", "https://", std::string(longest + "a"),
           std::string("shop\0x", 6), "shop\n.myshopify.com"}) {
    EXPECT_EQ(normalize_shop(typed), std::nullopt) << typed;
  }
}

TEST(NormalizeShop, LargeInputIsReadInOnePass) {
  std::string spaces(1 << 20, ' ');
  EXPECT_EQ(normalize_shop(spaces + "Shop" + spaces), "shop.myshopify.com");
  EXPECT_EQ(normalize_shop(std::string(1 << 20, 'a')), std::nullopt);
}

}  // namespace
}  // namespace lf
