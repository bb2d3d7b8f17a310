// The draft records' JSON form and its strict reader, with the reader's
// exact reasons.
#include "lf/drafts/draft.h"

#include <gtest/gtest.h>

#include <string>

#include "lf/base/json.h"

namespace lf {
namespace {

// Checks serialize_folder_draft and deserialize_folder_draft against each other and against fixed
// texts. This draft feeds the round trip, where values must survive both as a JSON tree and as
// text. The refusal cases start from the minimal object and product below and change one key at a
// time, so the reported reason can come only from that change. The reader also takes arrays, in
// which position stands for the key, and these have length rules of their own.
FolderDraft full_draft() {
  FolderDraft draft;
  draft.root = "/home/me/Teaching";
  draft.store_name = "Maple \"Room\" Prints";
  draft.banner = "banner.png";
  draft.default_price_cents = 450;
  draft.skipped = {"Empty", "Math/Nothing"};
  draft.source = "etsy";
  draft.origin = "Maple Room";
  ProductDraft product;
  product.folder = "Math/Fractions";
  product.source_id = "fractions";
  product.include = true;
  product.title = "Fractions \\ Décimales\nline";
  product.description = "<p>Fractions</p>";
  // Prices are signed and the reader sets no lower bound, so a negative one must come back
  // unchanged.
  product.price_cents = -100;
  product.subject = "Math";
  product.subject_folder = "Math";
  product.grades = {"3", "4"};
  product.resource_type = "Worksheets";
  product.cover = "Math/Fractions/cover.png";
  product.previews = {"Math/Fractions/p1.png"};
  product.pictures = {"Math/Fractions/cover.png", "Math/Fractions/p1.png"};
  product.sold_file = "Math/Fractions/f.pdf";
  // The size is the largest unsigned 64-bit value, which would be spoiled by a passage through a
  // signed integer or a double. The time is negative to show that it is kept as it is.
  product.sold_choices = {{"Math/Fractions/f.pdf", 18446744073709551615u, -5},
                          {"Math/Fractions/g.zip", 0, 1700000000}};
  product.preview_pdf = "Math/Fractions/sample.pdf";
  product.preview_video = "/elsewhere/v.mp4";
  product.note = "Left out: no file.";
  // The second product is left at its defaults, so the same round trip covers optional fields both
  // filled and empty.
  draft.products = {product, ProductDraft{}};
  ReviewDraft review;
  review.source_id = "fractions";
  review.rating = 5;
  review.body = "Great";
  review.reply = "Thanks";
  draft.reviews = {review};
  return draft;
}

// A draft object with only the keys that must be present.
Json minimal_object() {
  // Banner, source, origin and reviews are left out because the reader accepts a draft without
  // them.
  return Json::parse(R"({"root":"/r","store_name":"","default_price_cents":0,"products":[],"skipped":[]})");
}

Json minimal_product() {
  // The optional fields, such as price_cents, cover and note, are absent. The arrays have to be
  // present even when empty.
  return Json::parse(R"({"folder":".","source_id":"p","include":false,"title":"","description":"",
                         "subject":"","grades":[],"previews":[],"pictures":[],"sold_choices":[]})");
}

TEST(DraftJson, EveryFieldInDeclaredOrderWithNullsAndEmptyArrays) {
  FolderDraft draft;
  draft.root = "/r";
  draft.products = {ProductDraft{}};
  EXPECT_EQ(to_compact(serialize_folder_draft(draft)),
            R"({"root":"/r","store_name":"","banner":null,"default_price_cents":0,)"
            R"("products":[{"folder":"","source_id":"","include":false,"title":"","description":"",)"
            R"("price_cents":null,"subject":"","subject_folder":null,"grades":[],"resource_type":null,)"
            R"("cover":null,"previews":[],"pictures":[],"sold_file":null,"sold_choices":[],)"
            R"("preview_pdf":null,"preview_video":null,"note":null}],)"
            R"("skipped":[],"source":"","origin":null,"reviews":[]})");

  FolderDraft with_review;
  // The values follow declared order: source id, rating and body, then seven empty optionals. Each
  // of those must be written as null and not dropped.
  with_review.reviews = {ReviewDraft{"p", -1, "b", {}, {}, {}, {}, {}, {}, {}}};
  with_review.products = {ProductDraft{}};
  with_review.products[0].sold_choices = {{"a.pdf", 7, -3}};
  const Json written = serialize_folder_draft(with_review);
  EXPECT_EQ(to_compact(written["reviews"]),
            R"([{"source_id":"p","rating":-1,"body":"b","title":null,"reviewer":null,"reviewed_on":null,)"
            R"("listing_url":null,"reply":null,"replied_on":null,"review_source_id":null}])");
  EXPECT_EQ(to_compact(written["products"][0]["sold_choices"]), R"([{"path":"a.pdf","size":7,"modified":-3}])");
}

TEST(DraftJson, WrittenThenReadGivesTheSameDraft) {
  const FolderDraft draft = full_draft();
  auto read = deserialize_folder_draft(serialize_folder_draft(draft));
  ASSERT_TRUE(read) << read.error().message();
  // Compares whole drafts, so a field that either side forgets shows up as a difference, provided
  // full_draft gives it a value other than its default.
  EXPECT_EQ(*read, draft);
  // Also through text, as the interface sends it.
  auto from_text = deserialize_folder_draft(Json::parse(to_compact(serialize_folder_draft(draft))));
  ASSERT_TRUE(from_text) << from_text.error().message();
  EXPECT_EQ(*from_text, draft);
}

TEST(DraftJson, MissingAndNullOptionalsAndUnknownKeys) {
  Json object = minimal_object();
  Json product = minimal_product();
  // Unknown keys are planted at each level: product, file choice, review and the draft itself.
  // Each must be skipped whatever its value holds.
  product["whatever"] = Json::parse(R"({"deep":[1,{"x":null}]})");
  Json choice = Json::parse(R"({"path":"a.pdf","size":1,"modified":2,"extra":true})");
  product["sold_choices"].push_back(choice);
  object["products"].push_back(product);
  object["reviews"] = Json::parse(R"([{"source_id":"p","rating":4,"body":"ok","note":"x"}])");
  // For an optional field, null means the same as a missing key.
  object["banner"] = nullptr;
  object["unknown"] = "ignored";
  auto draft = deserialize_folder_draft(object);
  ASSERT_TRUE(draft) << draft.error().message();
  EXPECT_EQ(draft->source, "");
  EXPECT_FALSE(draft->origin);
  EXPECT_FALSE(draft->banner);
  ASSERT_EQ(draft->products.size(), 1u);
  EXPECT_FALSE(draft->products[0].note);
  EXPECT_FALSE(draft->products[0].price_cents);
  EXPECT_EQ(draft->products[0].sold_choices, (std::vector<FileChoice>{{"a.pdf", 1, 2}}));
  ASSERT_EQ(draft->reviews.size(), 1u);
  EXPECT_FALSE(draft->reviews[0].title);

  auto bare = deserialize_folder_draft(minimal_object());
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->reviews.empty());
}

// The reason the reader gives for `patch` applied to a valid draft object.
std::string reason_for(const Json& object) {
  auto draft = deserialize_folder_draft(object);
  // Success gives the word "read", so accepted and refused cases fit in one table and need one
  // comparison.
  return draft ? "read" : draft.error().message();
}

TEST(DraftJson, RefusalsWithTheReadersReasons) {
  auto with = [](const char* key, Json value) {
    Json object = minimal_object();
    object[key] = std::move(value);
    return object;
  };
  auto with_product = [](const char* key, Json value) {
    Json object = minimal_object();
    Json product = minimal_product();
    // A discarded value asks for the key to be removed. Null cannot carry that meaning, because it
    // is a JSON value that a case may want to set.
    if (value.is_discarded()) {
      product.erase(key);
    } else {
      product[key] = std::move(value);
    }
    object["products"].push_back(product);
    return object;
  };
  auto without = [](const char* key) {
    Json object = minimal_object();
    object.erase(key);
    return object;
  };
  const Json gone(Json::value_t::discarded);
  auto choice = [](const char* text) {
    Json object = minimal_object();
    Json product = minimal_product();
    // The choice is parsed from text so that its numbers keep the type the parser gives them, such
    // as unsigned for 18446744073709551615.
    product["sold_choices"].push_back(Json::parse(text));
    object["products"].push_back(product);
    return object;
  };

  struct Case {
    Json object;
    std::string reason;
  };
  // Whole numbers written as 250.0 or 1e2 are floating point to the parser and are refused.
  // 9223372036854775808 is one too large for i64 but still fits an unsigned integer, so it is an
  // invalid value. 18446744073709551616 fits no integer, is parsed as floating point and so is an
  // invalid type. Source and reviews may be missing but not null, unlike banner.
  const Case cases[] = {
      {without("root"), "missing field `root`"},
      {without("skipped"), "missing field `skipped`"},
      {Json::parse(R"({"products":[],"store_name":""})"), "missing field `root`"},  // the first in declared order
      {with("source", nullptr), "invalid type: null, expected a string"},
      {with("reviews", nullptr), "invalid type: null, expected a sequence"},
      {with("default_price_cents", Json::parse("250.0")), "invalid type: floating point `250.0`, expected i64"},
      {with("default_price_cents", Json::parse("1e2")), "invalid type: floating point `100.0`, expected i64"},
      {with("default_price_cents", "5"), "invalid type: string \"5\", expected i64"},
      {with("default_price_cents", Json::parse("9223372036854775808")),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {with("default_price_cents", Json::parse("18446744073709551616")),
       "invalid type: floating point `1.8446744073709552e+19`, expected i64"},
      {with("default_price_cents", Json::parse("-9223372036854775808")), "read"},
      {with("store_name", 1), "invalid type: integer `1`, expected a string"},
      {with("banner", true), "invalid type: boolean `true`, expected a string"},
      {with("products", Json::object()), "invalid type: map, expected a sequence"},
      {with("products", Json::parse(R"(["x"])")), "invalid type: string \"x\", expected struct ProductDraft"},
      {with("skipped", Json::parse("[1]")), "invalid type: integer `1`, expected a string"},
      {with("reviews", Json::parse(R"([{"source_id":"p","body":"b"}])")), "missing field `rating`"},
      {with_product("include", gone), "missing field `include`"},
      {with_product("note", gone), "read"},
      {with_product("include", 1), "invalid type: integer `1`, expected a boolean"},
      {with_product("price_cents", -100), "read"},
      {with_product("price_cents", Json::parse("2.5")), "invalid type: floating point `2.5`, expected i64"},
      {with_product("grades", "K"), "invalid type: string \"K\", expected a sequence"},
      {choice(R"({"path":"a","size":-1,"modified":0})"), "invalid value: integer `-1`, expected u64"},
      {choice(R"({"path":"a","size":18446744073709551615,"modified":-1})"), "read"},
      {choice(R"({"path":"a","size":1})"), "missing field `modified`"},
      {Json("draft"), "invalid type: string \"draft\", expected struct FolderDraft"},
      {Json(nullptr), "invalid type: null, expected struct FolderDraft"},
  };
  for (const auto& c : cases) EXPECT_EQ(reason_for(c.object), c.reason) << to_compact(c.object);
}

TEST(DraftJson, ArrayForms) {
  // The six positions that must be present: root, store name, banner, price, products, skipped.
  // The banner needs an explicit null here, because leaving it out would shift everything after
  // it.
  const std::string head = R"("/r","",null,0,[],[])";
  struct Case {
    std::string text;
    std::string reason;
  };
  // Source, origin and reviews may be missing from the end, so six to nine values are read, though
  // the refusal speaks of 9 elements. A product may stop after 17 of its 18 values and a review
  // after 9 of its 10. With 16 the product lacks its preview video, which is refused here although
  // the object form may omit that key. The 0.5 case is also too short, but its wrong type is met
  // first.
  const Case cases[] = {
      {"[" + head + "]", "read"},
      {"[" + head + R"(,"etsy"])", "read"},
      {"[" + head + R"(,"etsy","Shop"])", "read"},
      {"[" + head + R"(,"etsy","Shop",[]])", "read"},
      {"[" + head + R"(,"etsy","Shop",[],1])", "invalid length 10, expected fewer elements in array"},
      {R"(["/r","",null,0,[]])", "invalid length 5, expected struct FolderDraft with 9 elements"},
      {R"(["/r","",null,0.5,[]])", "invalid type: floating point `0.5`, expected i64"},  // read in order
      {"[]", "invalid length 0, expected struct FolderDraft with 9 elements"},
      {R"(["/r","",null,0,[[".","p",true,"T","",null,"",null,[],null,null,[],[],null,[["a",1,2]],null,null]],[]])",
       "read"},  // a product may stop before its note
      {R"(["/r","",null,0,[[".","p",true,"T","",null,"",null,[],null,null,[],[],null,[],null]],[]])",
       "invalid length 16, expected struct ProductDraft with 18 elements"},
      {R"(["/r","",null,0,[[".","p",true,"T","",null,"",null,[],null,null,[],[],null,[["a",1]],null,null]],[]])",
       "invalid length 2, expected struct FileChoice with 3 elements"},
      {"[" + head + R"(,"","",[["p",5,"b",null,null,null,null,null,null]]])", "read"},
      {"[" + head + R"(,"","",[["p",5,"b",null,null,null,null,null]]])",
       "invalid length 8, expected struct ReviewDraft with 10 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(reason_for(Json::parse(c.text)), c.reason) << c.text;

  // Values missing from the end get the same defaults as missing keys: an empty source, no origin
  // and no reviews.
  auto six = deserialize_folder_draft(Json::parse("[" + head + "]"));
  ASSERT_TRUE(six);
  EXPECT_EQ(six->source, "");
  EXPECT_FALSE(six->origin);
  EXPECT_TRUE(six->reviews.empty());
  // Eight values fill source and origin and leave only the reviews to their default.
  auto shop = deserialize_folder_draft(Json::parse("[" + head + R"(,"etsy","Shop"])"));
  ASSERT_TRUE(shop);
  EXPECT_EQ(shop->origin, "Shop");
}

}  // namespace
}  // namespace lf
