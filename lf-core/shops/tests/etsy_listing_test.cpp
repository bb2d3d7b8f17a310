/*
 * Checks how a shop read from Etsy becomes a draft of products and reviews, using real files in a
 * temporary folder. Files are scored against listings by name, size and title, each file goes to
 * at most one listing, and the outcome decides whether a product starts included and which note it
 * carries. The later tests cover the text, pictures and guesses filled in from a listing, which
 * reviews are kept or counted as skipped, and how timestamps are written.
 */
#include "lf/shops/etsy_listing.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "lf/drafts/guessing.h"
#include "lf/drafts/sold_files.h"
#include "lf/base/text.h"
#include "temp_dir.h"

namespace lf {
namespace {

// The defaults describe a listing that would start included once a file is found for it, so a test
// states just what differs.
EtsyListing listing(std::string id, std::string title, std::vector<EtsyFile> files = {},
                    std::string state = "active", std::string kind = "download") {
  EtsyListing out;
  out.listing_id = std::move(id);
  out.title = std::move(title);
  out.files = std::move(files);
  out.state = std::move(state);
  out.kind = std::move(kind);
  return out;
}

// The matching compares file sizes and not contents, so a run of one letter is enough.
std::string bytes(size_t n) { return std::string(n, 'x'); }

TEST(FileMatchScore, NameAndSizeBeforeTheTitle) {
  test::TempDir dir;
  std::string root = dir.path().string();
  std::string file = dir.write("fractions.pdf", bytes(2048)).string();
  struct Case {
    std::vector<EtsyFile> files;
    double expected;
  };
  // The title shares no word with the file, so the scores come from the Etsy files. A matching
  // name, whatever its case, gives 1.2 when the size agrees or is 0, and 1.05 when the size
  // differs. A matching size under another name gives 0.9. With several Etsy files the best one
  // counts, as the last case shows.
  const Case cases[] = {
      {{{"Fractions.PDF", 2048}}, 1.2},
      {{{"Fractions.PDF", 0}}, 1.2},
      {{{"Fractions.PDF", 3000}}, 1.05},
      {{{"Other-Name.pdf", 2048}}, 0.9},
      {{{"Other-Name.pdf", 3000}, {"fractions.pdf", 3000}}, 1.05},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(file_match_score(listing("1", "Zebra Quilt", c.files), root, file), c.expected)
        << c.files[0].name << " " << c.files[0].size;
  }
  // No Etsy files: the title alone.
  std::string titled = dir.write("volcano-vocabulary-puzzle.pdf", "v").string();
  EtsyListing by_title = listing("2", "Volcano Vocabulary Puzzle");
  // The folder is passed along with the file because the similarity is worked out from both.
  EXPECT_DOUBLE_EQ(file_match_score(by_title, root, titled), title_similarity(by_title.title, "", root, titled));
  EXPECT_GE(file_match_score(by_title, root, titled), 0.9);
}

TEST(ListingToDraft, AssignsEachFileOnceAndDecidesIncludeAndNote) {
  test::TempDir dir;
  std::string root = dir.path().string();
  dir.write("shared.pdf", bytes(10));
  dir.write("second.pdf", bytes(11));
  dir.write("units/volcano-vocabulary-puzzle.pdf", bytes(12));
  dir.write("moon-phases-wheel.pdf", bytes(13));
  dir.write("leaf-sorting-mat.pdf", bytes(14));
  dir.write("triple.zip", bytes(15));
  dir.write("notes.txt", bytes(16));  // not a file one sells

  EtsyShop shop;
  shop.shop_id = "48211937";
  shop.shop_name = "MsRiveraTeaches";
  // Listings 1 and 2 both name shared.pdf and both score 1.2 on it. Listing 1 takes it, which
  // leaves listing 2 with second.pdf at 1.05, as its size is 11 and not 999. Listings 3, 5 and 8
  // name no file and depend on their titles.
  shop.listings = {
      listing("1", "  Quilt One  ", {{"shared.pdf", 0}}),
      listing("2", "Quilt Two", {{"shared.pdf", 0}, {"second.pdf", 999}}, "draft"),
      listing("3", "Volcano Vocabulary Puzzle", {}, "active", "physical"),
      listing("4", "Moon Phases Wheel", {{"Moon-Phases-Wheel.pdf", 13}}, "inactive"),
      listing("5", "Leaf Sorting Mat", {}, "expired"),
      listing("6", "Three Files", {{"triple.zip", 15}, {"b.pdf", 1}, {"c.pdf", 2}}),
      listing("7", "Zebra Crossing", {{"Zebra-A.pdf", 99}, {"Zebra-B.pdf", 98}}),
      listing("8", "Xylophone Quest"),
  };
  EtsyDraft result = listing_to_draft(root, shop, {});
  const FolderDraft& draft = result.draft;
  EXPECT_EQ(draft.root, root);
  EXPECT_EQ(draft.store_name, "MsRiveraTeaches");
  EXPECT_EQ(draft.source, "etsy");
  EXPECT_EQ(draft.origin, "MsRiveraTeaches");
  EXPECT_EQ(draft.default_price_cents, 0);
  ASSERT_EQ(draft.products.size(), 8u);

  struct Expected {
    std::optional<std::string> sold_file;
    bool include;
    std::optional<std::string> note;
  };
  // Being inactive, expired or physical leaves a product out even though its file was found, while
  // a draft listing stays in. Several files on Etsy lead to a note but do not leave the product
  // out. With no file found the product is left out, and the note names the files Etsy listed, if
  // there were any. Paths are relative to the folder and use its own spelling, not Etsy's.
  const Expected expected[] = {
      {"shared.pdf", true, std::nullopt},
      {"second.pdf", true,
       "This listing has 2 files on Etsy. Lessonfair sells one file per product, so zip them together or choose one."},
      {"units/volcano-vocabulary-puzzle.pdf", false,
       "Etsy ships this as a physical item, so it starts left out. Lessonfair sells downloads only."},
      {"moon-phases-wheel.pdf", false, "This listing is inactive on Etsy, so it starts left out."},
      {"leaf-sorting-mat.pdf", false, "This listing is expired on Etsy, so it starts left out."},
      {"triple.zip", true,
       "This listing has 3 files on Etsy. Lessonfair sells one file per product, so zip them together or choose one."},
      {std::nullopt, false, "We couldn't find Zebra-A.pdf, Zebra-B.pdf in your folder. Choose the file you sell."},
      {std::nullopt, false, "We couldn't find the file for this listing. Choose the file you sell."},
  };
  // Products keep the order of the listings, which lets one index serve both. The size was
  // asserted above, so the indexing stays in range.
  for (size_t i = 0; i < std::size(expected); ++i) {
    const ProductDraft& product = draft.products[i];
    EXPECT_EQ(product.folder, shop.listings[i].listing_id);
    EXPECT_EQ(product.source_id, shop.listings[i].listing_id);
    EXPECT_EQ(product.sold_file, expected[i].sold_file) << i;
    EXPECT_EQ(product.include, expected[i].include) << i;
    EXPECT_EQ(product.note, expected[i].note) << i;
  }
  EXPECT_EQ(draft.products[0].title, "Quilt One");
  ASSERT_FALSE(draft.products[0].sold_choices.empty());
  EXPECT_EQ(draft.products[0].sold_choices[0].path, "shared.pdf");
  EXPECT_EQ(draft.products[0].sold_choices[0].size, 10u);
  // The time is in Unix seconds, and 1.6 billion falls in September 2020. A file written just now
  // lies above that, while a time left at zero would fail.
  EXPECT_GT(draft.products[0].sold_choices[0].modified, 1'600'000'000);
  // Both listings scored shared.pdf alike: the first in the shop took it.
  ASSERT_EQ(draft.products[1].sold_choices.size(), 2u);
  // A file taken by another listing is still offered here as a choice, in order of score: 1.2 for
  // shared.pdf, then 1.05 for second.pdf.
  EXPECT_EQ(draft.products[1].sold_choices[0].path, "shared.pdf");
  EXPECT_EQ(draft.products[1].sold_choices[1].path, "second.pdf");
}

TEST(ListingToDraft, OffersTheSixBestAndAssignsNothingBelowAHalf) {
  test::TempDir dir;
  std::string root = dir.path().string();
  // The seven files a to g have the size Etsy gives, while h.pdf differs in both name and size.
  for (char c = 'a'; c <= 'g'; ++c) dir.write(std::string(1, c) + ".pdf", bytes(100));
  dir.write("h.pdf", bytes(7));
  EtsyShop shop;
  shop.shop_id = "9";
  shop.listings = {listing("1", "Anything", {{"g.pdf", 100}})};
  EtsyDraft result = listing_to_draft(root, shop, {});
  const ProductDraft& product = result.draft.products[0];
  EXPECT_EQ(result.draft.origin, "9");  // no shop name
  std::vector<std::string> offered;
  for (const FileChoice& choice : product.sold_choices) offered.push_back(choice.path);
  // g.pdf matches by name and size and leads with 1.2. The files a to f match by size alone and
  // tie at 0.9, so they follow in path order until the limit of six cuts off f.pdf.
  EXPECT_EQ(offered, (std::vector<std::string>{"g.pdf", "a.pdf", "b.pdf", "c.pdf", "d.pdf", "e.pdf"}));
  EXPECT_EQ(product.sold_file, "g.pdf");
}

// The tokens and attributes read once per read give what scoring every
// pair afresh gives: the same files offered, in the same order.
TEST(ListingToDraft, OffersWhatScoringEachPairAfreshOffers) {
  test::TempDir dir;
  const std::string root = dir.path().string();
  const char* const words[] = {"fractions", "volcano", "reading", "task", "cards", "math", "grade", "unit"};
  std::vector<std::string> files;
  // The first two words come from i % 8 and i / 8, a pair that does not repeat below 64, so the 40
  // names are distinct. For i = 9 the file is math/volcano-volcano-cards-1.pdf. Reusing eight
  // words makes many scores tie, which puts the order of equal scores to the test.
  for (int i = 0; i < 40; ++i) {
    std::string name = std::string(words[i % 8]) + "-" + words[(i / 8) % 8] + (i % 3 == 0 ? "-cards" : "");
    files.push_back(dir.write(fill("{}/{}-{}.pdf", words[(i * 5) % 8], name, i % 4), bytes(10)).string());
  }
  EtsyShop shop;
  shop.shop_id = "9";
  // These listings carry no Etsy files, so the title alone decides the score. For i = 5 the title
  // is "math unit volcano Cards".
  for (int i = 0; i < 24; ++i) {
    shop.listings.push_back(listing(std::to_string(i), fill("{} {} {} Cards", words[i % 8], words[(i * 3) % 8],
                                                             words[(i / 3) % 8])));
  }
  std::vector<SoldFile> walked;
  // The same walk that supplies the candidates also fixes their order, and the position in it
  // settles ties below.
  collect_sold_files(root, walked, 0);
  EtsyDraft result = listing_to_draft(root, shop, {});
  size_t offered_any = 0;
  for (size_t l = 0; l < shop.listings.size(); ++l) {
    std::vector<std::pair<double, size_t>> scored;
    for (size_t c = 0; c < walked.size(); ++c) {
      double s = title_similarity(shop.listings[l].title, "", root, walked[c].path.string());
      // The score is stored negated so that a plain ascending sort puts the best first. Pairs with
      // equal scores then fall back to the lower index, meaning the file met earlier in the walk.
      if (s >= CHOICE_SCORE) scored.emplace_back(-s, c);
    }
    std::sort(scored.begin(), scored.end());
    std::vector<std::string> expected;
    for (size_t i = 0; i < scored.size() && i < MAX_CHOICES; ++i) {
      expected.push_back(walked[scored[i].second].path.lexically_relative(root).string());
    }
    std::vector<std::string> offered;
    for (const FileChoice& choice : result.draft.products[l].sold_choices) offered.push_back(choice.path);
    EXPECT_EQ(offered, expected) << shop.listings[l].title;
    offered_any += offered.empty() ? 0 : 1;
  }
  // Two empty lists would compare equal, so this makes sure that more than ten listings were
  // really offered something.
  EXPECT_GT(offered_any, 10u);
}

TEST(ListingToDraft, FillsTheProductFromTheListing) {
  test::TempDir dir;
  std::string root = dir.path().string();
  EtsyListing full = listing("1623456789", " Fractions & <More> ");
  // Windows line ends count as plain ones, a run of blank lines parts two paragraphs, and a single
  // line end inside a paragraph becomes a <br>. The blank tail must not add an empty paragraph,
  // and the & and <b> must come out escaped.
  full.description = "First line\r\nsecond & <b>\r\n\r\n\n\n  Second paragraph  \n\n   ";
  full.tags = {"task cards", "math", "3rd grade", "worksheets"};
  full.price_cents = 450;
  EtsyShop shop;
  shop.shop_id = "1";
  shop.listings = {full, listing("2", " Blank & Title "), listing("3", "No Pictures")};
  // A description of nothing but white space counts as missing, and the trimmed and escaped title
  // stands in for it.
  shop.listings[1].description = " \n\n \r\n ";
  std::vector<std::string> pictures;
  for (int i = 0; i < 7; ++i) pictures.push_back("/pictures/" + std::to_string(i) + ".jpg");
  // Pictures are looked up by listing id, so the other two listings end up with none.
  EtsyDraft result = listing_to_draft(root, shop, {{"1623456789", pictures}});
  const ProductDraft& product = result.draft.products[0];
  EXPECT_EQ(product.title, "Fractions & <More>");
  EXPECT_EQ(product.description, "<p>First line<br>second &amp; &lt;b&gt;</p><p>Second paragraph</p>");
  EXPECT_EQ(product.price_cents, 450);
  EXPECT_EQ(product.subject, "Math");
  EXPECT_EQ(product.resource_type, "Worksheets");  // the list's order, not the tags'
  // The text behind the guess is the untrimmed title, a space and the tags. The title's own
  // trailing space is why two spaces stand before "task". The description is not part of it.
  EXPECT_EQ(product.grades, guess_grades(" Fractions & <More>  task cards math 3rd grade worksheets"));
  EXPECT_EQ(product.pictures, pictures);
  EXPECT_EQ(product.cover, "/pictures/0.jpg");
  // Of the seven pictures, 0 is the cover and 1 to 5 are the previews. Picture 6 stays in the full
  // list but is not shown as a preview.
  EXPECT_EQ(product.previews, (std::vector<std::string>(pictures.begin() + 1, pictures.begin() + 6)));
  EXPECT_EQ(result.draft.products[1].description, "<p>Blank &amp; Title</p>");
  EXPECT_EQ(result.draft.products[2].cover, std::nullopt);
  EXPECT_TRUE(result.draft.products[2].previews.empty());
  EXPECT_EQ(result.draft.products[2].resource_type, std::nullopt);
  EXPECT_EQ(result.draft.products[2].subject, "");
}

TEST(ListingToDraft, KeepsTheReviewsThatCanComeAlong) {
  test::TempDir dir;
  EtsyShop shop;
  shop.shop_id = "1";
  shop.listings = {listing("10", "A")};
  // Leaves the transaction id and the creation time unset, which the second kept review relies on.
  auto review = [](std::string id, int64_t rating, std::string text) {
    EtsyReview out;
    out.listing_id = std::move(id);
    out.rating = rating;
    out.review = std::move(text);
    return out;
  };
  EtsyReview kept = review("10", 5, "Loved &amp; used it");
  kept.transaction_id = "123";
  // Zero is a real time, the start of 1970, and must not be taken for a missing one.
  kept.created = 0;
  // Ratings of 0 and 6 lie just outside the range that is kept. A text of exactly the maximum
  // length is kept and one character more is too long. The review for listing 99 has a good rating
  // and words, but its listing is not in the shop.
  shop.reviews = {kept,
                  review("10", 0, "words"),
                  review("10", 6, "words"),
                  review("10", 4, ""),
                  review("99", 5, "gone whatever it says"),
                  review("10", 3, std::string(MAX_REVIEW_CHARS, 'w')),
                  review("10", 1, std::string(MAX_REVIEW_CHARS + 1, 'w'))};
  EtsyDraft result = listing_to_draft(dir.path().string(), shop, {});
  ASSERT_EQ(result.draft.reviews.size(), 2u);
  const ReviewDraft& first = result.draft.reviews[0];
  EXPECT_EQ(first.source_id, "10");
  EXPECT_EQ(first.rating, 5);
  // Etsy's text arrives with HTML entities, and they are decoded once for the plain body.
  EXPECT_EQ(first.body, "Loved & used it");
  EXPECT_EQ(first.reviewer, "Teacher");
  EXPECT_EQ(first.reviewed_on, "1970-01-01T00:00:00Z");
  EXPECT_EQ(first.review_source_id, "etsy-123");
  EXPECT_EQ(first.title, std::nullopt);
  EXPECT_EQ(result.draft.reviews[1].review_source_id, std::nullopt);
  EXPECT_EQ(result.draft.reviews[1].reviewed_on, std::nullopt);
  // The counts are in the order of the notes: no words, listing gone, too long. The first is 3
  // because the ratings 0 and 6 are counted together with the wordless review.
  EXPECT_EQ(result.skips, (ReviewSkips{3, 1, 1}));
}

TEST(ReviewSkipNotes, OneNotePerCountWithItsNumber) {
  // A count of zero gives no note, so two notes come from three counts, in their fixed order. A
  // count of 1 takes the singular wording and 2 the plural.
  EXPECT_EQ(review_skip_notes({1, 0, 2}),
            (std::vector<std::string>{
                "1 review has stars but no words, so it stays behind. Lessonfair reviews need words.",
                "2 reviews are longer than Lessonfair allows, so they stay behind."}));
  EXPECT_EQ(review_skip_notes({0, 3, 0}),
            std::vector<std::string>{"3 reviews are for listings that are gone from your shop, so they stay behind."});
  EXPECT_TRUE(review_skip_notes({}).empty());
}

TEST(EtsyTimestampText, WritesUtcAndRefusesTheUnrepresentable) {
  EXPECT_EQ(etsy_timestamp_text(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(etsy_timestamp_text(1706000000), "2024-01-23T08:53:20Z");
  // One second before the epoch must land on the day before. Division that rounds toward zero
  // would put it on 1 January 1970 instead.
  EXPECT_EQ(etsy_timestamp_text(-1), "1969-12-31T23:59:59Z");
  EXPECT_EQ(etsy_timestamp_text(-86400 * 365), "1969-01-01T00:00:00Z");
  // The year 2000 is a leap year because it divides by 400, although other century years are not.
  EXPECT_EQ(etsy_timestamp_text(951782400), "2000-02-29T00:00:00Z");
  // This is the first second of the year 10000. ISO 8601 years beyond four digits need a sign,
  // hence the plus.
  EXPECT_EQ(etsy_timestamp_text(253402300800), "+10000-01-01T00:00:00Z");
  // The extremes of the type lie far outside the years that can be written, so they give no text
  // rather than an overflowed date.
  EXPECT_EQ(etsy_timestamp_text(std::numeric_limits<int64_t>::max()), std::nullopt);
  EXPECT_EQ(etsy_timestamp_text(std::numeric_limits<int64_t>::min()), std::nullopt);
}

}  // namespace
}  // namespace lf
