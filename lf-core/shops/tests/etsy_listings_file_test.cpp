/*
 * Checks the reading of the CSV file of listings that a seller downloads from Etsy, and the shop
 * built from it. Most tests hand the CSV over as text, and a last few lines go through a file on
 * disk. Between them they pin down how columns are found, how rows without an id get one, and
 * which message a file that cannot be used produces.
 */
#include "lf/shops/etsy_listings_file.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace lf {
namespace {

// Google Test evaluates the streamed message on failure alone, so asking for the error is fine
// here. A failed read yields an empty list, and the caller's own size or id check then fails as
// well instead of reading a missing value.
std::vector<EtsyListing> read(std::string_view text) {
  Result<std::vector<EtsyListing>> listings = etsy_listings_from_csv(text);
  EXPECT_TRUE(listings) << listings.error().message();
  return listings ? *listings : std::vector<EtsyListing>{};
}

std::vector<std::string> ids(const std::vector<EtsyListing>& listings) {
  std::vector<std::string> out;
  for (const EtsyListing& listing : listings) out.push_back(listing.listing_id);
  return out;
}

TEST(EtsyListingsFile, ReadsARealLookingDownload) {
  // The image columns stand in the order 2, 10, 1, so neither file order nor text order gives the
  // expected result. The first row spans several lines through its quoted description, and the
  // last row stops after five cells.
  const std::string text =
      "\xEF\xBB\xBF" "TITLE,DESCRIPTION,PRICE,CURRENCY_CODE,QUANTITY,TAGS,MATERIALS,IMAGE2,IMAGE10,IMAGE1,SKU\n"
      "Fractions Task Cards,\"32 task cards, \"\"ready\"\" to print.\n\nAnswer key included.\",\"1,299.00\",,999,"
      "\"fractions,task_cards, , 3rd_grade ,,\",,https://i.etsystatic.com/2.jpg,https://i.etsystatic.com/10.jpg,"
      "https://i.etsystatic.com/1.jpg,FR-1\n"
      "  Place Value Mats  ,,12.5,EUR,1,math,,http://i.etsystatic.com/2.jpg,i.etsystatic.com/10.jpg,,\n"
      ",No title here,3.00,USD,1,,,,,,FR-9\n"
      "Free Sampler,,free,USD,1\n";
  std::vector<EtsyListing> listings = read(text);
  ASSERT_EQ(listings.size(), 3u);
  const EtsyListing& first = listings[0];
  EXPECT_EQ(first.listing_id, "FR-1");
  EXPECT_EQ(first.title, "Fractions Task Cards");
  EXPECT_EQ(first.description, "32 task cards, \"ready\" to print.\n\nAnswer key included.");
  // The comma in "1,299.00" parts the thousands and is dropped, which leaves 1299.00, or 129900
  // cents.
  EXPECT_EQ(first.price_cents, 129900);
  EXPECT_EQ(first.currency, "");
  EXPECT_EQ(first.state, "active");
  EXPECT_EQ(first.kind, "download");
  // Underscores become spaces, and tags that are blank after trimming are dropped.
  EXPECT_EQ(first.tags, (std::vector<std::string>{"fractions", "task cards", "3rd grade"}));
  EXPECT_EQ(first.images, (std::vector<std::string>{"https://i.etsystatic.com/1.jpg", "https://i.etsystatic.com/2.jpg",
                                                    "https://i.etsystatic.com/10.jpg"}));
  EXPECT_TRUE(first.files.empty());
  EXPECT_EQ(first.url, std::nullopt);

  EXPECT_EQ(listings[1].listing_id, "row-2");
  EXPECT_EQ(listings[1].title, "Place Value Mats");
  EXPECT_EQ(listings[1].price_cents, 1250);
  EXPECT_EQ(listings[1].currency, "EUR");
  // One address starts with http and the other has no scheme. Neither is kept, since an image
  // needs https.
  EXPECT_TRUE(listings[1].images.empty());
  // The untitled third row still counts.
  EXPECT_EQ(listings[2].listing_id, "row-4");
  // A price that is not a number is left unset instead of becoming zero.
  EXPECT_EQ(listings[2].price_cents, std::nullopt);

  EtsyShop shop = listings_file_shop(listings, std::nullopt);
  EXPECT_EQ(shop.shop_id, "listings-file");
  EXPECT_EQ(shop.shop_name, "My Etsy shop");
  // The first listing has no currency, so the shop takes the first one that is filled in, EUR from
  // the second.
  EXPECT_EQ(shop.currency, "EUR");
  EXPECT_EQ(shop.listings.size(), 3u);
  EXPECT_TRUE(shop.reviews.empty());
}

TEST(EtsyListingsFile, HeaderNamesAreTrimmedUpperCasedAndTheFirstCounts) {
  std::vector<EtsyListing> listings =
      read(" \xEF\xBB\xBF\xEF\xBB\xBFtitle , Title,image01,Image1,IMAGE,IMAGE-1,IMAGE+3,IMAGE4294967296\n"
           "First,Second,https://a/01,https://a/1,https://a/bare,https://a/minus,https://a/3,https://a/big\n");
  ASSERT_EQ(listings.size(), 1u);
  EXPECT_EQ(listings[0].title, "First");
  EXPECT_EQ(listings[0].images, (std::vector<std::string>{"https://a/01", "https://a/1", "https://a/3"}));
}

TEST(EtsyListingsFile, ListingIdsAreUniqueWithinTheFile) {
  struct Case {
    const char* text;
    std::vector<std::string> expected;
  };
  // A missing or repeated SKU gives way to "row-" and the number of the data row, counted from 1.
  // If that is taken too, "-2" is added. Ids are given out from top to bottom without looking
  // ahead, so in the fourth case row C finds its own SKU row-2-2 already used and becomes row-3.
  const Case cases[] = {
      {"TITLE,SKU\nA,A1\nB,A1\nC,\n", {"A1", "row-2", "row-3"}},
      {"TITLE\nA\nB\n", {"row-1", "row-2"}},
      {"TITLE,SKU\nA,row-2\nB,\n", {"row-2", "row-2-2"}},
      {"TITLE,SKU\nA,row-2\nB,\nC,row-2-2\n", {"row-2", "row-2-2", "row-3"}},
      {"TITLE,SKU\nA,\nB,row-1\n", {"row-1", "row-2"}},
      {"TITLE,SKU\nA,0042\nB,short\nC,\"with,comma\",extra,cells\n", {"0042", "short", "with,comma"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ids(read(c.text)), c.expected) << c.text;
}

TEST(EtsyListingsFile, RefusesWhatCannotBeUsed) {
  struct Case {
    std::string text;
    std::string message;
  };
  // The row number in the last message counts the header as row 1, so the second listing is row 3.
  // The generated ids count differently, starting at the first listing.
  const Case cases[] = {
      {"", "That Etsy listings file has no listings in it."},
      {"TITLE,SKU\n,A\n  ,B\n", "That Etsy listings file has no listings in it."},
      {"NAME,SKU\nA,B\n",
       "That file has no TITLE column. Download \"Currently for Sale Listings\" from Etsy's Shop Manager (Settings, "
       "then Options, then Download Data)."},
      {"TITRE,PRIX\nA,1\n",
       "That file has no TITLE column. Download \"Currently for Sale Listings\" from Etsy's Shop Manager (Settings, "
       "then Options, then Download Data)."},
      {"TITLE\xFF\nA\n", "That Etsy listings file could not be read (the header row is not valid UTF-8)."},
      {"TITLE\nA\nB\xFF\n", "Row 3 of that Etsy listings file could not be read (it is not valid UTF-8)."},
  };
  for (const Case& c : cases) {
    Result<std::vector<EtsyListing>> got = etsy_listings_from_csv(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().message(), c.message);
  }
  test::TempDir dir;
  Result<std::vector<EtsyListing>> missing = read_etsy_listings_file((dir.path() / "none.csv").string());
  ASSERT_FALSE(missing);
  // Just the start is compared, as the reason in the brackets comes from the failed opening.
  EXPECT_TRUE(missing.error().message().starts_with("That Etsy listings file could not be opened ("));
  std::string file = dir.write("listings.csv", "TITLE\nOne\n").string();
  ASSERT_TRUE(read_etsy_listings_file(file));
  EXPECT_EQ(read_etsy_listings_file(file)->at(0).listing_id, "row-1");
}

TEST(EtsyListingsFile, TheShopNameIsTheStoreTypedElseTheDefault) {
  std::vector<EtsyListing> none;
  EXPECT_EQ(listings_file_shop(none, std::nullopt).shop_name, "My Etsy shop");
  EXPECT_EQ(listings_file_shop(none, std::string("")).shop_name, "My Etsy shop");
  EXPECT_EQ(listings_file_shop(none, std::string(" \t ")).shop_name, "My Etsy shop");
  // White space decides whether a name was typed at all, but a name that is used keeps its spaces.
  EXPECT_EQ(listings_file_shop(none, std::string(" My Shop ")).shop_name, " My Shop ");
  EXPECT_EQ(listings_file_shop(none, std::nullopt).currency, "USD");
}

}  // namespace
}  // namespace lf
