// The scan's shortcut to relative paths answers exactly as
// relative_display_path does, for plain roots and for every other kind.
#include "relative_to.h"

#include <gtest/gtest.h>

#include "lf/drafts/paths.h"

namespace lf {
namespace {

TEST(RelativeTo, AnswersAsRelativeDisplayPath) {
  const char* roots[] = {"/r",     "/r/", "/r//",  "/home/me/My Store", "r/s",     "/", "", ".",
                         "/a/./b", "//r", "/r/..", "/caf\xC3\xA9",      "/bad\xFF"};
  const char* rests[] = {"",     "/",    "/x.pdf", "/Unit 1/cover.png", "//x",
                         "/./x", "/x/",  "/..",    "/a/../b",           "/\xFF.pdf",
                         "x",    "/x/.", "/x//y"};
  for (const char* root : roots) {
    const RelativeTo relative(root);
    for (const char* rest : rests) {
      const std::string path = std::string(root) + rest;
      EXPECT_EQ(relative(path), relative_display_path(root, path)) << root << " + " << rest;
    }
    EXPECT_EQ(relative("/elsewhere/p.png"), relative_display_path(root, "/elsewhere/p.png")) << root;
    EXPECT_EQ(relative("/r2/p.png"), relative_display_path(root, "/r2/p.png")) << root;
  }
}

}  // namespace
}  // namespace lf
