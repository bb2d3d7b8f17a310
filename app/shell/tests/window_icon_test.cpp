/*
 * Decodes the icons embedded in the executable and checks their sizes, transparency and a few
 * pixels, then mixes in unreadable files to see that the good ones still come through.
 */
#include "window_icon.h"

#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace lf::app {
namespace {

std::vector<int> sizes_of(const std::vector<Pixbuf>& icons) {
  std::vector<int> sizes;
  for (const Pixbuf& icon : icons) sizes.push_back(gdk_pixbuf_get_width(icon.get()));
  // Sorted to match the ascending ICON_SIZES whatever order the files were embedded in.
  std::sort(sizes.begin(), sizes.end());
  return sizes;
}

TEST(WindowIcon, EverySizeIsEmbeddedAsASquareWithTransparency) {
  std::vector<Pixbuf> icons = decode_icons(embedded_icons());
  EXPECT_EQ(sizes_of(icons), std::vector<int>(std::begin(ICON_SIZES), std::end(ICON_SIZES)));
  for (const Pixbuf& icon : icons) {
    const int size = gdk_pixbuf_get_width(icon.get());
    EXPECT_EQ(gdk_pixbuf_get_height(icon.get()), size);
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(icon.get())) << size;
    EXPECT_EQ(gdk_pixbuf_get_n_channels(icon.get()), 4) << size;
    // The square's rounded corner is (nearly) see-through, its middle is not.
    const guchar* pixels = gdk_pixbuf_get_pixels(icon.get());
    const int stride = gdk_pixbuf_get_rowstride(icon.get());
    EXPECT_LT(pixels[3], 32) << size;
    // Alpha is the fourth byte of a pixel. For size 16 this is row 8, column 8: 8 * stride + 35.
    // Rows are stepped by the stride because they may be padded.
    EXPECT_EQ(pixels[(size / 2) * stride + (size / 2) * 4 + 3], 255) << size;
  }
}

TEST(WindowIcon, AFileThatCannotBeReadCostsOnlyItsOwnSize) {
  static const unsigned char NOT_A_PNG[] = "\x89PNG\r\n\x1a\n but nothing after the signature";
  std::span<const EmbeddedFile> real = embedded_icons();
  ASSERT_FALSE(real.empty());
  std::vector<EmbeddedFile> files(real.begin(), real.end());
  // The size leaves out the literal's terminating zero; the entry after it has no bytes at all.
  files.push_back({"/broken.png", NOT_A_PNG, sizeof NOT_A_PNG - 1});
  files.push_back({"/empty.png", NOT_A_PNG, 0});
  EXPECT_EQ(decode_icons(files).size(), real.size());

  // The last two entries are the ones just added, so nothing is left to decode.
  const EmbeddedFile broken[] = {files[files.size() - 2], files.back()};
  EXPECT_TRUE(decode_icons(broken).empty());
}

}  // namespace
}  // namespace lf::app
