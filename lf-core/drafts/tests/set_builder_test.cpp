/*
 * Builds import sets from drafts made in memory and checks what lands in the set folder. Each test
 * writes source files under one temporary folder, points the draft at them by relative name, runs
 * the build and reads back import.json and the links file. Sources that can be used as they are
 * get a link from their path in the set to their real path, while pictures that must change are
 * written as copies under images. Trouble with a banner, cover or preview becomes a note and the
 * build goes on, but a sold file that cannot be read ends it.
 */
#include "lf/drafts/set_builder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <future>

#include "draft_samples.h"
#include "lf/base/digest.h"
#include "lf/base/safe_file.h"
#include "lf/drafts/draft_file.h"
#include "lf/drafts/set_folder_lock.h"
#include "lf/drafts/set_pictures.h"
#include "temp_dir.h"
#include "test_pictures.h"

namespace lf {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::TestPicture;

ProductDraft product(const std::string& id, const std::string& title) { return test::included_product(id, title); }

// Sources and output live in two separate temporary folders, so a build cannot pick up its own
// results as input. The set folder is not created here, which means the build has to make it.
// Tests that build twice reuse the same folder and see what the first build left.
class SetBuild : public ::testing::Test {
 protected:
  SetBuild() {
    draft_.root = root_.path().string();
    draft_.store_name = "Store";
  }

  void small_picture(const std::string& name) { root_.write(name, test::encode_test_picture({}, "png")); }

  Result<BuiltSet> build() { return build_import_set(set_folder_, draft_); }

  // The read is checked with EXPECT because gtest's ASSERT macros return void and cannot be used
  // in a function that returns a value. On failure the null Json lets the caller carry on to its
  // own checks.
  Json document() {
    auto text = read_file(set_folder_ / "import.json");
    EXPECT_TRUE(text);
    return text ? Json::parse(*text) : Json();
  }

  std::string text_of(const std::string& name) {
    auto text = read_file(set_folder_ / name);
    return text ? *text : "(missing)";
  }

  TempDir root_;
  TempDir data_;
  // Must stay below data_, since members are initialised in the order of their declaration and
  // this one uses data_'s path.
  fs::path set_folder_ = data_.path() / "folder-sets" / "store-0123456789ab";
  FolderDraft draft_;
};

TEST_F(SetBuild, TheDocumentWithEveryKeyOnAndOff) {
  small_picture("banner.png");
  small_picture("p1/cover.png");
  small_picture("p1/preview1.png");
  root_.write("p1/pack.pdf", "PDF content");
  root_.write("p1/preview.PDF", "%PDF");
  root_.write("p1/clip.mp4", "video");

  // The outer spaces are trimmed from the shown name. In the key, letters become lower case and
  // each run of other characters becomes one hyphen, so " & " gives a single "-" and the
  // apostrophe gives "bee-s".
  draft_.store_name = "  Ms. Bee's Shop & Co  ";
  draft_.banner = "banner.png";
  draft_.default_price_cents = 450;
  ProductDraft full = product("p1", "  Fractions <Pack>  ");
  // A description of nothing but white space counts as none, and the escaped title takes its
  // place.
  full.description = " \t ";
  // Grades are brought to one spelling before repeats are dropped: "1st" becomes the "1" already
  // there and "k" the "K", which leaves K, 1, 3 in order of first appearance.
  full.grades = {"K", "1", "1st", "k", "3"};
  full.resource_type = "Worksheets";
  full.cover = "p1/cover.png";
  // The cover is listed among the previews as well, and the build must not show it twice.
  full.previews = {"p1/cover.png", "p1/preview1.png"};
  full.sold_file = "p1/pack.pdf";
  full.preview_pdf = "p1/preview.PDF";
  full.preview_video = "p1/clip.mp4";
  ProductDraft bare = product("p2", "Plain");
  bare.description = "<p>Mine</p>";
  // A negative price becomes 0 and does not fall back to the default of 450, which is for products
  // without a price.
  bare.price_cents = -5;
  bare.subject = "";
  // "first" is not understood as a grade, and with no grade left the whole key is omitted rather
  // than written as an empty list.
  bare.grades = {"first"};
  // Resource types are matched with their case, so this one is dropped although "Worksheets" is
  // accepted above.
  bare.resource_type = "worksheets";
  bare.preview_pdf = "p2/notes.docx";
  ProductDraft left_out = product("p3", "Left out");
  left_out.include = false;
  // Reading this missing file would end the build, so success shows that products left out are
  // skipped before their files are touched.
  left_out.sold_file = "missing.pdf";
  draft_.products = {full, bare, left_out};

  // The fields are filled by position: the reviewed date comes before the listing address, and the
  // reply before its date. A new field in the middle of ReviewDraft would shift these values.
  ReviewDraft every{"p1",         5,    "Loved it", "Great", "Ann", "2024-01-02", "https://x.test/1", "Thanks",
                    "2024-01-03", "rv1"};
  // Blank optional texts are left out of the document. The reply date here is real, but it goes
  // too, because there is no reply for it to belong to.
  ReviewDraft blank{"p2", 4, "Fine", " ", std::nullopt, "", " ", "  ", "2024-02-02", std::nullopt};
  ReviewDraft reply_only = blank;
  reply_only.reply = "Thank you";
  reply_only.replied_on = "";
  ReviewDraft excluded{"p3", 1, "No", {}, {}, {}, {}, {}, {}, {}};
  draft_.reviews = {every, blank, reply_only, excluded};

  auto built = build();
  ASSERT_TRUE(built) << built.error().message();
  EXPECT_TRUE(built->smaller_copies.empty());
  EXPECT_EQ(built->notes, std::vector<std::string>{"Plain: the preview file must be a PDF, so it was left out."});

  // The text is compared whole, so the order of keys, the two-space indent and the closing line
  // break are all part of what is checked.
  std::string expected = R"({
  "format_version": 1,
  "stores": [
    {
      "store_key": "ms-bee-s-shop-co",
      "store_name": "Ms. Bee's Shop & Co",
      "description": "<p>Ms. Bee's Shop &amp; Co</p>",
      "banner_path": "images/store/banner.png",
      "default_for_new_resources": true
    }
  ],
  "resources": [
    {
      "source_id": "p1",
      "name_values": [
        {
          "name": "source",
          "value": "folder"
        }
      ],
      "title": "Fractions <Pack>",
      "description": "<p>Fractions &lt;Pack&gt;</p>",
      "price_cents": 450,
      "subject": "Math",
      "grades": [
        "K",
        "1",
        "3"
      ],
      "resource_type": "Worksheets",
      "store_key": "ms-bee-s-shop-co",
      "draft": true,
      "cover_path": "images/p1/cover.png",
      "previews": [
        "images/p1/preview1.png"
      ],
      "file_path": "files/p1/pack.pdf",
      "file_sha512": "DIGEST",
      "formats": [
        "pdf"
      ],
      "included_files": [
        {
          "file_name": "pack.pdf",
          "file_type": "PDF"
        }
      ],
      "preview_pdf_path": "files/p1/preview.PDF",
      "preview_video_path": "files/p1/clip.mp4"
    },
    {
      "source_id": "p2",
      "name_values": [
        {
          "name": "source",
          "value": "folder"
        }
      ],
      "title": "Plain",
      "description": "<p>Mine</p>",
      "price_cents": 0,
      "subject": "Unknown",
      "store_key": "ms-bee-s-shop-co",
      "draft": true
    }
  ],
  "reviews": [
    {
      "source_id": "p1",
      "rating": 5,
      "body": "Loved it",
      "title": "Great",
      "reviewer": "Ann",
      "listing_url": "https://x.test/1",
      "reviewed_on": "2024-01-02",
      "review_source_id": "rv1",
      "reply": {
        "body": "Thanks",
        "replied_on": "2024-01-03"
      }
    },
    {
      "source_id": "p2",
      "rating": 4,
      "body": "Fine"
    },
    {
      "source_id": "p2",
      "rating": 4,
      "body": "Fine",
      "reply": {
        "body": "Thank you"
      }
    }
  ]
}
)";
  expected.replace(expected.find("DIGEST"), 6, sha512_hex("PDF content"));
  EXPECT_EQ(text_of("import.json"), expected);

  const std::string root = root_.path().string();
  // Keys are paths inside the set in sorted order, and values are full source paths. Unlike
  // import.json, this text ends without a line break.
  EXPECT_EQ(text_of(".lessonfair-uploader-links"),
            "{\n"
            "  \"files/p1/clip.mp4\": \"" + root + "/p1/clip.mp4\",\n"
            "  \"files/p1/pack.pdf\": \"" + root + "/p1/pack.pdf\",\n"
            "  \"files/p1/preview.PDF\": \"" + root + "/p1/preview.PDF\",\n"
            "  \"images/p1/cover.png\": \"" + root + "/p1/cover.png\",\n"
            "  \"images/p1/preview1.png\": \"" + root + "/p1/preview1.png\",\n"
            "  \"images/store/banner.png\": \"" + root + "/banner.png\"\n"
            "}");
  // Each source here was usable as it stood, so links are enough and no copy is written.
  EXPECT_FALSE(fs::exists(set_folder_ / "images"));
  EXPECT_FALSE(fs::exists(set_folder_ / "files"));
}

// Keys hold at most 64 characters. Sixty a's, a hyphen and three b's fill that exactly, so the
// other b's are cut. With 63 a's the cut falls right after the hyphen, which is then dropped,
// leaving 63. "!!!" has nothing usable for a key but is still shown as the name.
TEST_F(SetBuild, StoreNamesAndTheirKeys) {
  struct Case {
    std::string name, key, shown;
  };
  const std::string long_name = std::string(60, 'a') + " - " + std::string(10, 'b');
  for (const Case& c :
       std::vector<Case>{{"", "my-store", "My Store"},
                         {"   ", "my-store", "My Store"},
                         {"!!!", "my-store", "!!!"},
                         {"Café Élan", "caf-lan", "Café Élan"},
                         {long_name, std::string(60, 'a') + "-bbb", long_name},
                         {std::string(63, 'a') + " b", std::string(63, 'a'), std::string(63, 'a') + " b"}}) {
    draft_.store_name = c.name;
    ASSERT_TRUE(build());
    const Json store = document()["stores"][0];
    EXPECT_EQ(store["store_key"], c.key) << c.name;
    EXPECT_EQ(store["store_name"], c.shown) << c.name;
    EXPECT_EQ(store["description"], "<p>" + c.shown + "</p>") << c.name;
  }
}

// With no product included, resources stays as an empty list, while the reviews key disappears
// because its one review belongs to a product left out.
TEST_F(SetBuild, NothingIncluded) {
  draft_.products = {product("p1", "Off")};
  draft_.products[0].include = false;
  draft_.reviews = {ReviewDraft{"p1", 5, "Good", {}, {}, {}, {}, {}, {}, {}}};
  ASSERT_TRUE(build());
  EXPECT_EQ(to_compact(document()),
            R"({"format_version":1,"stores":[{"store_key":"store","store_name":"Store","description":"<p>Store</p>",)"
            R"("default_for_new_resources":true}],"resources":[]})");
  EXPECT_EQ(text_of(".lessonfair-uploader-links"), "{}");
}

// The cover is skipped without using up a try, so the five tried are v1, v3, v4, v5 and v6.
// Failures do use up tries: three of them give the three notes, and v7 is not reached although it
// is a good picture.
TEST_F(SetBuild, PreviewPicturesAreTriedFiveAtMost) {
  ProductDraft p = product("p1", "Seven");
  p.cover = "c.png";
  small_picture("c.png");
  p.previews = {"v1.png", "c.png", "v3.png", "v4.gif", "v5.png", "v6.png", "v7.png"};
  for (const char* name : {"v1.png", "v3.png", "v7.png"}) small_picture(name);
  root_.write("v4.gif", "not a picture");  // v5 and v6 are missing
  draft_.products = {p};
  auto built = build();
  ASSERT_TRUE(built) << built.error().message();
  EXPECT_EQ(document()["resources"][0]["previews"], Json::parse(R"(["images/p1/v1.png", "images/p1/v3.png"])"));
  ASSERT_EQ(built->notes.size(), 3u);
  EXPECT_TRUE(
      built->notes[0].starts_with("Seven: a preview picture was left out (v4.gif: could not read the picture ("))
      << built->notes[0];
  EXPECT_EQ(built->notes[1], "Seven: a preview picture was left out (could not open " +
                                 (root_.path() / "v5.png").string() + " (No such file or directory (os error 2))).");
}

// A file of exactly the limit is accepted and one byte more is refused. A refused preview costs
// the product its key and adds a note, but the product itself stays in the set.
TEST_F(SetBuild, PreviewFilesOverTheirLimitsAreLeftOut) {
  auto sized = [&](const std::string& name, uint64_t size) {
    const fs::path file = root_.write(name, "");
    fs::resize_file(file, size);  // sparse: nothing is written
  };
  sized("exact.pdf", PREVIEW_PDF_LIMIT);
  sized("over.pdf", PREVIEW_PDF_LIMIT + 1);
  sized("big.mov", PREVIEW_VIDEO_LIMIT + 1);
  ProductDraft a = product("a", "A");
  a.preview_pdf = "exact.pdf";
  a.preview_video = "missing.webm";  // linked all the same: the set's check reports it
  ProductDraft b = product("b", "B");
  b.preview_pdf = "over.pdf";
  b.preview_video = "big.mov";
  draft_.products = {a, b};
  auto built = build();
  ASSERT_TRUE(built);
  EXPECT_EQ(built->notes, (std::vector<std::string>{"B: the preview PDF is over 30 MB, so it was left out.",
                                                    "B: the preview video is over 1 GB, so it was left out."}));
  const Json resources = document()["resources"];
  EXPECT_EQ(resources[0]["preview_pdf_path"], "files/a/exact.pdf");
  EXPECT_EQ(resources[0]["preview_video_path"], "files/a/missing.webm");
  EXPECT_FALSE(resources[1].contains("preview_pdf_path"));
  EXPECT_FALSE(resources[1].contains("preview_video_path"));
}

TEST_F(SetBuild, SoldFilesAreDigestedAndSharedFilesLinkedTwice) {
  root_.write("shared/pack.zip", "zip bytes");
  ProductDraft a = product("a", "A");
  a.sold_file = "shared/pack.zip";
  ProductDraft b = product("b", "B");
  // A full path under the root names the same file as a's relative one. Each product still gets
  // its own path in the set, built from its own id.
  b.sold_file = root_.path().string() + "/shared/pack.zip";
  draft_.products = {a, b};
  ASSERT_TRUE(build());
  const Json resources = document()["resources"];
  EXPECT_EQ(resources[0]["file_path"], "files/a/pack.zip");
  EXPECT_EQ(resources[1]["file_path"], "files/b/pack.zip");
  EXPECT_EQ(resources[1]["file_sha512"], sha512_hex("zip bytes"));
  EXPECT_FALSE(resources[0].contains("formats"));
  EXPECT_EQ(resources[0]["included_files"], Json::parse(R"([{"file_name": "pack.zip", "file_type": "ZIP"}])"));
}

// Opening a pipe without a writer can block for good, so the build runs on another thread and the
// limited wait turns a stuck build into a failure that names the file.
TEST_F(SetBuild, ASoldFileThatCannotBeReadEndsTheBuild) {
  ASSERT_EQ(::mkfifo((root_.path() / "pipe.pdf").c_str(), 0600), 0);
  for (const char* name : {"gone.pdf", "pipe.pdf"}) {
    ProductDraft p = product("p", "P");
    p.sold_file = name;
    draft_.products = {p};
    auto built = std::async(std::launch::async, [&] { return build(); });
    ASSERT_EQ(built.wait_for(std::chrono::seconds(20)), std::future_status::ready) << name;
    auto result = built.get();
    ASSERT_FALSE(result) << name;
    const std::string why =
        std::string(name) == "gone.pdf" ? "No such file or directory (os error 2)" : "not a plain file";
    EXPECT_EQ(result.error().message(), "could not read " + (root_.path() / name).string() + " (" + why + ")");
    // The sold files must be read before the document is written, or a failed build would leave
    // one behind.
    EXPECT_FALSE(fs::exists(set_folder_ / "import.json"));
  }
}

// A build clears images and files but must keep the saved draft and the pictures folder, which
// live in the same set folder. The GIF cover forces a real copy, converted to PNG, so that there
// is something under images for the second build to remove.
TEST_F(SetBuild, EachBuildStartsFromATidiedFolder) {
  root_.write("cover.gif", test::encode_test_picture({}, "gif"));
  ProductDraft p = product("p1", "P");
  p.cover = "cover.gif";
  draft_.products = {p};
  ASSERT_TRUE(save_folder_draft(set_folder_, draft_));
  data_.write("folder-sets/store-0123456789ab/pictures/kept.png", "shop picture");
  data_.write("folder-sets/store-0123456789ab/files/old.pdf", "old");
  auto built = build();
  ASSERT_TRUE(built) << built.error().message();
  EXPECT_TRUE(fs::exists(set_folder_ / "images/p1/cover-lessonfair.png"));
  EXPECT_FALSE(fs::exists(set_folder_ / "files"));
  // Changing the format alone does not count as a smaller copy.
  EXPECT_TRUE(built->smaller_copies.empty());

  // Built again without the cover: the old copy goes, the draft and pictures stay.
  draft_.products[0].cover.reset();
  ASSERT_TRUE(build());
  EXPECT_FALSE(fs::exists(set_folder_ / "images"));
  EXPECT_TRUE(load_folder_draft(set_folder_));
  EXPECT_TRUE(fs::exists(set_folder_ / "pictures/kept.png"));

  // A plain file where the pictures' folder goes cannot be tidied away.
  data_.write("folder-sets/store-0123456789ab/images", "in the way");
  // The write above works because the build before it removed the images folder. Now the tidying
  // meets a plain file of that name and gives an error instead of deleting it.
  auto refused = build();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "could not tidy " + (set_folder_ / "images").string() + " (Not a directory (os error 20))");
}

TEST_F(SetBuild, PicturesCopiedSmallerAreListedAndNotesKeepTheirOrder) {
  // Noise compresses badly, which pushes the PNG over the limit; the next check makes sure of it,
  // since a smaller file would simply be linked.
  root_.write("big.png", test::encode_test_picture({.width = 1400, .height = 1000, .noise = true}, "png"));
  ASSERT_GT(fs::file_size(root_.path() / "big.png"), PICTURE_LIMIT);
  root_.write("bad.gif", "not a picture");
  draft_.banner = "missing-banner.png";
  ProductDraft a = product("a", "A");
  a.cover = "bad.gif";
  ProductDraft b = product("b", "B");
  b.cover = "big.png";
  draft_.products = {a, b};
  auto built = build();
  ASSERT_TRUE(built) << built.error().message();
  EXPECT_EQ(built->smaller_copies, std::vector<std::string>{"big.png"});
  // The banner's note comes first, then those of the products in draft order.
  ASSERT_EQ(built->notes.size(), 2u) << testing::PrintToString(built->notes);
  EXPECT_EQ(built->notes[0], "Your store banner was left out: could not open " +
                                 (root_.path() / "missing-banner.png").string() +
                                 " (No such file or directory (os error 2)).");
  EXPECT_TRUE(
      built->notes[1].starts_with("A: the cover picture could not be used (bad.gif: could not read the picture ("))
      << built->notes[1];
  const Json resources = document()["resources"];
  EXPECT_FALSE(resources[0].contains("cover_path"));
  EXPECT_EQ(resources[1]["cover_path"], "images/b/big-lessonfair.jpg");
  EXPECT_LE(fs::file_size(set_folder_ / "images/b/big-lessonfair.jpg"), PICTURE_LIMIT);
}

// At 5 MiB both files hold the same bytes, but the banner is within its limit and is linked
// unread, while the cover is over its own and fails when it is decoded.
TEST_F(SetBuild, TheBannerAndTheCoversHaveTheirOwnLimits) {
  // The content is looked at only over the limit, where this text is no picture.
  root_.write("banner.jpg", std::string(5 << 20, 'x'));
  root_.write("cover.jpg", std::string(5 << 20, 'x'));
  draft_.banner = "banner.jpg";
  ProductDraft p = product("p1", "P");
  p.cover = "cover.jpg";
  draft_.products = {p};
  auto built = build();
  ASSERT_TRUE(built);
  EXPECT_EQ(document()["stores"][0]["banner_path"], "images/store/banner.jpg");
  ASSERT_EQ(built->notes.size(), 1u);
  EXPECT_TRUE(built->notes[0].starts_with("P: the cover picture could not be used (cover.jpg: could not read"))
      << built->notes[0];

  // One byte over its limit the banner is decoded too and fails. The cover still fails as before,
  // so index 0 relies on the banner being handled first.
  root_.write("banner.jpg", std::string(BANNER_LIMIT + 1, 'x'));
  built = build();
  ASSERT_TRUE(built);
  EXPECT_FALSE(document()["stores"][0].contains("banner_path"));
  EXPECT_TRUE(built->notes[0].starts_with("Your store banner was left out: banner.jpg: could not read"))
      << built->notes[0];
}

TEST_F(SetBuild, TheBuildWritesUnderTheSetFoldersLock) {
  fs::create_directories(set_folder_);
  // Held in an optional so that reset() can release the lock in the middle of the test.
  std::optional<SetFolderLock> held = std::move(*SetFolderLock::acquire(set_folder_));
  auto built = std::async(std::launch::async, [&] { return build(); });
  // These two checks must not return early. Locals are destroyed in reverse order, so the future
  // would go first and wait for a build that is itself waiting for the lock still held here.
  EXPECT_EQ(built.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  EXPECT_FALSE(fs::exists(set_folder_ / "import.json"));
  held.reset();
  ASSERT_EQ(built.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_TRUE(built.get());
  EXPECT_TRUE(fs::exists(set_folder_ / "import.json"));
}

}  // namespace
}  // namespace lf
