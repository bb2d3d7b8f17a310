/*
 * Turns picture files into small JPEG data URLs and checks their pixels, the failures and the
 * paths. The fixture's tests write made pictures to a temporary folder, ask picture_data_url for
 * them and decode the answer again to look at size, bands and single samples. preview_size is
 * first checked by numbers and then gives the expected size of the decoded previews. The helper
 * failure() is the counterpart of preview(): it expects an error and returns its text. The last
 * tests cover how a path is joined to the root and whether a call leaves threads running.
 */
#include "lf/drafts/picture_preview.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <future>
#include <string>

#include "lf/drafts/draft_files.h"
#include "temp_dir.h"
#include "test_pictures.h"

namespace lf {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::TestPicture;

// The longer side becomes 320 and the other follows in proportion, but never below 1. For 3 by 2
// that is 2 * 320 / 3 = 213.3, so 213; for 1 by 1000 the width would be 0.32 and is raised to 1.
TEST(PreviewSize, FitsWithinTheSquareAndEnlargesSmallPictures) {
  struct Case {
    int width, height, want_width, want_height;
  };
  for (const Case& c : std::vector<Case>{{1000, 500, 320, 160},
                                         {500, 1000, 160, 320},
                                         {100, 50, 320, 160},
                                         {1, 1000, 1, 320},
                                         {3, 2, 320, 213},
                                         {7, 7, 320, 320},
                                         {6000, 4000, 320, 213},
                                         {641, 1, 320, 1}}) {
    EXPECT_EQ(preview_size(c.width, c.height), std::make_pair(c.want_width, c.want_height))
        << c.width << "x" << c.height;
  }
}

class Preview : public ::testing::Test {
 protected:
  // The preview of `name` under the root, decoded again.
  test::SeenPicture preview(const std::string& name) {
    auto url = picture_data_url(dir_.path().string(), name);
    // The message is built just when the check fails, so error() is not called on a good answer.
    // An ASSERT cannot be used in a function that returns a value, hence the separate return
    // below.
    EXPECT_TRUE(url) << name << ": " << url.error().message();
    if (!url) return {};
    EXPECT_TRUE(url->starts_with("data:image/jpeg;base64,"));
    // Some base64 writers break long lines, which would not do inside a URL.
    EXPECT_EQ(url->find_first_of("\r\n"), std::string::npos);
    return test::look_at_picture(test::data_url_bytes(*url));
  }

  std::string failure(const std::string& path) {
    auto url = picture_data_url(dir_.path().string(), path);
    EXPECT_FALSE(url) << path;
    // An unexpected success gives an empty text, which then also fails the checks on the wording.
    return url ? "" : url.error().message();
  }

  TempDir dir_;
};

// The pictures differ in bands, depth and shape, and include some smaller and some larger than the
// preview. The ending picks the decoder, in capitals or not.
TEST_F(Preview, EveryFormatByItsExtensionBecomesAnRgbJpeg) {
  struct Case {
    std::string name;
    std::string format;
    TestPicture picture;
  };
  const std::vector<Case> cases = {
      {"rgb.png", "png", {.width = 100, .height = 50}},
      {"alpha.png", "png", {.width = 50, .height = 100, .bands = 4}},
      {"deep.png", "png", {.width = 40, .height = 30, .sixteen_bits = true}},
      {"grey.png", "png", {.width = 30, .height = 30, .bands = 1}},
      {"grey-alpha.png", "png", {.width = 30, .height = 60, .bands = 2}},
      {"capitals.PNG", "png", {.width = 64, .height = 64}},
      {"photo.jpg", "jpg", {.width = 3000, .height = 2000, .noise = true}},
      {"photo.JPEG", "jpg", {.width = 90, .height = 60}},
      {"moving.gif", "gif", {.width = 60, .height = 30}},
      {"old.bmp", "bmp", {.width = 33, .height = 11}},
      {"web.webp", "webp", {.width = 16, .height = 32}},
  };
  for (const Case& c : cases) {
    dir_.write(c.name, test::encode_test_picture(c.picture, c.format));
    const test::SeenPicture seen = preview(c.name);
    // The name libvips gives its loader for a JPEG held in memory, so the bytes really are a JPEG
    // and not just labelled as one.
    EXPECT_EQ(seen.format, "jpegload_buffer") << c.name;
    EXPECT_EQ(seen.bands, 3) << c.name;
    EXPECT_EQ(std::make_pair(seen.width, seen.height), preview_size(c.picture.width, c.picture.height)) << c.name;
  }
}

TEST_F(Preview, AlphaIsDroppedWithoutBlending) {
  // Fully transparent, so blending onto a background would leave nothing of this colour.
  dir_.write("clear.png", test::encode_test_picture({.bands = 4, .colour = {200, 30, 40, 0}}, "png"));
  const test::SeenPicture seen = preview("clear.png");
  ASSERT_EQ(seen.width, 320);
  // JPEG does not keep exact values, so the middle pixel may be off by a few steps.
  for (int band = 0; band < 3; ++band) EXPECT_NEAR(seen.at(160, 160, band), (std::array{200, 30, 40})[band], 6);
}

// Halving 640 columns puts one black and one white column under each new pixel: (0 + 255) / 2 is
// about 128. Picking a single source pixel would give 0 or 255 instead.
TEST_F(Preview, EachPixelIsTheAverageOfWhatItCovers) {
  // Columns of one pixel, black and white in turn: halved, every pixel is grey.
  TestPicture stripes{.width = 640, .height = 640, .bands = 1};
  std::string bmp;
  {
    stripes.colour = {0, 255};  // the colour list repeats sample by sample: one column each
    dir_.write("stripes.png", test::encode_test_picture(stripes, "png"));
  }
  const test::SeenPicture seen = preview("stripes.png");
  ASSERT_EQ(seen.width, 320);
  for (int x : {0, 100, 319}) EXPECT_NEAR(seen.at(x, 200, 0), 128, 4) << x;

  // Black beside white, enlarged: each half keeps its colour.
  dir_.write("two.png", test::encode_test_picture({.width = 2, .height = 1, .bands = 1, .colour = {0, 255}}, "png"));
  const test::SeenPicture two = preview("two.png");
  ASSERT_EQ(std::make_pair(two.width, two.height), std::make_pair(320, 160));
  // Both points lie far from the edge at column 160, where the two colours may mix.
  EXPECT_NEAR(two.at(20, 80, 0), 0, 6);
  EXPECT_NEAR(two.at(300, 80, 0), 255, 6);
}

// The ending decides how a file is read, so a good PNG named .jpg fails like a broken one. A
// folder, a missing file and a pipe must give an error in the same form.
TEST_F(Preview, PicturesThatCannotBeReadFailWithTheDecodersWords) {
  dir_.write("png-named.jpg", test::encode_test_picture({}, "png"));
  dir_.write("no-extension", test::encode_test_picture({}, "png"));
  dir_.write("notes.txt", "hello");
  dir_.write("words.png", "hello");
  const std::string png = test::encode_test_picture({.width = 200, .height = 200, .noise = true}, "png");
  // Half a file has a good start but lacks pixels. The noise keeps the picture from packing down
  // to very little, so there is real data to cut.
  dir_.write("cut.png", png.substr(0, png.size() / 2));
  dir_.write("bmp-named.png", test::encode_test_picture({}, "bmp"));
  dir_.write("png-named.bmp", png);
  // Just a header that claims a huge size. The message checked below names that size, so it is
  // refused for its dimensions.
  dir_.write("huge.png", test::picture_header("png", 60000, 60000));
  dir_.write("huge.jpg", test::picture_header("jpg", 60000, 60000));
  ASSERT_EQ(::mkfifo((dir_.path() / "pipe.png").c_str(), 0600), 0);

  for (const std::string path : {"png-named.jpg", "no-extension", "notes.txt", "words.png", "cut.png", "bmp-named.png",
                                 "png-named.bmp", "missing.png", ".", "huge.png", "huge.jpg", "pipe.png"}) {
    // A pipe must not hold the call: it is refused unread.
    auto answer = std::async(std::launch::async, [&] { return failure(path); });
    // A pipe without a writer blocks whoever opens it, so the call runs on a second thread and has
    // 20 seconds to answer.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready) << path;
    const std::string text = answer.get();
    EXPECT_TRUE(text.starts_with("could not read the picture (") && text.ends_with(")")) << path << ": " << text;
    // The fixed words and brackets alone take 29 characters, so this makes sure a reason stands
    // between them.
    EXPECT_GT(text.size(), 30u) << path << ": " << text;
  }
  EXPECT_NE(failure("huge.png").find("60000 by 60000"), std::string::npos);
  // Number 2 is ENOENT, the system's error for a missing file.
  EXPECT_NE(failure("missing.png").find("(os error 2)"), std::string::npos);
}

// An absolute path is used without the root. In a relative one, two dots take back one folder, and
// at the root they do nothing: "a/../../../b" goes into a, back out, stays twice and ends at /r/b.
TEST_F(Preview, AbsolutePathsAreUsedAndDotsNeverClimbAboveTheRoot) {
  TempDir outside;
  const fs::path elsewhere = outside.write("away.png", test::encode_test_picture({.width = 10, .height = 20}, "png"));
  EXPECT_EQ(preview(elsewhere.string()).height, 320);

  const fs::path root = dir_.path() / "root";
  fs::create_directories(root / "sub");
  test::TempDir& d = dir_;
  d.write("root/in.png", test::encode_test_picture({}, "png"));
  d.write("beside.png", test::encode_test_picture({}, "png"));
  EXPECT_TRUE(picture_data_url(root.string(), "sub/../in.png"));
  EXPECT_TRUE(picture_data_url(root.string(), "../../in.png"));  // held at the root
  // The file exists one level above the root. The path is held at the root, where there is no
  // beside.png, so the read fails.
  EXPECT_FALSE(picture_data_url(root.string(), "../beside.png"));

  EXPECT_EQ(join_draft_path("/r", "a/./b//c"), fs::path("/r/a/b/c"));
  EXPECT_EQ(join_draft_path("/r", "a/../../../b"), fs::path("/r/b"));
  EXPECT_EQ(join_draft_path("/r", ".."), fs::path("/r"));
  // An absolute path is passed on as written, dots included.
  EXPECT_EQ(join_draft_path("/r", "/x/../y"), fs::path("/x/../y"));
}

// Linux lists one entry per running thread of this process here. Names that begin with a dot are
// the folder's own entries and are not counted.
int thread_count() {
  int count = 0;
  DIR* tasks = ::opendir("/proc/self/task");
  while (dirent* entry = ::readdir(tasks)) count += entry->d_name[0] != '.' ? 1 : 0;
  ::closedir(tasks);
  return count;
}

TEST_F(Preview, NoThreadOutlivesTheCall) {
  dir_.write("big.png", test::encode_test_picture({.width = 1500, .height = 1000, .bands = 4}, "png"));
  dir_.write("big.jpg", test::encode_test_picture({.width = 1500, .height = 1000}, "jpg"));
  // Taken after the pictures are encoded, so threads left over from that work are not blamed on
  // the previews.
  const int before = thread_count();
  for (const char* name : {"big.png", "big.jpg"}) {
    ASSERT_TRUE(picture_data_url(dir_.path().string(), name));
    EXPECT_EQ(thread_count(), before) << name;
  }
}

}  // namespace
}  // namespace lf
