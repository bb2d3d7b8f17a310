/*
 * Checks the pure text side of the browser's return, with no sockets. A request line goes through
 * callback_query, which gives the query if it is a GET of the expected path; callback_result then
 * makes a grant or a problem code of that query. The query parser, the percent coding and the
 * pages sent back are also checked on their own, down to the byte.
 */
#include "lf/shops/callback_request.h"

#include <gtest/gtest.h>

namespace lf {
namespace {

TEST(CallbackQuery, OnlyAGetOfTheReturnPath) {
  struct Case {
    std::string line;
    std::optional<std::string> query;
  };
  // An empty query and none differ: "GET /etsy/done" without a question mark is the right path and
  // gives "", while a wrong method or path gives none. The question mark after the first one
  // belongs to the query.
  const Case cases[] = {
      {"GET /etsy/done?grant=g HTTP/1.1\r\n", "grant=g"},
      {"GET /etsy/done HTTP/1.1\r\n", ""},
      {"GET /etsy/done?", ""},
      {"GET   /etsy/done?a=b?c   extra words\n", "a=b?c"},
      {"GET\t/etsy/done\u3000HTTP/1.1", ""},  // any Unicode white space splits
      {"  GET /etsy/done?x", "x"},
      {"HEAD /etsy/done?grant=g HTTP/1.1\r\n", std::nullopt},
      {"POST /etsy/done?grant=g HTTP/1.1\r\n", std::nullopt},
      {"get /etsy/done HTTP/1.1\r\n", std::nullopt},
      {"GET /Etsy/Done?grant=g HTTP/1.1\r\n", std::nullopt},
      {"GET /etsy/done/?grant=g HTTP/1.1\r\n", std::nullopt},
      {"GET /shopify/done?grant=g HTTP/1.1\r\n", std::nullopt},
      {"GET /favicon.ico HTTP/1.1\r\n", std::nullopt},
      {"GET http://127.0.0.1/etsy/done?grant=g HTTP/1.1\r\n", std::nullopt},
      {"GET\r\n", std::nullopt},
      {"", std::nullopt},
      {"GET /etsy/done?grant=\xff HTTP/1.1\r\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(callback_query(c.line, "/etsy/done"), c.query) << c.line;
  EXPECT_EQ(return_path(Shop::Etsy), "/etsy/done");
  EXPECT_EQ(return_path(Shop::Shopify), "/shopify/done");
}

TEST(CallbackQuery, LargeInputIsReadInOnePass) {
  // A mebibyte of spaces in three places, and 200,000 pairs below, make a parser that rescans its
  // input show up as a very slow test.
  std::string spaces(1 << 20, ' ');
  EXPECT_EQ(callback_query(spaces + "GET" + spaces + "/etsy/done?g" + spaces, "/etsy/done"), "g");
  std::string pieces;
  for (int i = 0; i < 200'000; ++i) pieces += "a=%41&&";
  EXPECT_EQ(parse_query(pieces).at("a"), "A");
}

TEST(CallbackResult, AGrantOrTheProblemCode) {
  struct Case {
    const char* query;
    std::optional<std::string> grant;
    std::string problem;
  };
  // A non-empty grant wins even beside an error. An error given as empty keeps its empty code,
  // whereas neither of the two gives "unknown".
  const Case cases[] = {
      {"grant=g1", "g1", ""},
      {"grant=first&grant=second", "second", ""},
      {"grant=a%2Bb+c%", "a+b c%", ""},
      {"grant=&error=declined", std::nullopt, "declined"},
      {"error=", std::nullopt, ""},
      {"", std::nullopt, "unknown"},
      {"grant", std::nullopt, "unknown"},
      {"error=grant_refused&grant=g", "g", ""},
  };
  for (const Case& c : cases) {
    CallbackResult result = callback_result(c.query);
    EXPECT_EQ(result.grant, c.grant) << c.query;
    // The problem is compared only when no grant is expected.
    if (!c.grant) {
      EXPECT_EQ(result.problem, c.problem) << c.query;
    }
  }
}

TEST(ParseQuery, PiecesNamesAndValues) {
  auto query = parse_query("a=1&&b&=e&c=x=y&a=2&%41%3d=%e2%82%ac&p=%zz%4&bad=%ff%fe");
  // Six names: a, the empty one, c, "A=", p and bad. The bare "b" has no equals sign and is
  // dropped, and the second a replaces the first.
  EXPECT_EQ(query.size(), 6u);
  EXPECT_EQ(query["a"], "2");
  EXPECT_EQ(query[""], "e");
  EXPECT_EQ(query["c"], "x=y");
  EXPECT_EQ(query["A="], "\u20ac");
  EXPECT_EQ(query["p"], "%zz%4");
  // Neither byte is valid UTF-8, and each becomes its own replacement character.
  EXPECT_EQ(query["bad"], "\ufffd\ufffd");
  EXPECT_FALSE(query.contains("b"));
  EXPECT_TRUE(parse_query("").empty());
}

TEST(PercentCoding, EncodeAndDecode) {
  EXPECT_EQ(percent_encode("ms-rivera.myshopify.com"), "ms-rivera.myshopify.com");
  EXPECT_EQ(percent_encode("a b~_"), "a%20b~_");
  EXPECT_EQ(percent_encode("\u00e9/+"), "%C3%A9%2F%2B");
  EXPECT_EQ(percent_decode("%C3%a9+%2b%"), "\u00e9 +%");
  // The first "%" is not followed by two hex digits, so it stays, and reading goes on at the next
  // one, where "%41" gives "A".
  EXPECT_EQ(percent_decode("%%41"), "%A");
}

TEST(CallbackPages, ByteExactAnswers) {
  const std::string head =
      "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Lessonfair Uploader</title><style>"
      "body{font-family:system-ui,sans-serif;max-width:32rem;margin:4rem auto;padding:0 1rem;color:#1f2937}"
      "</style></head><body>";
  EXPECT_EQ(success_page(),
            head + "<h1>You're Connected</h1><p>Go back to the Lessonfair Uploader. You can close this tab.</p></body></html>");
  EXPECT_EQ(failure_page(Shop::Shopify),
            head + "<h1>Shopify Didn't Connect</h1><p>Go back to the Lessonfair Uploader to see what to do next. "
                   "You can close this tab.</p></body></html>");
  // Found exactly at the end of the head, so the heading comes straight after the body tag.
  EXPECT_EQ(failure_page(Shop::Etsy).find("<h1>Etsy Didn't Connect</h1>"), head.size());
  EXPECT_EQ(callback_response("404 Not Found", ""),
            "HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 0\r\n"
            "Cache-Control: no-store\r\nConnection: close\r\n\r\n");
  // The length counts bytes, not characters: 3 for the opening tag, 2 for the accented letter in
  // UTF-8 and 4 for the closing tag make 9.
  EXPECT_EQ(callback_response("200 OK", "<p>\u00e9</p>"),
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 9\r\n"
            "Cache-Control: no-store\r\nConnection: close\r\n\r\n<p>\u00e9</p>");
}

}  // namespace
}  // namespace lf
