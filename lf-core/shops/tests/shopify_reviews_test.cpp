#include "lf/shops/shopify_reviews.h"

#include <gtest/gtest.h>

#include <string>

#include "lf/drafts/draft_file.h"
#include "temp_dir.h"

namespace lf {
namespace {

namespace fs = std::filesystem;

ProductDraft product(std::string folder, std::string source_id) {
  ProductDraft p;
  p.folder = std::move(folder);
  p.source_id = std::move(source_id);
  p.title = p.folder;
  return p;
}

FolderDraft store_draft() {
  FolderDraft draft;
  draft.root = "/home/t/shopify-pictures";
  draft.store_name = "Maple Class";
  draft.source = "shopify";
  draft.origin = "maple-class.myshopify.com";
  draft.products = {product("fractions-pack", "8123456"), product("Phonics-Cards", "8123457")};
  ReviewDraft old;
  old.source_id = "8123456";
  old.rating = 3;
  old.body = "from an earlier import";
  draft.reviews = {old};
  return draft;
}

ReviewDraft review(std::string source_id, int64_t rating, std::string body) {
  ReviewDraft r;
  r.source_id = std::move(source_id);
  r.rating = rating;
  r.body = std::move(body);
  r.reviewer = "Teacher";
  return r;
}

Result<ReviewImport> import_text(const test::TempDir& dir, std::string_view csv, FolderDraft draft = store_draft()) {
  return read_review_export(std::move(draft), dir.write("reviews.csv", csv));
}

TEST(NormalizeReviewDate, Forms) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"2024-03-07 09:15 +0200", "2024-03-07T09:15:00+02:00"},
      {"2024-03-07T09:15:30.5Z", "2024-03-07T09:15:30Z"},
      {"2024-03-07 09:15:30 UTC", "2024-03-07T09:15:30Z"},
      {"2024-03-07T09:15:30 GMT", "2024-03-07T09:15:30Z"},
      {"2024-03-07T09:15:30-05:00", "2024-03-07T09:15:30-05:00"},
      {" 2024-03-07 ", "2024-03-07"},
      {"2024-03-07 09:15", "2024-03-07"},
      {"3/7/2024", "2024-03-07"},
      {"12/25/2023 10:00 AM", "2023-12-25"},
      {"13/40/2024", "2024-13-40"},
      {"", std::nullopt},
      {"March 7, 2024", std::nullopt},
      {"07.03.2024", std::nullopt},
      {"2024-03-07T09:15:00z", std::nullopt},
      {"2024-03-07\n", "2024-03-07"},
  };
  for (const auto& [text, date] : cases) EXPECT_EQ(normalize_review_date(text), date) << text;
}

TEST(ReviewerName, Forms) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "Teacher"},
      {"   ", "Teacher"},
      {"jane@example.com", "Teacher"},
      {"https://example.com/me", "Teacher"},
      {"Priya", "Priya"},
      {"jane doe", "jane D."},
      {"Mary Ann O'Neil", "Mary O."},
      {"José 'ángel'", "José Á."},
      {"Sam !!", "Sam"},
      {"  Lee\t\u00a0 straße ", "Lee S."},
      {"anna ßmith", "anna SS."},
      {std::string(70, 'x'), std::string(64, 'x')},
  };
  for (const auto& [text, name] : cases) EXPECT_EQ(reviewer_name(text), name) << text;
}

// A Judge.me-like layout: quoted bodies with commas and line breaks,
// statuses, an address as the name and dates with zones.
TEST(ReadReviewExport, ReadsRowsInFileOrderAndReplacesTheReviews) {
  test::TempDir dir;
  auto answer = import_text(dir,
                            "\xEF\xBB\xBF title ,body,rating,review_date,reviewer_name,reviewer_email,product_id,"
                            "product_handle,reply,reply_date,curated\r\n"
                            "Great,\"Loved it, my class too.\nWould buy again.\",5,2024-03-07 09:15 +0200,"
                            "jane doe,j@x.org,8123456,fractions-pack,\"<b>Thanks</b> & more\",3/8/2024,ok\r\n"
                            ",\"Nice <i>cards</i>\",4.5,2024-03-07 09:15:30 UTC,kim@example.com,,,"
                            "PHONICS-CARDS,,3/9/2024,\r\n"
                            "Spam,buy now,5,,bot,,8123456,,,,SPAM\r\n"
                            "Hidden,no,1,,x,,8123456,,,,Rejected\r\n"
                            "Other,\"Fine\",5,,x,,999,unknown,,,\r\n");
  ASSERT_TRUE(answer) << answer.error().message();

  ReviewDraft first = review("8123456", 5, "Loved it, my class too.\nWould buy again.");
  first.title = "Great";
  first.reviewer = "jane D.";
  first.reviewed_on = "2024-03-07T09:15:00+02:00";
  first.reply = "Thanks & more";
  first.replied_on = "2024-03-08";
  ReviewDraft second = review("8123457", 5, "Nice cards");
  second.reviewed_on = "2024-03-07T09:15:30Z";
  EXPECT_EQ(answer->draft.reviews, (std::vector<ReviewDraft>{first, second}));
  EXPECT_EQ(answer->added, 2u);
  EXPECT_EQ(answer->unmatched, 1u);
  EXPECT_TRUE(answer->notes.empty());
  EXPECT_EQ(answer->draft.products, store_draft().products);
}

TEST(ReadReviewExport, RatingsAndTextThatLeaveARowOut) {
  const std::pair<std::string, int64_t> ratings[] = {
      {"4", 4},   {"4.0", 4}, {"+3", 3},  {"5e0", 5},     {"0.5", 1},  {"1.49", 1}, {" 2 ", 2},
      {"5.5", 0}, {"0.49", 0}, {"-1", 0}, {"4,5", 0},     {"four", 0}, {"", 0},     {"inf", 0},
      {"nan", 0}, {"1e400", 0}, {"-1e400", 0}, {"9223372036854775808", 0}, {".5", 1}, {"4.", 4},
  };
  for (const auto& [text, rating] : ratings) {
    test::TempDir dir;
    auto answer = import_text(dir, "product_id,rating,body\n8123456,\"" + text + "\",Good\n");
    ASSERT_TRUE(answer) << text;
    if (rating == 0) {
      EXPECT_TRUE(answer->draft.reviews.empty()) << text;
      EXPECT_EQ(answer->notes, std::vector<std::string>{"1 review has no star rating or no text, so it is left out."})
          << text;
    } else {
      ASSERT_EQ(answer->draft.reviews.size(), 1u) << text;
      EXPECT_EQ(answer->draft.reviews[0].rating, rating) << text;
    }
  }
}

TEST(ReadReviewExport, LengthsCountCharactersAndLongRepliesAloneAreDropped) {
  const std::string e_acute = "\u00e9";
  auto repeat = [](const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  test::TempDir dir;
  auto answer = import_text(
      dir,
      "handle,stars,review,review_title,reply\n"
      "fractions-pack,5," + repeat(e_acute, 5000) + "," + repeat(e_acute, 120) + "," + repeat(e_acute, 2001) + "\n" +
      "fractions-pack,5," + repeat("a", 5001) + ",t,\n" +
      "fractions-pack,5,ok," + repeat("a", 121) + ",\n" +
      "fractions-pack,5,<p></p>,,\n" +
      "fractions-pack,4,ok,,<>\n");
  ASSERT_TRUE(answer) << answer.error().message();
  ASSERT_EQ(answer->draft.reviews.size(), 2u);
  EXPECT_EQ(answer->draft.reviews[0].body, repeat(e_acute, 5000));
  EXPECT_EQ(answer->draft.reviews[0].title, repeat(e_acute, 120));
  EXPECT_EQ(answer->draft.reviews[0].reply, std::nullopt);
  EXPECT_EQ(answer->draft.reviews[1].reply, std::nullopt);  // nothing left once "<" and ">" go
  EXPECT_EQ(answer->notes, (std::vector<std::string>{
                               "2 reviews are longer than Lessonfair allows, so they are left out.",
                               "1 review has no star rating or no text, so it is left out.",
                           }));
}

TEST(ReadReviewExport, ColumnsByAliasOrderSpacesAndShortRecords) {
  test::TempDir dir;
  // "body" wins over an earlier "review" column; "Review Score" stands for
  // review_score; the first of two "rating" columns is used; a short record
  // reads its missing cells as empty.
  auto answer = import_text(dir,
                            "Review,Product Handle,Review Score,Body,Rating\n"
                            "wrong,fractions-pack,5,right,1\n"
                            "wrong,phonics-cards\n");
  ASSERT_TRUE(answer) << answer.error().message();
  ASSERT_EQ(answer->draft.reviews.size(), 1u);
  EXPECT_EQ(answer->draft.reviews[0].body, "right");
  EXPECT_EQ(answer->draft.reviews[0].rating, 1);
  EXPECT_EQ(answer->notes, std::vector<std::string>{"1 review has no star rating or no text, so it is left out."});
}

TEST(ReadReviewExport, ProductIdMatchesExactlyThenHandleLowerCased) {
  FolderDraft draft = store_draft();
  draft.products.push_back(product("FRACTIONS-pack", "8123458"));  // the later folder wins
  test::TempDir dir;
  auto answer = import_text(dir,
                            "product_id,product_handle,rating,body\n"
                            "8123457,fractions-pack,5,by id\n"
                            "8123456 ,,5,trimmed id\n"
                            "X8123456,Fractions-Pack,5,by handle\n"
                            ",phonics-cards,5,by lower-cased handle\n",
                            draft);
  ASSERT_TRUE(answer) << answer.error().message();
  std::vector<std::string> ids;
  for (const ReviewDraft& r : answer->draft.reviews) ids.push_back(r.source_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"8123457", "8123456", "8123458", "8123457"}));
  EXPECT_EQ(answer->unmatched, 0u);
}

TEST(ReadReviewExport, Failures) {
  test::TempDir dir;
  const std::string not_reviews =
      "That file doesn't look like a reviews export. It needs rating, body, and product_id or product_handle columns.";
  const std::pair<std::string, std::string> cases[] = {
      {"", not_reviews},
      {"rating,body\n5,x\n", not_reviews},
      {"product_id,body\n1,x\n", not_reviews},
      {"product_id,rating\n1,5\n", not_reviews},
      {"product_id,rating,body,\xff\n1,5,x\n", "record 1 is not valid UTF-8"},
      {"product_id,rating,body\n8123456,5,x\n8123456,5,\xc3(\n",
       "That reviews file could not be read (record 3 is not valid UTF-8)."},
  };
  for (const auto& [csv, message] : cases) {
    auto answer = import_text(dir, csv);
    ASSERT_FALSE(answer) << csv;
    EXPECT_EQ(answer.error().message(), message) << csv;
  }
  auto missing = read_review_export(store_draft(), dir.path() / "gone.csv");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message().starts_with("That reviews file could not be opened ("))
      << missing.error().message();
}

TEST(ShopifyReviews, SavesTheNewDraftOverTheOldOne) {
  test::TempDir dir;
  const fs::path set_folder = dir.path() / "data" / "shopify-sets" / "maple";
  FolderDraft saved_before = store_draft();
  saved_before.products[0].title = "an edit the interface no longer has";
  ASSERT_TRUE(save_folder_draft(set_folder, saved_before));

  const fs::path file = dir.write("r.csv", "product_id,rating,body\n8123456,5,Super\n");
  auto answer =
      shopify_reviews(store_draft(), file, [&](const FolderDraft&) -> Result<fs::path> { return set_folder; });
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_EQ(load_folder_draft(set_folder), answer->draft);
  EXPECT_EQ(answer->draft.reviews, std::vector<ReviewDraft>{review("8123456", 5, "Super")});

  const Json json = review_import_json(*answer);
  EXPECT_EQ(to_compact(json).substr(0, 9), "{\"draft\":");
  EXPECT_EQ(json["added"], 1);
  EXPECT_EQ(json["unmatched"], 0);
  EXPECT_EQ(json["notes"], Json::array());
  EXPECT_EQ(json.size(), 4u);
}

TEST(ShopifyReviews, NothingIsSavedOnFailure) {
  test::TempDir dir;
  const fs::path set_folder = dir.path() / "set";
  bool asked = false;
  const fs::path no_columns = dir.write("r.csv", "rating\n5\n");
  auto unreadable = shopify_reviews(store_draft(), no_columns, [&](const FolderDraft&) -> Result<fs::path> {
    asked = true;
    return set_folder;
  });
  EXPECT_FALSE(unreadable);
  EXPECT_FALSE(asked);

  auto no_data = shopify_reviews(store_draft(), dir.write("ok.csv", "product_id,rating,body\n8123456,5,x\n"),
                                 [](const FolderDraft&) -> Result<fs::path> {
                                   return Error("This computer has no folder for app data: no home");
                                 });
  ASSERT_FALSE(no_data);
  EXPECT_EQ(no_data.error().message(), "This computer has no folder for app data: no home");
  EXPECT_FALSE(fs::exists(set_folder));
}

}  // namespace
}  // namespace lf
