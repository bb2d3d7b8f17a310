// Paths as POSIX text: components, names, the display form relative to a
// root, and the way back to a file on disk.
#include "lf/drafts/paths.h"

#include <gtest/gtest.h>

#include <optional>

namespace lf {
namespace {

// A leading slash is a component of its own, which is why "/a/b" and "a/b" are different paths.
// Two dots are kept as a piece and not resolved against the name before them.
TEST(Paths, ComponentsPassOverEmptyAndDotPieces) {
  using Parts = std::vector<std::string_view>;
  EXPECT_EQ(path_components("/a//b/./c/"), (Parts{"/", "a", "b", "c"}));
  EXPECT_EQ(path_components("a/../b"), (Parts{"a", "..", "b"}));
  EXPECT_EQ(path_components("a\\b"), (Parts{"a\\b"}));  // a backslash is part of a name
  EXPECT_EQ(path_components(""), Parts{});
  EXPECT_TRUE(same_path("/a/b", "/a//./b/"));
  EXPECT_FALSE(same_path("/a/b", "a/b"));
}

// A path that ends in "..", is the root or is empty has no last name. Slashes and single dots at
// the end are passed over first.
TEST(Paths, LastComponentAndNameParts) {
  struct Case {
    const char* path;
    std::optional<std::string_view> last;
  };
  const Case cases[] = {
      {"/home/me/Math", "Math"}, {"/home/me/Math/", "Math"}, {"/home/me/Math/.", "Math"},
      {"/home/me/Math/./", "Math"}, {"Math", "Math"}, {"/", std::nullopt}, {"", std::nullopt},
      {".", std::nullopt}, {"/home/..", std::nullopt}, {"a\\b", "a\\b"}, {"//", std::nullopt},
      {"./a/./.", "a"}, {"a/", "a"}, {"../x", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(last_component(c.path), c.last) << c.path;

  EXPECT_EQ(name_extension("notes.tar.zip"), "zip");
  EXPECT_EQ(name_extension(".pdf"), std::nullopt);
  // An empty extension is not the same as none: "notes." has a dot with nothing after it, "notes"
  // has no dot. A dot at the very start belongs to the name, so ".pdf" is all stem.
  EXPECT_EQ(name_extension("notes."), "");
  EXPECT_EQ(name_extension("notes"), std::nullopt);
  EXPECT_EQ(name_stem("notes.tar.zip"), "notes.tar");
  EXPECT_EQ(name_stem(".pdf"), ".pdf");
  EXPECT_EQ(lowercase_extension("/a/Notes.PDF"), "pdf");
  EXPECT_EQ(lowercase_extension("/a/b.pdf/"), "pdf");
  EXPECT_EQ(lowercase_extension("/a/.."), std::nullopt);
}

// The root "/" is itself a component and is taken off, while an empty root takes off nothing. The
// replacement character stands in for a byte that is then lost, so such a text no longer leads
// back to its file.
TEST(Paths, RelativeDisplayPath) {
  struct Case {
    const char* root;
    const char* path;
    const char* expected;
  };
  const Case cases[] = {
      {"/home/me/Work", "/home/me/Work/Math/a.pdf", "Math/a.pdf"},
      {"/home/me/Work", "/home/me/Work", "."},
      {"/home/me/Work/", "/home/me/Work/.", "."},
      {"/a", "/a//b/./c", "b/c"},
      {"/a", "/ab/c.pdf", "/ab/c.pdf"},  // not inside /a component by component
      {"/a/b", "/a", "/a"},
      {"/a", "/d/x\\y.pdf", "/d/x\\y.pdf"},  // outside: answered whole
      {"/a", "relative/x.pdf", "relative/x.pdf"},
      {"/", "/etc/x", "etc/x"},
      {"", "/etc/x", "/etc/x"},
      {"/a", "/a/\xFF.pdf", "\xEF\xBF\xBD.pdf"},  // an invalid byte shows as U+FFFD
  };
  for (const auto& c : cases) {
    EXPECT_EQ(relative_display_path(c.root, c.path), c.expected) << c.root << " + " << c.path;
  }
}

// The way back from the display form: "." gives the base again, and an absolute path replaces it.
TEST(Paths, JoinRelative) {
  struct Case {
    const char* relative;
    const char* expected;
  };
  const Case cases[] = {
      {"a/b/c.pdf", "/base/a/b/c.pdf"},
      {".", "/base"},
      {"/elsewhere/p.png", "/elsewhere/p.png"},
      {"a//./b", "/base/a/b"},
      {"a\\b.pdf", "/base/a\\b.pdf"},
      {"", "/base"},
  };
  // Compares the stored text. Comparing as paths would go piece by piece and let a doubled slash
  // pass.
  for (const auto& c : cases) EXPECT_EQ(join_relative("/base", c.relative).native(), c.expected) << c.relative;
  EXPECT_EQ(join_relative("/base/", "a/b").native(), "/base/a/b");
  EXPECT_EQ(join_relative("/", "a").native(), "/a");
  EXPECT_EQ(join_relative("", "a/b").native(), "a/b");
  // Two dots stay in the result, so this join can lead out of the base.
  EXPECT_EQ(join_relative("/base", "../x").native(), "/base/../x");
}

}  // namespace
}  // namespace lf
