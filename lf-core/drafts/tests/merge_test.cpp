// The saved draft laid over a fresh read, and what included products still
// need.
#include "lf/drafts/merge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "folder_tree.h"
#include "lf/drafts/needs.h"

namespace lf {
namespace {

using Paths = std::vector<std::string>;

// A product as a fresh read would give it. Its values differ from those of the saved product in
// SetUp, so a merged field tells which side it came from.
ProductDraft fresh_product(std::string folder) {
  ProductDraft p;
  p.folder = folder;
  p.source_id = "fresh-id";
  p.include = true;
  p.title = "Fresh " + folder;
  p.description = "<p>Fresh</p>";
  p.subject = "Math";
  p.subject_folder = "Math";
  p.grades = {"3"};
  p.resource_type = "Worksheets";
  p.cover = folder + "/fresh cover.png";
  p.previews = {folder + "/p1.png", folder + "/p2.png", folder + "/p3.png"};
  p.pictures = {folder + "/fresh cover.png", folder + "/p1.png"};
  p.sold_file = folder + "/fresh.pdf";
  p.sold_choices = {{folder + "/fresh.pdf", 5, 100}};
  p.preview_pdf = folder + "/sample.pdf";
  p.preview_video = folder + "/fresh.mp4";
  p.note = "fresh note";
  return p;
}

ReviewDraft review(std::string body) {
  ReviewDraft r;
  r.source_id = "a";
  r.rating = 5;
  r.body = std::move(body);
  return r;
}

// Two drafts that overlap in one product: Unit is on both sides, New just in the fresh read,
// Dropped just in the saved draft.
class Merge : public ::testing::Test {
 protected:
  test::FolderTree tree;
  FolderDraft fresh;
  FolderDraft saved;

  void SetUp() override {
    // These are the files the saved draft names. They have to exist, because a saved path that
    // names no file loses to the fresh one. The fresh paths have no files behind them, which shows
    // they are taken without a check.
    tree.files({"banner.png", "Unit/saved cover.png", "Unit/s1.png", "Unit/s2.png", "Unit/saved.pdf",
                "Unit/saved sample.pdf", "Unit/saved.mp4"});
    fresh.root = tree.root_text();
    fresh.store_name = "Fresh Store";
    fresh.banner = "fresh banner.png";
    fresh.default_price_cents = 0;
    fresh.products = {fresh_product("Unit"), fresh_product("New")};
    fresh.skipped = {"Empty"};

    // Differs from the tree on purpose: saved paths must be looked up under the fresh root, where
    // the files are.
    saved.root = "/elsewhere";
    saved.store_name = "";
    saved.banner = "banner.png";
    saved.default_price_cents = 350;
    saved.skipped = {"Gone"};
    saved.reviews = {review("one"), review("two"), review("three")};
    ProductDraft unit;
    unit.folder = "Unit";
    unit.source_id = "saved-id";
    // From here on several values are false, empty or none. They are choices too, and the merge
    // must not take them for missing ones.
    unit.include = false;
    unit.title = "Saved";
    unit.description = "<p>Saved</p>";
    unit.price_cents = 799;
    unit.subject = "";
    unit.grades = {};
    unit.resource_type = std::nullopt;
    unit.cover = "Unit/saved cover.png";
    unit.previews = {"Unit/s1.png", "Unit/s2.png"};
    unit.pictures = {"saved pictures are not kept"};
    unit.sold_file = "Unit/saved.pdf";
    unit.preview_pdf = "Unit/saved sample.pdf";
    unit.preview_video = "Unit/saved.mp4";
    unit.note = "saved note";
    ProductDraft dropped;
    dropped.folder = "Dropped";
    saved.products = {unit, dropped};
  }
};

TEST_F(Merge, NoSavedDraftChangesNothing) { EXPECT_EQ(merge_saved_draft(fresh, std::nullopt), fresh); }

TEST_F(Merge, TheSavedChoicesWinFieldByField) {
  const FolderDraft merged = merge_saved_draft(fresh, saved);
  EXPECT_EQ(merged.root, fresh.root);
  EXPECT_EQ(merged.store_name, "") << "an empty saved store name wins too";
  EXPECT_EQ(merged.banner, "banner.png");
  EXPECT_EQ(merged.default_price_cents, 350);
  EXPECT_EQ(merged.skipped, fresh.skipped);
  EXPECT_EQ(merged.reviews.size(), 3u) << "the fresh read has none";

  ASSERT_EQ(merged.products.size(), 2u) << "saved products the read did not find are dropped";
  const ProductDraft& unit = merged.products[0];
  // Starts from the saved product and then puts back the four fields that always come from the
  // read: the subject folder, the pictures, the files on offer and the note. Comparing whole
  // products catches a field that the merge forgets.
  ProductDraft expected = saved.products[0];
  expected.subject_folder = "Math";
  expected.pictures = fresh.products[0].pictures;
  expected.sold_choices = fresh.products[0].sold_choices;
  expected.note = "fresh note";
  EXPECT_EQ(unit, expected);
  EXPECT_EQ(merged.products[1], fresh.products[1]) << "a product without a saved match stays as read";
}

// A saved path that no longer names a file gives way to the fresh one, while a choice saved as
// none stays none. The two cases must not be mixed up, or a cleared file would come back with the
// next scan.
TEST_F(Merge, SavedPathsOnlyWhileTheyNameFiles) {
  ProductDraft& unit = saved.products[0];
  unit.cover = "Unit/deleted.png";
  unit.previews = {"Unit/s1.png", "Unit/deleted.png"};
  unit.sold_file = "Unit";  // a folder
  unit.preview_pdf = std::nullopt;
  // The path leads out of the chosen folder and is still kept, because the test is whether a file
  // is there, not where it lies.
  unit.preview_video = "../outside.mp4";
  saved.banner = "gone.png";
  tree.file("../outside.mp4");
  const FolderDraft merged = merge_saved_draft(fresh, saved);
  const ProductDraft& out = merged.products[0];
  EXPECT_EQ(merged.banner, "fresh banner.png");
  EXPECT_EQ(out.cover, fresh.products[0].cover);
  EXPECT_EQ(out.previews, fresh.products[0].previews) << "the fresh list whole, not the saved one without a gap";
  EXPECT_EQ(out.sold_file, fresh.products[0].sold_file);
  EXPECT_EQ(out.preview_pdf, std::nullopt) << "a cleared choice stays cleared";
  EXPECT_EQ(out.preview_video, "../outside.mp4");

  // unit refers to the product inside saved, so these edits reach the second merge. The first
  // merge left saved as it was.
  unit.previews.clear();
  unit.cover = std::nullopt;
  saved.banner = std::nullopt;
  const FolderDraft cleared = merge_saved_draft(fresh, saved);
  EXPECT_TRUE(cleared.products[0].previews.empty());
  EXPECT_EQ(cleared.products[0].cover, std::nullopt);
  EXPECT_EQ(cleared.banner, "fresh banner.png") << "a saved none keeps the banner the read found";
}

// Two saved entries name "Unit", and the one further down the list is used. "new" does not match
// "New", so that fresh product keeps its own title.
TEST_F(Merge, ProductsMatchByTheExactFolderAndTheLaterSavedOneWins) {
  ProductDraft later = saved.products[0];
  later.title = "Later";
  ProductDraft other_case = saved.products[0];
  other_case.folder = "new";
  other_case.title = "Other case";
  // The new list copies the old entry before the assignment replaces the vector, so reading
  // saved.products on the right is fine.
  saved.products = {saved.products[0], later, other_case};
  const FolderDraft merged = merge_saved_draft(fresh, saved);
  EXPECT_EQ(merged.products[0].title, "Later");
  EXPECT_EQ(merged.products[1].title, "Fresh New");
}

// Replaced, not added to: two fresh reviews against three saved ones leave two, not five.
TEST_F(Merge, FreshReviewsReplaceTheSavedOnes) {
  fresh.reviews = {review("new one"), review("new two")};
  EXPECT_EQ(merge_saved_draft(fresh, saved).reviews, fresh.reviews);
}

// The third argument takes the place of the look at the disk. Answering false makes all the saved
// files count as gone, though SetUp made them, so the fresh values come back.
TEST_F(Merge, TheGivenTestAnswersForSavedPaths) {
  std::vector<std::string> asked;
  const FolderDraft merged = merge_saved_draft(fresh, saved, [&](const std::string& path) {
    // The callback gets the path already joined to the root. Taking the root off again is done on
    // the text alone and leaves short names to compare.
    asked.push_back(std::filesystem::path(path).lexically_relative(tree.root()).string());
    return false;
  });
  EXPECT_EQ(merged.banner, fresh.banner);
  EXPECT_EQ(merged.products[0].cover, fresh.products[0].cover);
  // In this order; the previews stop at the first one missing.
  EXPECT_EQ(asked, (Paths{"banner.png", "Unit/saved cover.png", "Unit/s1.png", "Unit/saved.pdf",
                          "Unit/saved sample.pdf", "Unit/saved.mp4"}));
}

// Needs follow the order of the products, and within one product the order title, file, cover,
// subject. The product left out lacks everything as well, yet adds nothing.
TEST(Needs, InOrderForIncludedProductsOnly) {
  ProductDraft left_out;
  left_out.include = false;
  ProductDraft empty;
  empty.folder = "Empty";
  empty.include = true;
  // Spaces and a tab count as no title, and "math" is not accepted for "Math": a subject has to
  // match exactly, as "Math " with its trailing space shows further down.
  empty.title = "  \t";
  empty.subject = "math";
  ProductDraft unknown = fresh_product("Unit");
  unknown.subject = "Unknown";
  ProductDraft spaced = fresh_product("Spaced");
  spaced.subject = "Math ";
  ProductDraft complete = fresh_product("Done");

  const std::vector<Need> needs = draft_needs({left_out, empty, unknown, spaced, complete});
  std::vector<Need> expected;
  push_need(expected, empty, "title", "Type a name for this product.");
  push_need(expected, empty, "file", "Choose the file you sell for this product.");
  push_need(expected, empty, "cover", "Choose a cover picture.");
  push_need(expected, empty, "subject", "Choose a subject.");
  push_need(expected, unknown, "subject", "Choose a subject.");
  push_need(expected, spaced, "subject", "Choose a subject.");
  EXPECT_EQ(needs, expected);
  // expected was filled by the same push_need, so the comparison above cannot show what that
  // function copies from the product. This line and the next check it directly.
  EXPECT_EQ(needs[0].title, "  \t") << "the title as the draft holds it";
  EXPECT_EQ(needs[0].folder, "Empty");

  // folder_view works out the needs from the draft itself, so the one product has the same four as
  // before.
  FolderDraft draft;
  draft.products = {empty};
  const FolderView view = folder_view(draft);
  EXPECT_EQ(view.draft, draft);
  EXPECT_EQ(view.needs.size(), 4u);
  EXPECT_EQ(view.currency, std::nullopt);
  EXPECT_TRUE(view.notes.empty());
}

}  // namespace
}  // namespace lf
