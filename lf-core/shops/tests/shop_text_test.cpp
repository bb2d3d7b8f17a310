/*
 * Checks two text helpers for shop data: one turns listing HTML into plain text, the other reads a
 * decimal price into whole cents without floating point surprises. Both are also run on about a
 * megabyte of awkward input.
 */
#include "lf/shops/shop_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace lf {
namespace {

TEST(HtmlToText, TagsBreaksAndReferences) {
  struct Case {
    std::string html;
    std::string text;
  };
  // Tags go first and references are decoded afterwards, once. So &lt;b&gt; becomes a visible <b>
  // that is not removed, and &amp;lt; stops at &lt;. Whatever stands between < and the next >
  // counts as a tag, which is why "3 < 4 and 5 > 2" loses its middle; a < that is never closed
  // stays. Trimming comes last, so a closing &nbsp; disappears too.
  const Case cases[] = {
      {"<p>One</p><p>Two</p>", "One\nTwo"},
      {"Line<br>break", "Line\nbreak"},
      {"Line<BR/>break", "Line\nbreak"},
      {"a<br />b<Br class=x>c", "a\nb\nc"},
      {"a<brown>b", "a\nb"},  // any tag beginning "<br" is a line break
      {"a</P>b</p >c", "a\nbc"},  // only exactly "</p>" ends a paragraph
      {"a < b", "a < b"},
      {"3 < 4 and 5 > 2", "3  2"},
      {"<b\nclass='x'>bold</b>", "bold"},  // a tag runs across line ends
      {"Tom &amp; Jerry&nbsp;", "Tom & Jerry"},
      {"&amp;lt;b&amp;gt;", "&lt;b&gt;"},
      {"&amp;amp;", "&amp;"},
      {"caf&eacute; &#8217; &rsquo; &#x27;", "caf&eacute; &#8217; &rsquo; &#x27;"},
      {"&lt;b&gt;bold&lt;/b&gt; &quot;q&quot; &#39;s&#39;", "<b>bold</b> \"q\" 's'"},
      {"<p> </p>\n<br> <div></div>\t", ""},
      {"", ""},
      {"  a\n\n  b  ", "a\n\n  b"},
      {"\u00a0x\u2003", "x"},  // Unicode white space is trimmed
      {"<unclosed", "<unclosed"},
      {"x<a>y<", "xy<"},
  };
  for (const Case& c : cases) EXPECT_EQ(html_to_text(c.html), c.text) << c.html;
}

TEST(HtmlToText, AMegabyteOfOpeningBracketsIsOnePass) {
  // No bracket here is ever closed. Searching the rest of the text again for each one would take
  // time growing with the square of the length.
  std::string html(1 << 20, '<');
  EXPECT_EQ(html_to_text(html), html);
  std::string tags;
  for (int i = 0; i < 100'000; ++i) tags += "<br>&amp;";
  // Each repeat leaves a line break and an ampersand, two characters, and the very first line
  // break is trimmed away.
  EXPECT_EQ(html_to_text(tags).size(), 2 * 100'000 - 1);
}

TEST(PriceToCents, Examples) {
  struct Case {
    const char* text;
    std::optional<int64_t> cents;
  };
  // Decimals past the second are cut, not rounded, so 12.999 gives 1299. A minus sign is accepted
  // only on zero. At least one digit must come before the point, and a currency word may follow
  // after a space, but a second number may not.
  const Case cases[] = {
      {"12", 1200},     {"12.", 1200},     {"12.5", 1250},     {"12.05", 1205},   {"12.999", 1299},
      {" 7.25 ", 725},  {"+3.10", 310},    {"007.5", 750},     {"0", 0},          {"0.00", 0},
      {"-0.00", 0},     {"-0", 0},         {"12.50 USD", 1250}, {"\u00a012.50\n", 1250},
      {"-1.50", std::nullopt},             {"-0.50", std::nullopt},               {".99", std::nullopt},
      {"1,234.56", std::nullopt},          {"$5", std::nullopt},                  {"12.5x", std::nullopt},
      {"12.x5", std::nullopt},             {"12.-5", std::nullopt},               {"abc", std::nullopt},
      {"", std::nullopt},                  {"+", std::nullopt},                   {"-", std::nullopt},
      {"1 2", std::nullopt},               {"12.\u00e9", std::nullopt},           {"1.2.3", std::nullopt},
      {"92233720368547758.07", std::numeric_limits<int64_t>::max()},
      {"92233720368547758.08", std::nullopt},  // the cents overflow
      {"9223372036854775807", std::nullopt},   // the whole part fits, its cents do not
      {"9223372036854775808", std::nullopt},   // beyond the signed range
      {"-9223372036854775808", std::nullopt},
      {"99999999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(price_to_cents(c.text), c.cents) << '"' << c.text << '"';
}

TEST(PriceToCents, LargeInputIsReadInOnePass) {
  EXPECT_EQ(price_to_cents(std::string(1 << 20, '9')), std::nullopt);
  // Only the first two decimals count, so the long tail neither overflows nor rounds 155 up.
  EXPECT_EQ(price_to_cents("1." + std::string(1 << 20, '5')), 155);
}

}  // namespace
}  // namespace lf
