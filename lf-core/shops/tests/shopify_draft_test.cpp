// Shopify products into a draft, matched against small folders of files.
#include "lf/shops/shopify_draft.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "lf/drafts/guessing.h"
#include "temp_dir.h"

namespace lf {
namespace {

namespace fs = std::filesystem;

// Builds a product that earns no note by itself: active, priced, neither a gift card nor shipped.
// Tests then change just the field they are about.
ShopifyProduct product(std::string id, std::string title, std::string handle = {}) {
  ShopifyProduct out;
  out.id = std::move(id);
  out.title = std::move(title);
  out.handle = std::move(handle);
  out.status = "ACTIVE";
  out.price = "4.50";
  return out;
}

const std::map<std::string, std::vector<std::string>> NO_PICTURES;

// Runs the conversion over the test folder with fixed shop details, so tests differ only in files,
// products and pictures.
FolderDraft draft_of(const test::TempDir& dir, const std::vector<ShopifyProduct>& products,
                     const std::map<std::string, std::vector<std::string>>& pictures = NO_PICTURES) {
  return product_to_draft(dir.path().string(), "ms-rivera.myshopify.com", "Ms. Rivera Teaches", products, pictures);
}

// Keeps the order of the choices, since their ranking is part of what is tested.
std::vector<std::string> choice_paths(const ProductDraft& product) {
  std::vector<std::string> paths;
  for (const FileChoice& choice : product.sold_choices) paths.push_back(choice.path);
  return paths;
}

// Follows one complete product through the conversion. Text fields are trimmed, the price text
// becomes cents, the grade is read from the title, and the sold file is given relative to the
// root, with its subfolder.
TEST(ShopifyDraft, TheDraftAndEachProductsFields) {
  test::TempDir dir;
  dir.write("math/fractions-task-cards.pdf", std::string(2048, 'x'));
  ShopifyProduct cards = product("8012345678901", "  Fractions Task Cards – 3rd Grade ", "fractions-task-cards");
  cards.description_html = "  <p>32 cards.</p>\n";
  cards.product_type = " Math ";
  cards.tags = {"task cards", "fractions"};
  FolderDraft draft = draft_of(dir, {cards});

  EXPECT_EQ(draft.root, dir.path().string());
  EXPECT_EQ(draft.store_name, "Ms. Rivera Teaches");
  EXPECT_EQ(draft.banner, std::nullopt);
  EXPECT_EQ(draft.default_price_cents, 0);
  EXPECT_TRUE(draft.skipped.empty());
  EXPECT_EQ(draft.source, "shopify");
  EXPECT_EQ(draft.origin, "ms-rivera.myshopify.com");
  EXPECT_TRUE(draft.reviews.empty());
  ASSERT_EQ(draft.products.size(), 1u);

  const ProductDraft& p = draft.products[0];
  EXPECT_EQ(p.folder, "fractions-task-cards");
  EXPECT_EQ(p.source_id, "8012345678901");
  EXPECT_TRUE(p.include);
  EXPECT_EQ(p.title, "Fractions Task Cards – 3rd Grade");
  EXPECT_EQ(p.description, "<p>32 cards.</p>");
  EXPECT_EQ(p.price_cents, 450);
  EXPECT_EQ(p.subject, "Math");
  EXPECT_EQ(p.subject_folder, "Math");
  EXPECT_EQ(p.grades, (std::vector<std::string>{"3"}));
  EXPECT_EQ(p.resource_type, "Task Cards");
  EXPECT_EQ(p.sold_file, "math/fractions-task-cards.pdf");
  ASSERT_EQ(p.sold_choices.size(), 1u);
  EXPECT_EQ(p.sold_choices[0].size, 2048u);
  // The exact time depends on when the test runs, so it is only required to be set.
  EXPECT_GT(p.sold_choices[0].modified, 0);
  EXPECT_EQ(p.preview_pdf, std::nullopt);
  EXPECT_EQ(p.preview_video, std::nullopt);
  EXPECT_EQ(p.note, std::nullopt);
}

// Each product qualifies for its expected note and, where possible, for later ones too, which
// fixes the order: gift card, shipped, archived, no file. The gift card meets three conditions at
// once. Files exist for the first three, so a missing file cannot be their reason.
TEST(ShopifyDraft, TheFirstNoteThatAppliesAndIncludeOnlyWithoutOne) {
  test::TempDir dir;
  for (const char* name : {"gift.pdf", "poster.pdf", "old-unit.pdf"}) dir.write(name, "x");
  ShopifyProduct gift = product("1", "Gift", "gift");
  gift.is_gift_card = true;
  gift.requires_shipping = true;
  gift.status = "ARCHIVED";
  ShopifyProduct poster = product("2", "Poster", "poster");
  poster.requires_shipping = true;
  // Lower case on purpose, though the shipping note hides it here.
  poster.status = "archived";
  ShopifyProduct old_unit = product("3", "Old Unit", "old-unit");
  old_unit.status = "ARCHIVED";
  ShopifyProduct missing = product("4", "Zebra Quilt Pattern", "zebra-quilt");
  // A DRAFT status has no note of its own. This product shares its handle with the gift card, so
  // it ends up without a file.
  ShopifyProduct draft_status = product("5", "Draft Thing", "gift");
  draft_status.status = "DRAFT";
  FolderDraft draft = draft_of(dir, {gift, poster, old_unit, missing, draft_status});

  const std::optional<std::string> notes[] = {
      std::string(GIFT_CARD_NOTE), std::string(SHIPPED_NOTE), std::string(ARCHIVED_NOTE), std::string(NO_FILE_NOTE),
      std::string(NO_FILE_NOTE)};
  // The notes are matched by position, which relies on the draft keeping the order of the products
  // passed in.
  for (size_t i = 0; i < draft.products.size(); ++i) {
    EXPECT_EQ(draft.products[i].note, notes[i]) << i;
    EXPECT_FALSE(draft.products[i].include) << i;
  }
  EXPECT_EQ(draft.products[2].sold_file, "old-unit.pdf") << "an archived product keeps its file";
  EXPECT_EQ(draft.products[0].sold_file, "gift.pdf");
  EXPECT_EQ(draft.products[4].sold_file, std::nullopt) << "the gift card took gift.pdf first";
  // A file given to one product is still offered as a choice to the others, so a seller can pick
  // it by hand.
  EXPECT_EQ(choice_paths(draft.products[4]), (std::vector<std::string>{"gift.pdf"}));
}

// Pairs of product and file are settled from the best score down, and equal scores go to the
// earlier product, so of two identical titles only the first gets the file.
TEST(ShopifyDraft, EachFileGoesToOneProductBestPairsFirst) {
  test::TempDir dir;
  dir.write("fractions-task-cards.pdf", "x");
  dir.write("alpha-beta.pdf", "x");
  ShopifyProduct first = product("1", "Fractions Task Cards");
  ShopifyProduct second = product("2", "Fractions Task Cards");
  // The file shares two of this title's five words, which gives 0.4: enough to be offered, too
  // little to be assigned.
  ShopifyProduct weak = product("3", "Alpha Beta Gamma Delta Epsilon");
  // The handle names the file exactly, so it wins over the first product.
  ShopifyProduct by_handle = product("4", "Something Else", "fractions-task-cards");
  FolderDraft draft = draft_of(dir, {first, second, weak});
  EXPECT_EQ(draft.products[0].sold_file, "fractions-task-cards.pdf");
  EXPECT_EQ(draft.products[1].sold_file, std::nullopt);
  EXPECT_EQ(draft.products[1].note, std::string(NO_FILE_NOTE));
  EXPECT_EQ(choice_paths(draft.products[1]), (std::vector<std::string>{"fractions-task-cards.pdf"}));
  EXPECT_EQ(draft.products[2].sold_file, std::nullopt) << "0.4 is a choice, not a match";
  EXPECT_EQ(choice_paths(draft.products[2]), (std::vector<std::string>{"alpha-beta.pdf"}));

  // The Bundle title comes first but has a word the file lacks. The later product's exact handle
  // scores higher, so the score decides before the order does.
  FolderDraft handled = draft_of(dir, {product("5", "Fractions Task Cards Bundle"), by_handle});
  EXPECT_EQ(handled.products[0].sold_file, std::nullopt);
  EXPECT_EQ(handled.products[1].sold_file, "fractions-task-cards.pdf");
}

// Eight files share a word with the title. The one sharing two words leads, the numbered ones tie
// and follow in name order, and numbers 6 and 7 fall past the limit of six.
TEST(ShopifyDraft, AtMostSixChoicesBestFirst) {
  test::TempDir dir;
  for (int i = 1; i <= 7; ++i) dir.write("ocean-" + std::to_string(i) + ".pdf", "x");
  dir.write("ocean-animals.pdf", "x");
  dir.write("unrelated.docx", "x");
  FolderDraft draft = draft_of(dir, {product("1", "Ocean Animals Unit")});
  EXPECT_EQ(choice_paths(draft.products[0]),
            (std::vector<std::string>{"ocean-animals.pdf", "ocean-1.pdf", "ocean-2.pdf", "ocean-3.pdf", "ocean-4.pdf",
                                      "ocean-5.pdf"}));
  EXPECT_EQ(draft.products[0].sold_file, "ocean-animals.pdf");
}

// Compares the choices offered with title_similarity called directly, for each pairing of file
// name and handle. The names vary in case, separators, folders, accents and double extensions.
// There are exactly six of them, so the limit of six choices cannot hide a file that qualifies; a
// seventh name could.
TEST(ShopifyDraft, TheScoreIsTitleSimilarityWithTheHandle) {
  test::TempDir dir;
  const char* names[] = {"Fractions Task Cards.pdf", "fractions_task_cards.PDF", "units/fractions/cards.zip",
                         "Éclair-Recipes.pdf", "fractions-task-cards-v2.pptx", "notes.tar.zip"};
  for (const char* name : names) dir.write(name, "x");
  std::string root = dir.path().string();
  for (const char* name : names) {
    std::string file = (dir.path() / name).string();
    for (const char* handle : {"", "fractions-task-cards", "eclair-recipes", "notes-tar"}) {
      ShopifyProduct p = product("1", "Fractions Task Cards", handle);
      double expected = title_similarity(p.title, handle, root, file);
      FolderDraft draft = product_to_draft(root, "s", "", {p}, NO_PICTURES);
      // The test reads no score from a choice, so being listed is the evidence: best takes the
      // expected score if the file is found and stays at -1 otherwise.
      double best = -1;
      for (const FileChoice& choice : draft.products[0].sold_choices) {
        if ((dir.path() / choice.path).string() == file) best = expected;
      }
      // The threshold is inclusive: a score of exactly 0.25 is still offered.
      if (expected >= 0.25) EXPECT_EQ(best, expected) << name << " " << handle;
      else EXPECT_EQ(best, -1) << name << " " << handle;
    }
  }
}

// Three products cover the fallbacks: the first lacks a handle, description and price, the second
// sets its product type against its tags, and the third has a product type that names neither a
// subject nor a resource type.
TEST(ShopifyDraft, FolderDescriptionPriceTypeAndPictures) {
  test::TempDir dir;
  ShopifyProduct no_handle = product("8012", " Cats & Dogs ");
  no_handle.price.reset();
  no_handle.product_type = "worksheets ";
  ShopifyProduct tagged = product("8013", "Tagged", "tagged");
  tagged.product_type = "Reading";
  tagged.tags = {"3rd Grade", "TASK CARDS", "science", "Worksheet"};
  tagged.price = "free";
  ShopifyProduct plain = product("8014", "Plain", "plain");
  plain.tags = {"grade 2", "science"};
  plain.product_type = "Unit";

  std::vector<std::string> seven;
  for (int i = 0; i < 7; ++i) seven.push_back((dir.path() / "pics" / (std::to_string(i) + ".jpg")).string());
  // Pictures are looked up by product id. The second product has no entry, so it gets no cover.
  std::map<std::string, std::vector<std::string>> pictures = {{"8012", seven}, {"8014", {"/elsewhere/p.jpg"}}};
  FolderDraft draft = draft_of(dir, {no_handle, tagged, plain}, pictures);

  const ProductDraft& a = draft.products[0];
  // Without a handle the id names the folder, and without a description the trimmed title is
  // escaped and wrapped in a paragraph.
  EXPECT_EQ(a.folder, "8012");
  EXPECT_EQ(a.description, "<p>Cats &amp; Dogs</p>");
  EXPECT_EQ(a.price_cents, std::nullopt);
  EXPECT_EQ(a.resource_type, "Worksheets");
  // The folder keeps the seller's own spelling, only trimmed, while the resource type above uses
  // the standard name.
  EXPECT_EQ(a.subject_folder, "worksheets");
  EXPECT_EQ(a.subject, "");
  EXPECT_EQ(draft_of(dir, {product("9", "Plain")}).products[0].subject_folder, std::nullopt);
  EXPECT_EQ(a.cover, "pics/0.jpg");
  // The first picture is the cover and the next five are previews. The seventh appears only in the
  // full list, so nothing is lost.
  EXPECT_EQ(a.previews, (std::vector<std::string>{"pics/1.jpg", "pics/2.jpg", "pics/3.jpg", "pics/4.jpg", "pics/5.jpg"}));
  EXPECT_EQ(a.pictures.size(), 7u);
  EXPECT_EQ(a.pictures[6], "pics/6.jpg");

  const ProductDraft& b = draft.products[1];
  EXPECT_EQ(b.resource_type, "Task Cards") << "a tag in capitals, the product type naming none";
  EXPECT_EQ(b.subject, "Reading & Literacy") << "the product type before the tags";
  // The text "free" is not readable as a price, so the price stays empty instead of becoming zero.
  EXPECT_EQ(b.price_cents, std::nullopt);
  EXPECT_EQ(b.grades, (std::vector<std::string>{"3"}));
  EXPECT_EQ(b.cover, std::nullopt);

  const ProductDraft& c = draft.products[2];
  EXPECT_EQ(c.resource_type, std::nullopt);
  EXPECT_EQ(c.subject_folder, "Unit");
  EXPECT_EQ(c.subject, "Science") << "from the tags when the product type names none";
  EXPECT_EQ(c.grades, (std::vector<std::string>{"2"}));
  // A picture outside the root keeps its absolute path, while those under the root are stored
  // relative to it.
  EXPECT_EQ(c.pictures, (std::vector<std::string>{"/elsewhere/p.jpg"}));
  // Previews begin with the second picture, so a single one leaves none.
  EXPECT_TRUE(c.previews.empty());
}

}  // namespace
}  // namespace lf
