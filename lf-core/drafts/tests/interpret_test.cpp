/*
 * Checks the text shown for a path: the part below the root when the path lies inside it, "." for
 * the root itself, and the path unchanged otherwise.
 */
#include "lf/drafts/interpret.h"

#include <gtest/gtest.h>

namespace lf {
namespace {

TEST(RelativeDisplayPath, InsideOutsideAndTheRootItself) {
  struct Case {
    const char* root;
    const char* path;
    const char* expected;
  };
  // A slash at the end of the root makes no difference.
  const Case cases[] = {
      {"/a", "/a/b/c.pdf", "b/c.pdf"},
      {"/a", "/a", "."},
      {"/a/", "/a", "."},
      {"/a/", "/a/b.pdf", "b.pdf"},
      {"/a", "/d/x.pdf", "/d/x.pdf"},
      {"/a", "/ab/c.pdf", "/ab/c.pdf"},  // not inside /a component by component
      {"/home/me/Math", "/home/me/Math/Unit 1/sheet.pdf", "Unit 1/sheet.pdf"},
      {"/a/b", "/a", "/a"},
      {"/a", "relative/x.pdf", "relative/x.pdf"},
      {"/a", "/a//b/./c", "b/c"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(relative_display_path(c.root, c.path), c.expected) << c.root << " + " << c.path;
  }
}

}  // namespace
}  // namespace lf
