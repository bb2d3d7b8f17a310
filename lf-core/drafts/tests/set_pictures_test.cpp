/*
 * Runs picture preparation and file linking against real temporary folders and checks the names
 * given, the bytes written and the builder's records. The table tests at the top need no folder;
 * the other tests share a fixture whose builder reads from one temporary folder and writes copies
 * into another. A picture is encoded into the first folder and prepared, then either its link is
 * looked up in the builder or its copy is read back from the second. Within a test the builder
 * keeps its taken names from call to call, so the order of calls decides who gets a numbered name.
 */
#include "lf/drafts/set_pictures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "lf/base/safe_file.h"
#include "temp_dir.h"
#include "test_pictures.h"

namespace lf {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::TestPicture;

// Each pair is an input and the exact name expected. Outer spaces go before leading dots do, and
// nothing is trimmed afterwards, which is why " .. . x " keeps a space in front. The length rows
// fix the bounds: 200 characters stay whole, while 201 are cut to 190. The 250 characters of
// long_name become 190 plus the lower-cased extension, 194 in all.
TEST(SafeFileName, MakesOnePlainName) {
  const std::string long_name = std::string(246, 'n') + ".PDF";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"..hidden", "hidden"},
      {"notes...pdf", "notes.pdf"},
      {"  ", "file"},
      {"", "file"},
      {"a/b:c", "a-b:c"},
      {"back\\slash", "back-slash"},
      {"tab\there\x7f", "tab-here-"},
      {"next\xC2\x85line", "next-line"},  // U+0085, a C1 control
      {" .. . x ", " . x"},
      {long_name, std::string(190, 'n') + ".pdf"},
      {std::string(200, 'e'), std::string(200, 'e')},
      {std::string(201, 'e'), std::string(190, 'e')},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(safe_file_name(name), want) << name;
}

// The two lookups are independent: "pack.zip" has no format yet is included as "ZIP". Letter case
// is ignored by both. ".pdf" counts as a name without an extension, and "old.doc" shows that
// "DOCX" does not cover the older extension.
TEST(SetFileLabels, FormatsAndIncludedTypesByExtension) {
  EXPECT_EQ(format_for_file("/a/notes.PPTX"), "microsoft_powerpoint");
  EXPECT_EQ(format_for_file("deck.key"), std::nullopt);
  EXPECT_EQ(format_for_file("pack.zip"), std::nullopt);
  EXPECT_EQ(format_for_file("board.flipchart"), "activeinspire_flipchart");
  EXPECT_EQ(format_for_file("lesson.notebook"), "smart_notebook");
  EXPECT_EQ(format_for_file("song.wav"), "audio");
  EXPECT_EQ(format_for_file(".pdf"), std::nullopt);
  EXPECT_EQ(included_file_type("pack.zip"), "ZIP");
  EXPECT_EQ(included_file_type("a.Docx"), "DOCX");
  EXPECT_EQ(included_file_type("old.doc"), "other");
  EXPECT_EQ(included_file_type("photo.jpg"), "other");
  EXPECT_EQ(included_file_type("README"), "other");
}

// GoogleTest builds a new fixture for each test, so taken names, links and copies never carry over
// from one test to the next.
class SetPictures : public ::testing::Test {
 protected:
  SetPictures() {
    builder_.root = root_.path();
    builder_.set_folder = set_.path();
  }

  // The content follows `format` and the extension follows `name`; nothing here makes them agree,
  // so a caller has to pass a matching pair. `name` may contain folders, as in "pics/cover.png".
  fs::path picture(const std::string& name, const TestPicture& picture, const std::string& format) {
    return root_.write(name, test::encode_test_picture(picture, format));
  }

  // The name the picture gets, or its failure after "error: ".
  std::string prepared(const std::string& owner, const fs::path& picture, uint64_t limit) {
    // Folding both outcomes into one string lets a test compare in a single EXPECT_EQ and still
    // print the reason when preparation fails.
    auto name = prepare_picture(builder_, owner, picture, limit);
    return name ? *name : "error: " + name.error().message();
  }

  test::SeenPicture written(const std::string& name) {
    // ASSERT_TRUE would not compile in a function that returns a value, so a failed read is
    // recorded and an empty string is looked at instead of dereferencing the missing bytes.
    auto bytes = read_file(set_.path() / name);
    EXPECT_TRUE(bytes) << name;
    return test::look_at_picture(bytes ? *bytes : "");
  }

  TempDir root_;
  TempDir set_;
  SetBuilder builder_;
};

// None of the linked paths is created first, so linking must work from the path alone. A repeated
// name gets a number in front, starting at 2.
TEST_F(SetPictures, FilesAreLinkedUnderFreeNames) {
  std::vector<std::string> names;
  for (const char* folder : {"a", "b", "c"}) {
    names.push_back(link_set_file(builder_, "images", "p1", root_.path() / folder / "cover.png"));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"images/p1/cover.png", "images/p1/2-cover.png", "images/p1/3-cover.png"}));
  EXPECT_EQ(builder_.links["images/p1/2-cover.png"], root_.path() / "b" / "cover.png");
  EXPECT_EQ(builder_.links["images/p1/3-cover.png"], root_.path() / "c" / "cover.png");
  // The owner becomes one folder name: slashes turn to dashes, giving "..-up-..", double dots
  // shrink to one and the leading dot goes, leaving "-up-.". The path "/" has no file name, hence
  // the fallback "file".
  EXPECT_EQ(link_set_file(builder_, "files", "../up/..", root_.path() / "x.pdf"), "files/-up-./x.pdf");
  EXPECT_EQ(link_set_file(builder_, "files", "store", "/"), "files/store/file");
  EXPECT_EQ(links_file_text({}), "{}");
  // The expected text fixes the layout exactly: two spaces of indent, one entry per line and no
  // line feed after the closing brace.
  EXPECT_EQ(links_file_text({{"files/a/x.pdf", "/r/x.pdf"}, {"images/a/c.png", "/r/c.png"}}),
            "{\n  \"files/a/x.pdf\": \"/r/x.pdf\",\n  \"images/a/c.png\": \"/r/c.png\"\n}");
}

TEST_F(SetPictures, PicturesWithinTheLimitAreLinkedUnread) {
  // The content is just the letter x, which no decoder accepts, so success proves that a file of
  // exactly the limit is linked without being decoded.
  const fs::path exact = root_.write("cover.jpg", std::string(PICTURE_LIMIT, 'x'));
  auto name = prepare_picture(builder_, "p1", exact, PICTURE_LIMIT);
  ASSERT_TRUE(name) << name.error().message();
  EXPECT_EQ(*name, "images/p1/cover.jpg");
  EXPECT_EQ(builder_.links[*name], exact);
  const fs::path web = picture("web.WEBP", {}, "webp");
  EXPECT_EQ(prepared("p1", web, PICTURE_LIMIT), "images/p1/web.WEBP");
  EXPECT_TRUE(builder_.smaller_copies.empty());
  // A link is only an entry in the builder; the set folder gains nothing on disk until a copy is
  // written.
  EXPECT_FALSE(fs::exists(set_.path() / "images"));

  // One byte more and the content is looked at.
  const fs::path over = root_.write("big/cover.jpg", std::string(PICTURE_LIMIT + 1, 'x'));
  auto refused = prepare_picture(builder_, "p1", over, PICTURE_LIMIT);
  ASSERT_FALSE(refused);
  // The message names the picture by its path below the root folder. Only its start is compared,
  // because the rest is the decoder's own wording.
  EXPECT_TRUE(refused.error().message().starts_with("big/cover.jpg: could not read the picture ("))
      << refused.error().message();
}

// The three pictures take three routes in turn: PNG at full size, JPEG at full size, JPEG or PNG
// at a reduced size. Each limit is chosen against the pixel data, for example 300 x 300 x 4 =
// 360,000 bytes against 100,000.
TEST_F(SetPictures, PicturesOverTheLimitAreCopiedSmaller) {
  // Smooth with alpha, stored uncompressed: a PNG copy fits at full size.
  const fs::path smooth =
      picture("pics/cover.png", {.width = 300, .height = 300, .bands = 4, .png_compression = 0}, "png");
  auto name = prepare_picture(builder_, "p1", smooth, 100'000);
  ASSERT_TRUE(name) << name.error().message();
  EXPECT_EQ(*name, "images/p1/cover-lessonfair.png");
  test::SeenPicture copy = written(*name);
  EXPECT_EQ(copy.format, "pngload_buffer");
  EXPECT_EQ(std::make_tuple(copy.width, copy.height, copy.bands), std::make_tuple(300, 300, 4));

  // Noise with alpha: no PNG fits, a JPEG at full size does.
  const fs::path noisy = picture("noisy.png", {.width = 200, .height = 200, .bands = 4, .noise = true}, "png");
  name = prepare_picture(builder_, "p1", noisy, 120'000);
  ASSERT_TRUE(name) << name.error().message();
  EXPECT_EQ(*name, "images/p1/noisy-lessonfair.jpg");
  copy = written(*name);
  // Three bands instead of four, since JPEG cannot store alpha.
  EXPECT_EQ(std::make_tuple(copy.width, copy.height, copy.bands), std::make_tuple(200, 200, 3));
  EXPECT_LE(fs::file_size(set_.path() / *name), 120'000u);

  // Noise that only fits once scaled: each pass takes three quarters.
  const fs::path large = picture("large.png", {.width = 800, .height = 601, .noise = true}, "png");
  name = prepare_picture(builder_, "p1", large, 60'000);
  ASSERT_TRUE(name) << name.error().message();
  copy = written(*name);
  // Lists the sizes the copy may have, as the pass it stops at depends on how well the noise
  // compresses. Both sides share the smaller factor to keep the proportions: for 800 x 601 the
  // targets are 600 and 450, 450/601 is the smaller, and the first pass gives 599 x 450. The last
  // entry is the first one narrower than 200, here 188 x 141.
  std::vector<std::pair<int, int>> sizes = {{800, 601}};
  while (sizes.back().first >= 200) {
    auto [w, h] = sizes.back();
    const double factor = std::min(double(3 * w / 4) / w, double(3 * h / 4) / h);
    sizes.emplace_back(int(std::round(w * factor)), int(std::round(h * factor)));
  }
  // The search starts at the second entry, so a copy left at full size fails the test.
  EXPECT_NE(std::find(sizes.begin() + 1, sizes.end(), std::make_pair(copy.width, copy.height)), sizes.end())
      << copy.width << "x" << copy.height;
  EXPECT_LE(fs::file_size(set_.path() / *name), 60'000u);

  // The list holds source paths below the root, in the order the pictures were prepared, not the
  // names of the copies.
  EXPECT_EQ(builder_.smaller_copies, (std::vector<std::string>{"pics/cover.png", "noisy.png", "large.png"}));
}

// GIF and BMP are converted whatever their size, and such a copy is not recorded as a smaller one.
// The PNG is listed because it is over its limit: even one band of 300 x 300 at sixteen bits is
// 180,000 bytes before compression.
TEST_F(SetPictures, OtherFormatsAreReencodedWithoutCounting) {
  const fs::path gif = picture("banner.gif", {.width = 40, .height = 20}, "gif");
  EXPECT_EQ(prepared("store", gif, BANNER_LIMIT), "images/store/banner-lessonfair.png");
  const fs::path bmp = picture("old.bmp", {.width = 30, .height = 20}, "bmp");
  EXPECT_EQ(prepared("p2", bmp, PICTURE_LIMIT), "images/p2/old-lessonfair.jpg");
  EXPECT_EQ(written("images/p2/old-lessonfair.jpg").width, 30);
  const fs::path deep = picture("deep.png", {.width = 300, .height = 300, .sixteen_bits = true, .noise = true}, "png");
  EXPECT_EQ(prepared("p2", deep, 100'000), "images/p2/deep-lessonfair.jpg");
  EXPECT_EQ(builder_.smaller_copies, std::vector<std::string>{"deep.png"});
}

// Copies and links draw on one pool of names. The PNG's copy comes first and takes
// "cover-lessonfair.jpg", so the later link to a file of that very name has to become "2-". The
// GIF's copy ends in ".png", a different name, and needs no number.
TEST_F(SetPictures, CopiesAndLinksNeverShareAName) {
  const fs::path png = picture("cover.png", {.width = 64, .height = 64, .noise = true}, "png");
  const fs::path gif = picture("cover.gif", {.width = 64, .height = 64}, "gif");
  EXPECT_EQ(prepared("p1", png, 8000), "images/p1/cover-lessonfair.jpg");
  const fs::path named_like_a_copy = picture("cover-lessonfair.jpg", {}, "jpg");
  EXPECT_EQ(prepared("p1", named_like_a_copy, PICTURE_LIMIT), "images/p1/2-cover-lessonfair.jpg");
  EXPECT_EQ(prepared("p1", gif, PICTURE_LIMIT), "images/p1/cover-lessonfair.png");
  const fs::path gif_too = picture("again/cover.gif", {.width = 8, .height = 8}, "gif");
  EXPECT_EQ(prepared("p1", gif_too, PICTURE_LIMIT), "images/p1/2-cover-lessonfair.png");
  // The different widths show that the second copy did not overwrite the first.
  EXPECT_EQ(written("images/p1/cover-lessonfair.png").width, 64);
  EXPECT_EQ(written("images/p1/2-cover-lessonfair.png").width, 8);
}

// Every failure runs on the same builder, so the checks at the end cover them all: a refused
// picture must leave no link, copy or record behind.
TEST_F(SetPictures, PicturesThatCannotBeUsed) {
  const fs::path thin = picture("thin.png", {.width = 150, .height = 4000, .noise = true}, "png");
  auto refused = prepare_picture(builder_, "p1", thin, 1000);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "thin.png: the picture is too large to make small enough");

  // The file declares 3.6 billion pixels but holds only a header. The limit of 10 bytes forces it
  // to be looked at, and the refusal has to come from the declared size rather than from decoding.
  const fs::path huge = root_.write("huge.png", test::picture_header("png", 60000, 60000));
  refused = prepare_picture(builder_, "p1", huge, 10);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message().starts_with(
      "huge.png: could not read the picture (the picture declares 60000 by 60000"))
      << refused.error().message();

  fs::create_directories(root_.path() / "folder.png");
  // The pipe has no writer, so an ordinary blocking open for reading would wait forever and hang
  // the test instead of failing it.
  ASSERT_EQ(::mkfifo((root_.path() / "pipe.png").c_str(), 0600), 0);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"folder.png", "Is a directory (os error 21)"},
      {"pipe.png", "not a plain file"},
      {"missing.png", "No such file or directory (os error 2)"},
  };
  for (const auto& [name, why] : cases) {
    refused = prepare_picture(builder_, "p1", root_.path() / name, PICTURE_LIMIT);
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error().message(), "could not open " + (root_.path() / name).string() + " (" + why + ")");
  }
  EXPECT_TRUE(builder_.links.empty());
  EXPECT_TRUE(builder_.copies.empty());
  EXPECT_TRUE(builder_.smaller_copies.empty());
}

TEST_F(SetPictures, AnOwnerNeverLeadsOutOfImages) {
  const fs::path gif = picture("x.gif", {}, "gif");
  // The slashes become dashes, giving "..-..-..evil"; the double dots shrink and the leading dot
  // goes, which leaves "-.-.evil". A GIF is used because it is always copied, so the place on disk
  // can be checked as well as the name.
  auto name = prepare_picture(builder_, "../../..evil", gif, PICTURE_LIMIT);
  ASSERT_TRUE(name) << name.error().message();
  EXPECT_EQ(*name, "images/-.-.evil/x-lessonfair.png");
  EXPECT_TRUE(fs::is_regular_file(set_.path() / "images" / "-.-.evil" / "x-lessonfair.png"));
}

}  // namespace
}  // namespace lf
