// Reading a chosen folder into a saved draft: which folders are products,
// their ids, the banner, the saved draft carried over, links and pipes, and
// the failures.
#include "lf/drafts/folder_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "folder_tree.h"
#include "lf/drafts/draft_file.h"
#include "lf/drafts/set_folders.h"

namespace lf {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

// The product folders in the order the draft holds them, so comparing with a list also checks the
// sorting.
Paths folders_of(const FolderDraft& draft) {
  Paths out;
  for (const ProductDraft& product : draft.products) out.push_back(product.folder);
  return out;
}

Paths ids_of(const FolderDraft& draft) {
  Paths out;
  for (const ProductDraft& product : draft.products) out.push_back(product.source_id);
  return out;
}

// Googletest builds a new fixture object for each test, so a test starts with its own tree and no
// saved draft. Within one test the scans share the data folder, and a later scan finds the draft
// that an earlier one saved.
class FolderScan : public ::testing::Test {
 protected:
  test::FolderTree tree;
  // Built from tree, so it has to stay declared after it: members are initialized in the order of
  // their declaration. It lies beside the chosen folder, which keeps the saved draft out of what
  // is scanned.
  fs::path data = tree.outside() / "data";

  Result<FolderView> scan(std::optional<std::string> store = std::nullopt) {
    return scan_folder_draft(tree.root_text(), store, data);
  }
  // Where a scan keeps the draft of this root. Tests load from here to see what was saved, and
  // save here to play the teacher's edits between two scans.
  fs::path set_folder() const { return folder_set_dir(data, tree.root_text()); }
};

// Ids start from the last folder name. Two products that share one take the slug of the whole path
// instead, so "Set A/Unit 1" becomes set-a-unit-1. If those are equal too, as for "Unit 1",
// "Unit-1" and "Unit_1", the first in byte order keeps unit-1 and the next get -2 and -3. Byte
// order puts capitals first: "Zebra" comes before "apple".
TEST(FolderScanCases, ProductsIdsSkippedFoldersAndBanner) {
  struct Case {
    const char* what;
    // Paths below the chosen folder. One that ends in a slash makes an empty folder instead of a
    // file.
    std::vector<const char*> files;
    Paths products;
    Paths ids;
    Paths skipped;
    // An empty brace pair in the table stands for no banner here, and for an empty list in the
    // Paths fields.
    std::optional<std::string> banner;
  };
  // clang-format off
  const Case cases[] = {
      {"the chosen folder is the product", {"worksheet.pdf", "Extras/notes.txt"}, {"."}, {"teaching"}, {}, {}},
      {"a picture folder is no product folder", {"worksheet.pdf", "images/more.pdf"}, {"."}, {"teaching"}, {}, {}},
      {"files beside product folders are not read", {"worksheet.pdf", "Unit 2/unit2.pdf"}, {"Unit 2"}, {"unit-2"}, {}, {}},
      {"a grouping folder's sub-folders",
       {"Fractions/f.pdf", "Math/Geometry/g.pdf", "Math/Algebra/a.pdf", "Math/notes.txt"},
       {"Fractions", "Math/Algebra", "Math/Geometry"}, {"fractions", "algebra", "geometry"}, {}, {}},
      {"a product's own sub-folders are not products", {"Unit/u.pdf", "Unit/Part 1/p.pdf"}, {"Unit"}, {"unit"}, {}, {}},
      {"names in byte order", {"apple/a.pdf", "Zebra/z.pdf"}, {"Zebra", "apple"}, {"zebra", "apple"}, {}, {}},
      {"only one level of grouping", {"Math/Grade 3/Fractions/f.pdf", "Other/o.pdf"}, {"Other"}, {"other"}, {"Math"}, {}},
      {"shared keys take the whole path", {"Set B/Unit 1/b.pdf", "Set A/Unit 1/a.pdf"},
       {"Set A/Unit 1", "Set B/Unit 1"}, {"set-a-unit-1", "set-b-unit-1"}, {}, {}},
      {"same whole path slug counts on", {"Unit 1/a.pdf", "Unit-1/b.pdf", "Unit_1/c.pdf"},
       {"Unit 1", "Unit-1", "Unit_1"}, {"unit-1", "unit-1-2", "unit-1-3"}, {}, {}},
      {"a key shared across levels", {"Fractions/a.pdf", "Math/Fractions/b.pdf"}, {"Fractions", "Math/Fractions"},
       {"fractions", "math-fractions"}, {}, {}},
      {"names without letters or digits", {"!!!/a.pdf", "(+)/b.pdf"}, {"!!!", "(+)"}, {"product", "product-2"}, {}, {}},
      {"skipped and ignored folders", {"Notes/readme.txt", "Pics/p.png", ".git/x.pdf", "__MACOSX/y.pdf", "Empty/"},
       {"Pics"}, {"pics"}, {"Empty", "Notes"}, {}},
      {"a picture folder at the top is read like any other", {"images/p.png", "Unit/u.pdf"}, {"Unit", "images"},
       {"unit", "images"}, {}, {}},
      {"every sub-folder of a grouping folder", {"Math/Algebra/a.pdf", "Math/images/p.png", "Math/Empty/readme.txt"},
       {"Math/Algebra", "Math/images"}, {"algebra", "images"}, {"Math/Empty"}, {}},
      {"the first banner by bytes", {"banner.png", "Header.png", "banner.txt", "Unit/u.pdf"}, {"Unit"}, {"unit"}, {},
       "Header.png"},
      {"a banner beside the chosen folder's own product", {"worksheet.pdf", "shop header.JPG"}, {"."}, {"teaching"}, {},
       "shop header.JPG"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // A new tree for each case, with its own data folder: a draft saved by one case would
    // otherwise be laid over the next.
    test::FolderTree tree;
    for (std::string_view file : c.files) {
      if (file.ends_with('/')) {
        tree.folder(file);
      } else {
        tree.file(file);
      }
    }
    auto view = scan_folder_draft(tree.root_text(), std::nullopt, tree.outside() / "data");
    // A failed scan has no draft to look at, so this ends the whole test, later cases included.
    // The EXPECT lines below let the loop go on and name the case that differs.
    ASSERT_TRUE(view) << c.what << ": " << view.error().message();
    EXPECT_EQ(folders_of(view->draft), c.products) << c.what;
    EXPECT_EQ(ids_of(view->draft), c.ids) << c.what;
    EXPECT_EQ(view->draft.skipped, c.skipped) << c.what;
    EXPECT_EQ(view->draft.banner, c.banner) << c.what;
  }
}

// A first scan has no saved draft to draw on, so this pins the starting values: blank store name,
// price 0, no origin, no reviews. The subject comes from the grouping folder: "Math/Fractions"
// gets "Math" without the teacher choosing it.
TEST_F(FolderScan, TheNewDraftAndItsAnswer) {
  tree.files({"Math/Fractions/fractions.pdf", "Math/Fractions/cover.png", "Science/Plants/plants.pdf"});
  auto view = scan();
  ASSERT_TRUE(view) << view.error().message();
  const FolderDraft& draft = view->draft;
  EXPECT_EQ(draft.root, tree.root_text());
  EXPECT_EQ(draft.store_name, "");
  EXPECT_EQ(draft.default_price_cents, 0);
  EXPECT_EQ(draft.source, "");
  EXPECT_EQ(draft.origin, std::nullopt);
  EXPECT_TRUE(draft.reviews.empty());
  ASSERT_EQ(draft.products.size(), 2u);
  EXPECT_EQ(draft.products[0].subject_folder, "Math");
  EXPECT_EQ(draft.products[0].subject, "Math");
  EXPECT_EQ(draft.products[1].subject, "Science");

  // Plants has no cover; both have their subject.
  ASSERT_EQ(view->needs.size(), 1u);
  EXPECT_EQ(view->needs[0].folder, "Science/Plants");
  EXPECT_EQ(view->needs[0].what, "cover");
  EXPECT_EQ(view->currency, std::nullopt);
  EXPECT_TRUE(view->notes.empty());
  // The scan itself wrote this file; the test never saves. Reading it back also shows that the
  // draft survives the round trip through disk unchanged.
  EXPECT_EQ(load_folder_draft(set_folder()), draft) << "the answer is the draft as saved";
}

// The order of the steps matters. The tree starts with one picture and grows, and the check that
// no data folder exists has to come before the step that puts a file in its place.
TEST_F(FolderScan, Failures) {
  tree.file("only.png");
  const std::string no_folder = "That folder could not be opened.";
  // The picture exists but is not a folder, and gets the same words as a path that does not exist.
  EXPECT_EQ(scan_folder_draft((tree.root() / "only.png").string(), {}, data).error().message(), no_folder);
  EXPECT_EQ(scan_folder_draft((tree.root() / "missing").string(), {}, data).error().message(), no_folder);
  // The data folder argument can carry an error instead of a path. With a good chosen folder, that
  // error's text is added after the fixed words.
  EXPECT_EQ(scan_folder_draft(tree.root_text(), {}, Error("no data folder is known for this user")).error().message(),
            "This computer has no folder for app data: no data folder is known for this user");
  // Both arguments are bad here, so the message tells which one is checked first.
  EXPECT_EQ(scan_folder_draft("/nowhere", {}, Error("x")).error().message(), no_folder)
      << "the folder is looked at first";

  // Only pictures in the chosen folder, or only empty sub-folders: nothing is saved.
  EXPECT_EQ(scan().error().message(), NO_PRODUCTS_FOUND);
  // The picture is still there, so the root now holds a picture and two empty folders. A
  // sub-folder with just a picture would count as a product; the chosen folder itself does not.
  tree.folder("Empty 1");
  tree.folder("Empty 2");
  EXPECT_EQ(scan().error().message(), NO_PRODUCTS_FOUND);
  // Covers the failed scans above together: none of them may leave a data folder behind.
  EXPECT_FALSE(fs::exists(data));

  // A data folder that cannot be made answers the system's text.
  tree.file("Unit/u.pdf");
  // A plain file now stands where the data folder should be, so making folders below it fails with
  // ENOTDIR, number 20. The product added just before is needed: without it the scan would stop at
  // NO_PRODUCTS_FOUND and never try to save.
  tree.file("../data");
  auto blocked = scan();
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().message(), "Not a directory (os error 20)");
}

// Each scan builds on the draft the one before it saved, so these lines cannot be reordered. The
// last scan without an argument still answers "Maple Room", which shows the name was saved and not
// just returned.
TEST_F(FolderScan, StoreArgumentOnlyWhenTheDraftHasNoStoreName) {
  tree.file("Unit/u.pdf");
  EXPECT_EQ(scan()->draft.store_name, "");
  EXPECT_EQ(scan("Maple Room")->draft.store_name, "Maple Room") << "a blank saved name is replaced";
  EXPECT_EQ(scan("Other Shop")->draft.store_name, "Maple Room") << "a saved name stays";
  EXPECT_EQ(scan()->draft.store_name, "Maple Room");

  FolderDraft saved = *load_folder_draft(set_folder());
  // Spaces and tabs alone count as no name, so the next argument may replace them.
  saved.store_name = " \t ";
  ASSERT_TRUE(save_folder_draft(set_folder(), saved));
  EXPECT_EQ(scan(" Pine ")->draft.store_name, " Pine ") << "the argument is taken as it is";
}

// Products are sorted by folder, so index 1 is Unit both times: after "Old" in the first scan and
// after "New" in the second.
TEST_F(FolderScan, RescanKeepsTheTeachersChoices) {
  tree.files({"Unit/u.pdf", "Unit/cover.png", "Unit/other.pdf", "Old/o.pdf"});
  FolderDraft edited = scan()->draft;
  edited.default_price_cents = 450;
  edited.products[1].title = "My Unit";
  // The picture stays on disk. The second scan must keep the cleared choice and not pick cover.png
  // again.
  edited.products[1].cover.reset();
  edited.products[1].sold_file = "Unit/other.pdf";
  ASSERT_TRUE(save_folder_draft(set_folder(), edited));

  // Removes one product folder and adds another, plus a folder with nothing to sell, so the second
  // scan has to drop, add and skip while it keeps Unit's edits.
  fs::remove_all(tree.root() / "Old");
  tree.files({"New/n.pdf", "Empty/readme.txt"});
  auto view = scan();
  ASSERT_TRUE(view);
  const FolderDraft& draft = view->draft;
  EXPECT_EQ(folders_of(draft), (Paths{"New", "Unit"}));
  EXPECT_EQ(draft.skipped, (Paths{"Empty"}));
  EXPECT_EQ(draft.default_price_cents, 450);
  EXPECT_EQ(draft.products[1].title, "My Unit");
  EXPECT_EQ(draft.products[1].cover, std::nullopt);
  EXPECT_EQ(draft.products[1].sold_file, "Unit/other.pdf");
  // Two products with two needs each: New has no picture, Unit's cover was cleared, and neither
  // sits in a folder that names a subject.
  EXPECT_EQ(view->needs.size(), 4u) << "both lack a cover and a subject";
}

// An id stays with its saved product even when the folder name changes. The new "Fractions Unit"
// would get fractions-unit by its name, but the renamed product holds that id, so the new one
// counts on to fractions-unit-2.
TEST_F(FolderScan, ANewProductNeverTakesAnIdASavedProductKeeps) {
  tree.files({"Fractions Unit/f.pdf"});
  FolderDraft first = scan()->draft;
  ASSERT_EQ(ids_of(first), (Paths{"fractions-unit"}));
  // The teacher renames the folder and starts a new one of the old name.
  first.products[0].folder = "Fractions";
  ASSERT_TRUE(save_folder_draft(set_folder(), first));
  // The folder on disk moves together with the saved entry. Saved products are matched by folder,
  // so without this the entry would find no match and its id would be lost.
  fs::rename(tree.root() / "Fractions Unit", tree.root() / "Fractions");
  tree.files({"Fractions Unit/new.pdf", "Decimals/d.pdf"});

  auto view = scan();
  ASSERT_TRUE(view);
  EXPECT_EQ(folders_of(view->draft), (Paths{"Decimals", "Fractions", "Fractions Unit"}));
  EXPECT_EQ(ids_of(view->draft), (Paths{"decimals", "fractions-unit", "fractions-unit-2"}));
}

// The links lead to the parent, to each other, to the chosen folder itself and to a product
// already there. "Top" and "Zz again" give no products of their own, and a scan that followed
// links without end would never return.
TEST_F(FolderScan, LinksUpAndInALoopAreReadOnce) {
  tree.files({"Unit/u.pdf", "Loop A/a.pdf", "Loop B/b.pdf", "Math/Fractions/f.pdf"});
  tree.link("Unit/up", "..");
  tree.link("Loop A/to B", "../Loop B");
  tree.link("Loop B/to A", "../Loop A");
  tree.link("Math/Fractions/math", "..");
  tree.link("Top", ".");
  tree.link("Zz again", "Unit");
  auto view = scan();
  ASSERT_TRUE(view);
  EXPECT_EQ(folders_of(view->draft), (Paths{"Loop A", "Loop B", "Math/Fractions", "Unit"}));
  auto choices = [&](size_t i) {
    Paths out;
    for (const FileChoice& choice : view->draft.products[i].sold_choices) out.push_back(choice.path);
    return out;
  };
  // The link to Loop B is followed, so b.pdf is offered under the link's path. Loop B's link back
  // to Loop A is not followed again, so a.pdf does not return under a longer path.
  EXPECT_EQ(choices(0), (Paths{"Loop A/a.pdf", "Loop A/to B/b.pdf"}));
  EXPECT_EQ(choices(2), (Paths{"Math/Fractions/f.pdf"}));
  // Unit's link leads up to the chosen folder, yet no file of another product shows up among its
  // choices.
  EXPECT_EQ(choices(3), (Paths{"Unit/u.pdf"}));
}

// Opening a pipe for reading waits until something writes to it, so a scan that opened one of
// these would hang instead of failing. The names are picked to be tempting as cover, description
// and file to sell.
TEST_F(FolderScan, PipesNamedLikeFilesAreLeftOut) {
  tree.file("Unit/u.pdf");
  tree.fifo("Unit/cover.png");
  tree.fifo("Unit/about.txt");
  tree.fifo("Unit/unit.pdf");
  auto view = scan();
  ASSERT_TRUE(view);
  const ProductDraft& unit = view->draft.products.at(0);
  EXPECT_EQ(unit.sold_file, "Unit/u.pdf");
  EXPECT_EQ(unit.cover, std::nullopt);
  // With about.txt left out there is no text to use, and the description falls back to the
  // product's name in a paragraph.
  EXPECT_EQ(unit.description, "<p>Unit</p>");
}

}  // namespace
}  // namespace lf
