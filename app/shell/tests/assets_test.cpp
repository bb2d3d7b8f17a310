/*
 * Runs the lookup of embedded files, their content types, the start-up context and the option
 * parser on small inputs made in place. Tables come from `files`, which gives every entry the same
 * one-byte content, so a result can be told apart by its path alone.
 */
#include "assets.h"

#include <gtest/gtest.h>

#include <vector>

#include "shell.h"

namespace lf::app {
namespace {

const unsigned char BYTES[] = "x";

std::vector<EmbeddedFile> files(std::initializer_list<std::string_view> paths) {
  std::vector<EmbeddedFile> out;
  // The size is 1, not `sizeof BYTES`, which would count the literal's terminating zero.
  for (auto p : paths) out.push_back({p, BYTES, 1});
  return out;
}

TEST(FindAsset, LookupOrderAndThePageAsTheLastResort) {
  auto table = files({"/index.html", "/about.html", "/guide/index.html", "/assets/index-A1.js", "/assets/x"});
  struct Case {
    const char* request;
    const char* found;
  };
  // An exact path wins; "/about" is then tried with ".html" and "/guide" as a folder with an
  // index. "/ASSETS/index-A1.js" ends at the page because letter case counts.
  const Case cases[] = {
      {"/index.html", "/index.html"},
      {"/assets/index-A1.js", "/assets/index-A1.js"},
      {"/assets/x", "/assets/x"},
      {"/about", "/about.html"},
      {"/guide", "/guide/index.html"},
      {"/guide/", "/guide/index.html"},
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/nothing/here.js", "/index.html"},
      {"/ASSETS/index-A1.js", "/index.html"},
  };
  for (const Case& c : cases) {
    const EmbeddedFile* file = find_asset(table, c.request);
    ASSERT_NE(file, nullptr) << c.request;
    EXPECT_EQ(file->path, c.found) << c.request;
  }
  // With no "/index.html" in the table there is no last resort, so a miss gives null.
  EXPECT_EQ(find_asset(files({"/a.js"}), "/b"), nullptr);
}

TEST(ContentType, ModuleScriptsStylesFontsAndTheRest) {
  EXPECT_EQ(content_type("/index.html"), "text/html");
  EXPECT_EQ(content_type("/assets/index-A1.js"), "text/javascript");
  EXPECT_EQ(content_type("/assets/index-A1.css"), "text/css");
  EXPECT_EQ(content_type("/assets/inter-latin-400-normal-C38fXH4l.woff2"), "font/woff2");
  EXPECT_EQ(content_type("/assets/inter-latin-400-normal-C38fXH4l.woff"), "font/woff");
  EXPECT_EQ(content_type("/assets/blob"), "application/octet-stream");
}

TEST(AppContext, NeedsTheEmbeddedPage) {
  EXPECT_TRUE(build_app_context(files({"/index.html"}), {}));
  EXPECT_FALSE(build_app_context(files({"/assets/a.js"}), {}));
  EXPECT_FALSE(build_app_context({}, {}));
}

TEST(RunOptions, OnlyAutomationIsKnown) {
  char prog[] = "lessonfair-uploader";
  char automation[] = "--automation";
  char other[] = "--other";
  char* none[] = {prog};
  char* with[] = {prog, automation};
  char* bad[] = {prog, other};
  // The count includes the program's own name, so 1 means no options.
  EXPECT_FALSE(parse_run_options(1, none)->automation);
  EXPECT_TRUE(parse_run_options(2, with)->automation);
  EXPECT_FALSE(parse_run_options(2, bad));
}

}  // namespace
}  // namespace lf::app
