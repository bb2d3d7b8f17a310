/*
 * Checks how Etsy API JSON becomes the shop records used elsewhere: listings, their files and
 * reviews, with the id and price helpers tested alone first. The record tests parse a literal JSON
 * text, hand it to one reader and compare the fields. Two kinds of failure are kept apart: a
 * record without a usable id (or, for a review, a whole rating) is refused outright, while an
 * unusable optional field is left empty or skipped and the rest survives. Lists are ordered by
 * rank, with unranked entries last.
 */
#include "lf/shops/etsy_records.h"

#include <gtest/gtest.h>

#include <limits>

namespace lf {
namespace {

Json parsed(const char* text) { return Json::parse(text); }

// Ids are handled as text, so nothing is lost to number conversion: 18446744073709551615 does not
// fit a signed 64-bit integer and "0042" keeps its zeros. A number must be a non-negative integer
// in the JSON itself, so 12.0 is refused although its value is whole. A string must be digits from
// end to end, without spaces, and not empty.
TEST(EtsyIdText, KeepsDigitsAsWrittenAndRefusesEverythingElse) {
  struct Case {
    const char* json;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {R"({"id": 1623456789})", "1623456789"},
      {R"({"id": 18446744073709551615})", "18446744073709551615"},
      {R"({"id": 0})", "0"},
      {R"({"id": "0042"})", "0042"},
      {R"({"id": -5})", std::nullopt},
      {R"({"id": 12.0})", std::nullopt},
      {R"({"id": "12a"})", std::nullopt},
      {R"({"id": ""})", std::nullopt},
      {R"({"id": " 12"})", std::nullopt},
      {R"({"id": null})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const Case& c : cases) {
    Json object = parsed(c.json);
    // The empty object exercises the missing key: what member returns for it must also read as no
    // id.
    EXPECT_EQ(etsy_id_text(member(object, "id")), c.expected) << c.json;
  }
}

// The result is amount * 100 plus half the divisor, divided by the divisor. For 12345 / 1000 that
// is 1234500 + 500 = 1235000, giving 1235 cents.
TEST(EtsyPrice, RoundsHalfUpAndRefusesOverflowAndBadDivisors) {
  EXPECT_EQ(etsy_price_cents(1999, 100), 1999);
  EXPECT_EQ(etsy_price_cents(12345, 1000), 1235);
  EXPECT_EQ(etsy_price_cents(450, 100), 450);
  // The half is added for negative amounts too: -199900 + 50 = -199850, and dividing by 100 drops
  // the remaining half, so the result is one cent nearer zero than the exact price.
  EXPECT_EQ(etsy_price_cents(-1999, 100), -1998);  // truncation toward zero
  EXPECT_EQ(etsy_price_cents(1250, 0), std::nullopt);
  EXPECT_EQ(etsy_price_cents(1250, -100), std::nullopt);
  // Here the multiplication by 100 is the step that overflows; in the next case the product still
  // fits and the addition fails.
  EXPECT_EQ(etsy_price_cents(std::numeric_limits<int64_t>::max() / 100 + 1, 100), std::nullopt);
  EXPECT_EQ(etsy_price_cents(std::numeric_limits<int64_t>::max() / 100, std::numeric_limits<int64_t>::max()),
            std::nullopt);  // the half divisor added no longer fits
}

TEST(EtsyListingFromJson, ReadsEveryFieldOfARealListing) {
  Json element = parsed(R"({
    "listing_id": 1623456789, "title": "Fractions &amp; Decimals &ndash; <b>3rd</b>",
    "description": "32 task cards.\n\nAnswer key included.", "state": "active", "listing_type": "download",
    "url": "https://www.etsy.com/listing/1623456789/x", "tags": ["fractions", 7, "task cards"],
    "price": {"amount": 12345, "divisor": 1000, "currency_code": "USD"},
    "images": [{"url_fullxfull": "https://i/b.jpg", "rank": 2}, {"url_fullxfull": "https://i/a.jpg", "rank": 1},
               {"url_75x75": "https://i/none.jpg", "rank": 0}, {"url_fullxfull": "https://i/late.jpg"}]})");
  std::optional<EtsyListing> listing = etsy_listing_from_json(element);
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->listing_id, "1623456789");
  // Tags are removed and &amp; is decoded, but &ndash; is not among the references handled and
  // stays as written.
  EXPECT_EQ(listing->title, "Fractions & Decimals &ndash; 3rd");
  EXPECT_EQ(listing->description, "32 task cards.\n\nAnswer key included.");
  EXPECT_EQ(listing->state, "active");
  EXPECT_EQ(listing->kind, "download");
  EXPECT_EQ(listing->url, "https://www.etsy.com/listing/1623456789/x");
  // The number 7 among the tags is dropped on its own and does not spoil the list.
  EXPECT_EQ(listing->tags, (std::vector<std::string>{"fractions", "task cards"}));
  EXPECT_EQ(listing->price_cents, 1235);
  EXPECT_EQ(listing->currency, "USD");
  // An image without url_fullxfull is skipped even with the lowest rank, and the one without a
  // rank goes behind the ranked ones.
  EXPECT_EQ(listing->images, (std::vector<std::string>{"https://i/a.jpg", "https://i/b.jpg", "https://i/late.jpg"}));
  EXPECT_TRUE(listing->files.empty());
}

// Thirteen images go in, worst rank first, so cutting to ten before sorting would keep the wrong
// ones. The tie is appended last and must stay behind the other rank 1 image, which a sort that is
// not stable would not guarantee. Ranks 10 to 12 fall off.
TEST(EtsyListingFromJson, KeepsTheTenBestRankedImagesInStableOrder) {
  Json images = Json::array();
  for (int rank = 12; rank >= 1; --rank) {
    images.push_back({{"url_fullxfull", "https://i/" + std::to_string(rank)}, {"rank", rank}});
  }
  images.push_back({{"url_fullxfull", "https://i/tie"}, {"rank", 1}});
  std::optional<EtsyListing> listing = etsy_listing_from_json({{"listing_id", "7"}, {"images", images}});
  ASSERT_TRUE(listing);
  std::vector<std::string> expected = {"https://i/1", "https://i/tie"};
  for (int rank = 2; rank <= 9; ++rank) expected.push_back("https://i/" + std::to_string(rank));
  EXPECT_EQ(listing->images, expected);
}

TEST(EtsyListingFromJson, FallsBackAndSkipsWhatItCannotUse) {
  EXPECT_FALSE(etsy_listing_from_json(parsed(R"({"listing_id": "12a", "title": "x"})")));
  EXPECT_FALSE(etsy_listing_from_json(parsed(R"({"listing_id": -3})")));
  EXPECT_FALSE(etsy_listing_from_json(parsed(R"([1, 2])")));

  std::optional<EtsyListing> bare =
      etsy_listing_from_json(parsed(R"({"listing_id": "0042", "listing_type": "", "type": "physical",
                                         "price": {"amount": 1250, "divisor": 0}, "tags": "math"})"));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->listing_id, "0042");
  // An empty listing_type counts as missing, so type supplies the kind.
  EXPECT_EQ(bare->kind, "physical");
  EXPECT_EQ(bare->price_cents, std::nullopt);
  EXPECT_TRUE(bare->tags.empty());
  EXPECT_EQ(bare->url, std::nullopt);

  // In order: a fractional amount, an amount one above the signed 64-bit maximum, a missing
  // divisor, and a price that is no object.
  for (const char* price : {R"({"amount": 12.5, "divisor": 100})", R"({"amount": 9223372036854775808, "divisor": 1})",
                            R"({"amount": 100})", R"("4.50")"}) {
    Json element = {{"listing_id", 1}, {"price", Json::parse(price)}};
    EXPECT_EQ(etsy_listing_from_json(element)->price_cents, std::nullopt) << price;
  }
}

TEST(ListingFilesFromJson, SortsByRankAndReadsSizes) {
  std::vector<EtsyFile> files = listing_files_from_json(parsed(R"({"count": 4, "results": [
    {"filename": "Answer-Key.pdf", "size_bytes": 317440, "rank": 2},
    {"filename": "Unranked.pdf", "size_bytes": -1},
    {"size_bytes": 5, "rank": 0},
    {"filename": "Fractions-Task-Cards.pdf", "size_bytes": 2516582, "rank": 1}]})"));
  // The entry without a filename is dropped despite its rank of 0, and the unranked one sorts last
  // with its negative size read as 0.
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].name, "Fractions-Task-Cards.pdf");
  EXPECT_EQ(files[0].size, 2516582u);
  EXPECT_EQ(files[1].name, "Answer-Key.pdf");
  EXPECT_EQ(files[2].name, "Unranked.pdf");
  EXPECT_EQ(files[2].size, 0u);
  EXPECT_TRUE(listing_files_from_json(parsed(R"({"results": {}})")).empty());
  EXPECT_TRUE(listing_files_from_json(parsed("[]")).empty());
}

TEST(EtsyReviewFromJson, NeedsAnIdAndAWholeRating) {
  std::optional<EtsyReview> review = etsy_review_from_json(parsed(
      R"({"listing_id": 1623456789, "transaction_id": 3456789012, "rating": 5, "review": "Loved it",
          "created_timestamp": 1706000001, "create_timestamp": 1706000000})"));
  ASSERT_TRUE(review);
  EXPECT_EQ(review->listing_id, "1623456789");
  EXPECT_EQ(review->transaction_id, "3456789012");
  EXPECT_EQ(review->rating, 5);
  EXPECT_EQ(review->review, "Loved it");
  // Both timestamps are present and differ by one second, which shows that create_timestamp is
  // preferred; the next record has only created_timestamp and falls back to it.
  EXPECT_EQ(review->created, 1706000000);

  std::optional<EtsyReview> old = etsy_review_from_json(
      parsed(R"({"listing_id": "9", "rating": -2, "review": null, "created_timestamp": -86400})"));
  ASSERT_TRUE(old);
  // The rating is checked for being whole, not for its range, and times before 1970 keep their
  // sign.
  EXPECT_EQ(old->rating, -2);
  EXPECT_EQ(old->transaction_id, std::nullopt);
  EXPECT_EQ(old->review, "");
  EXPECT_EQ(old->created, -86400);

  EXPECT_FALSE(etsy_review_from_json(parsed(R"({"listing_id": 9, "rating": 4.5})")));
  EXPECT_FALSE(etsy_review_from_json(parsed(R"({"listing_id": 9})")));
  EXPECT_FALSE(etsy_review_from_json(parsed(R"({"listing_id": "x", "rating": 5})")));
}

}  // namespace
}  // namespace lf
