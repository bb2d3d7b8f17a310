/*
 * Passes JSON texts to the page message parser and checks the kind and fields that come out, then
 * checks which addresses count as the app's own page, which may be opened, and how a file
 * extension becomes a dialog pattern. Each parse result is tested for success before `std::get`
 * opens it, because a refused message holds no value.
 */
#include "bridge.h"

#include <gtest/gtest.h>

#include "services.h"

namespace lf::app {
namespace {

TEST(PageMessage, InvokeDialogAndOpenUrl) {
  auto invoke = parse_page_message(R"({"kind":"invoke","command":"scan_folder","args":{"store":null,"path":"/p"}})");
  ASSERT_TRUE(invoke);
  const auto& call = std::get<InvokeMessage>(*invoke);
  EXPECT_EQ(call.command, "scan_folder");
  // Key order is the page's, as sent.
  EXPECT_EQ(to_compact(std::get<Json>(call.args)), R"({"store":null,"path":"/p"})");

  auto no_args = parse_page_message(R"({"kind":"invoke","command":"account"})");
  ASSERT_TRUE(no_args);
  // Arguments left out arrive as an empty object, not as null.
  EXPECT_EQ(std::get<Json>(std::get<InvokeMessage>(*no_args).args), Json::object());

  auto dialog = parse_page_message(
      R"({"kind":"dialog","directory":false,"filters":[{"name":"PDF","extensions":["pdf","PDF"]}],"defaultPath":"/home"})");
  ASSERT_TRUE(dialog);
  const auto& request = std::get<DialogMessage>(*dialog).request;
  EXPECT_FALSE(request.directory);
  ASSERT_EQ(request.filters.size(), 1u);
  EXPECT_EQ(request.filters[0].extensions.size(), 2u);
  EXPECT_EQ(request.default_path, "/home");

  // Filters and the default path are optional; the path then stays unset instead of becoming an
  // empty string.
  auto folder = parse_page_message(R"({"kind":"dialog","directory":true})");
  ASSERT_TRUE(folder);
  EXPECT_TRUE(std::get<DialogMessage>(*folder).request.directory);
  EXPECT_FALSE(std::get<DialogMessage>(*folder).request.default_path);

  auto open = parse_page_message(R"({"kind":"open_url","url":"https://lessonfair.com/"})");
  ASSERT_TRUE(open);
  EXPECT_EQ(std::get<OpenUrlMessage>(*open).url, "https://lessonfair.com/");
}

TEST(PageMessage, UnreadableMessagesAreRefused) {
  // Each text breaks one rule: no JSON at all, an array at the top, an unknown kind, a required
  // field left out, or a field of the wrong type. The last one has a filter without extensions.
  for (const char* text : {"", "not json", "[]", R"({"kind":"eval"})", R"({"kind":"invoke"})",
                           R"({"kind":"invoke","command":5})", R"({"kind":"open_url"})",
                           R"({"kind":"dialog","directory":"yes"})", R"({"kind":"dialog","filters":[{"name":"x"}]})"}) {
    EXPECT_FALSE(parse_page_message(text)) << text;
  }
}

TEST(PageMessage, AMessageNestedTooDeeplyIsRefusedNotCopied) {
  // The brackets balance, so both texts are well-formed JSON, nested 100,000 levels deep. Copying
  // such a value with one call per level could exhaust the stack, so the parser has to answer with
  // an error first.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  for (const std::string& text : {R"({"kind":"invoke","command":"check_folder","args":{"path":)" + deep + "}}",
                                  R"({"kind":"dialog","filters":)" + deep + "}"}) {
    auto message = parse_page_message(text);
    ASSERT_FALSE(message);
    EXPECT_EQ(message.error().message(), "The page sent a message the app cannot read.");
  }
}

TEST(AppPage, OnlyTheAppsOwnOrigin) {
  EXPECT_TRUE(is_app_page("app://localhost/index.html"));
  EXPECT_TRUE(is_app_page("app://localhost/"));
  // The host has to end after "localhost"; comparing only the text up to there would let this one
  // through.
  EXPECT_FALSE(is_app_page("app://localhost.evil/index.html"));
  EXPECT_FALSE(is_app_page("app://other/index.html"));
  EXPECT_FALSE(is_app_page("https://localhost/"));
  EXPECT_FALSE(is_app_page("file:///index.html"));
  EXPECT_FALSE(is_app_page("about:blank"));
}

TEST(OpenAddress, OnlyHttpsPagesOfTheMarketplace) {
  // The path may be missing, the host may be in any letter case, and port 443 may be written out
  // since it is what https uses anyway.
  for (const char* url : {"https://lessonfair.com", "https://lessonfair.com/", "https://www.lessonfair.com/shop?x=1",
                          "https://LESSONFAIR.com/a", "https://lessonfair.com:443/"}) {
    EXPECT_TRUE(check_open_address(url)) << url;
  }
  // The marketplace's name at the start or the end of a longer host is not enough. A user name,
  // another port, another scheme or no scheme is refused too.
  for (const char* url : {"http://lessonfair.com/", "file:///etc/passwd", "mailto:a@b.c", "https://lessonfair.com.evil.net/",
                          "https://evillessonfair.com/", "https://user@lessonfair.com/", "https://lessonfair.com:8443/",
                          "javascript:alert(1)", "lessonfair.com", ""}) {
    EXPECT_FALSE(check_open_address(url)) << url;
  }
}

TEST(DialogFilter, ExtensionsMatchInAnyLetterCase) {
  // Each letter becomes a pair of both cases and a digit stays as it is, so "mp4" gives
  // "[mM][pP]4". A star goes into brackets to match only itself.
  EXPECT_EQ(extension_pattern("pdf"), "*.[pP][dD][fF]");
  EXPECT_EQ(extension_pattern("mp4"), "*.[mM][pP]4");
  EXPECT_EQ(extension_pattern("a*"), "*.[aA][*]");
}

}  // namespace
}  // namespace lf::app
