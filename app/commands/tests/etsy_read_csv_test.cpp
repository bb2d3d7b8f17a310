// The listings-file command through the dispatcher: a real-looking download
// read against a fixture folder into its saved draft, its events and notes,
// and a second read that keeps the teacher's edits. Pictures come from the
// pictures folder (the file only names "https://" addresses, which a test
// does not fetch) or are refused for their host.
#include <gtest/gtest.h>

#include <optional>

#include "dispatcher.h"
#include "fake_app.h"
#include "folder_tree.h"
#include "lf/base/safe_file.h"
#include "lf/drafts/draft_file.h"
#include "lf/shops/pictures.h"

namespace lf::app {
namespace {

namespace fs = std::filesystem;

// SetUp stores a file under the name picture_name gives for each of these two addresses, so the
// read finds them on disk and needs no network.
const std::string COVER = "https://i.etsystatic.com/48211937/r/il/a41c2e/5123456789/il_fullxfull.5123456789_a41c.jpg";
const std::string SECOND = "https://i.etsystatic.com/48211937/r/il/b52d3f/5123456790/il_fullxfull.5123456790_b52d.png";

// Etsy's header, a byte-order mark before it; a quoted description with a
// comma and a blank line; a SKU "row-2" that the second row's own id would
// be; an untitled row; a SKU seen twice; a plain-HTTP picture and one from
// another website; a price with a thousands comma and one in words.
const std::string DOWNLOAD =
    "\xEF\xBB\xBF" "TITLE,DESCRIPTION,PRICE,CURRENCY_CODE,QUANTITY,TAGS,MATERIALS,IMAGE1,IMAGE2,IMAGE3,"
    "VARIATION 1 TYPE,SKU\r\n"
    "\"Fractions Task Cards, 3rd Grade\",\"32 task cards, with answers.\r\n\r\nPrint and cut.\",4.50,USD,999,"
    "\"math,fractions,3rd_grade,task_cards\",," + COVER + ",http://i.etsystatic.com/1/il_fullxfull.1.jpg," + SECOND +
    ",,row-2\r\n"
    "Volcano Science Unit,Everything about volcanoes.,\"1,299.00\",USD,999,\"science,unit_study\",,"
    "https://example.com/volcano.jpg,,,,\r\n"
    ",A row without a title,3.00,USD,1,,,,,,,FR-9\r\n"
    "Spelling Lists,Weekly lists.,free,USD,1,spelling,,,,,,FR-1\r\n"
    "Spelling Lists Again,The same SKU.,2.00,USD,1,,,,,,,FR-1\r\n";

// Sets up a folder of files to sell, a listings file and a data folder that already holds two
// pictures. Three files have names that match listing titles; Notes.txt matches none.
class EtsyReadCsv : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.files({"Fractions/Fractions Task Cards.pdf", "Science/Volcano Science Unit.zip", "Spelling Lists.pdf",
                 "Notes.txt"});
    app_->data_folder = data_;
    // Kept outside the files folder, so the listings file is not itself a candidate for a
    // listing's file.
    csv_ = tree_.outside() / "EtsyListingsDownload.csv";
    ASSERT_TRUE(write_file(csv_, DOWNLOAD));
    // The two pictures from Etsy's host are there from an earlier read.
    fs::create_directories(pictures_);
    // The content is not a real picture: a file already there under the right name is accepted
    // without being decoded.
    for (const std::string& url : {COVER, SECOND}) ASSERT_TRUE(write_file(pictures_ / picture_name(url), "picture"));
  }

  Answer send(Json args) {
    std::optional<Answer> answer;
    CommandCall call{"etsy_read_csv", std::move(args), app_, Reply([&](Answer a) { answer = std::move(a); })};
    EXPECT_TRUE(dispatch_command(call));
    app_->run_tasks();
    // A reply that never came turns into a failure with its own text, so the test reports it
    // instead of reading an empty value.
    return answer.value_or(Answer::failure("no answer"));
  }

  // The file is read anew on each call, so a test can rewrite it or the saved draft between two
  // reads. Without a store the key is left out, not sent as null. A failed read is reported and
  // gives a null value.
  Json read(const std::optional<std::string>& store = std::nullopt) {
    Json args = {{"csv", csv_.string()}, {"files", tree_.root_text()}};
    if (store) args["store"] = *store;
    Answer answer = send(args);
    EXPECT_TRUE(answer.ok) << answer.text;
    return answer.ok ? Json::parse(answer.text) : Json();
  }

  // Members are initialised in the order they are declared, and each path below is built from the
  // ones above it, so this order must be kept.
  lf::test::FolderTree tree_{"Maple Room"};
  fs::path data_ = tree_.outside() / "data";
  fs::path set_folder_ = data_ / "etsy-sets" / "listings-file";
  fs::path pictures_ = set_folder_ / "pictures";
  fs::path csv_;
  std::shared_ptr<test::FakeApp> app_ = std::make_shared<test::FakeApp>();
};

TEST_F(EtsyReadCsv, ReadsTheDownloadIntoItsSavedDraft) {
  const Json view = read(" My Shop ");
  const Json& draft = view["draft"];
  EXPECT_EQ(draft["root"], tree_.root_text());
  EXPECT_EQ(draft["store_name"], " My Shop ") << "kept as typed";
  EXPECT_EQ(draft["source"], "etsy");
  EXPECT_EQ(draft["origin"], "listings-file");
  EXPECT_EQ(draft["reviews"], Json::array());
  // The file has five rows; the one without a title is dropped even though it has a SKU.
  ASSERT_EQ(draft["products"].size(), 4u);

  const Json& fractions = draft["products"][0];
  EXPECT_EQ(fractions["folder"], "row-2");
  EXPECT_EQ(fractions["source_id"], "row-2");
  EXPECT_EQ(fractions["title"], "Fractions Task Cards, 3rd Grade");
  // The blank line inside the quoted field splits the text into two paragraphs.
  EXPECT_EQ(fractions["description"], "<p>32 task cards, with answers.</p><p>Print and cut.</p>");
  EXPECT_EQ(fractions["price_cents"], 450);
  EXPECT_EQ(fractions["subject"], "Math");
  EXPECT_EQ(fractions["resource_type"], "Task Cards") << "the tag task_cards is read as \"task cards\"";
  EXPECT_EQ(fractions["sold_file"], "Fractions/Fractions Task Cards.pdf");
  EXPECT_EQ(fractions["include"], true);
  // The first and third picture columns remain, in their order. The plain-HTTP address between
  // them is dropped without being tried.
  EXPECT_EQ(fractions["pictures"],
            Json::array({(pictures_ / picture_name(COVER)).string(), (pictures_ / picture_name(SECOND)).string()}));
  // The first picture becomes the cover.
  EXPECT_EQ(fractions["cover"], (pictures_ / picture_name(COVER)).string());

  const Json& volcano = draft["products"][1];
  // This is the second row, so its id would be "row-2"; as that is taken, "-2" is added.
  EXPECT_EQ(volcano["folder"], "row-2-2") << "its row id is taken by the first row's SKU";
  // The thousands comma is removed: "1,299.00" is 1299.00, or 129900 cents.
  EXPECT_EQ(volcano["price_cents"], 129900);
  EXPECT_EQ(volcano["sold_file"], "Science/Volcano Science Unit.zip");
  EXPECT_EQ(volcano["pictures"], Json::array());
  // Its only picture was refused for its host, so there is nothing to make a cover from.
  EXPECT_EQ(volcano["cover"], nullptr);

  EXPECT_EQ(draft["products"][2]["folder"], "FR-1");
  // "free" cannot be read as an amount, so the price is left open and not set to 0.
  EXPECT_EQ(draft["products"][2]["price_cents"], nullptr);
  EXPECT_EQ(draft["products"][2]["sold_file"], "Spelling Lists.pdf");
  // Row ids count the untitled row too: this is the fifth row of the file but the fourth product.
  EXPECT_EQ(draft["products"][3]["folder"], "row-5") << "a SKU already used gives the row id";
  EXPECT_EQ(draft["products"][3]["sold_file"], nullptr) << "each file goes to one listing";

  EXPECT_EQ(view["currency"], nullptr);
  // The one failed picture is the address on the other website; the plain-HTTP one was never tried
  // and is not counted.
  EXPECT_EQ(view["notes"],
            Json::array({"Etsy's listings file doesn't include reviews or your file names, so we matched each listing "
                         "by its title. Check each file below.",
                         "1 picture couldn't be downloaded from Etsy. Choose another picture where a cover is "
                         "missing."}));
  // Only the three "https://" addresses are tried, the one from another website included.
  const std::vector<std::pair<std::string, Json>> expected_events = {
      {"etsy-progress", Json::parse(R"({"step":"pictures","done":1,"total":3})")},
      {"etsy-progress", Json::parse(R"({"step":"pictures","done":2,"total":3})")},
      {"etsy-progress", Json::parse(R"({"step":"pictures","done":3,"total":3})")},
  };
  // Progress counts pictures that are dealt with, whether they were already on disk or refused, so
  // it reaches 3 of 3 despite the failure.
  EXPECT_EQ(app_->events(), expected_events);

  std::optional<FolderDraft> saved = load_folder_draft(set_folder_);
  ASSERT_TRUE(saved);
  // The answer and the saved draft must be the same, so the page and a later read start from equal
  // data.
  EXPECT_EQ(serialize_folder_draft(*saved), draft);
}

TEST_F(EtsyReadCsv, ASecondReadKeepsTheTeachersEdits) {
  read(std::nullopt);
  std::optional<FolderDraft> saved = load_folder_draft(set_folder_);
  ASSERT_TRUE(saved);
  // The name used when the call gives no store.
  EXPECT_EQ(saved->store_name, "My Etsy shop");
  saved->store_name = "Maple Room Resources";
  // The title now differs from the one in the listings file, so the second read has to recognise
  // the product by something other than its title.
  saved->products[0].title = "Fraction Task Cards (edited)";
  saved->products[1].include = false;
  // This listing had no file, and Notes.txt matches no title, so finding it again can only come
  // from the saved draft.
  saved->products[3].sold_file = "Notes.txt";
  ASSERT_TRUE(save_folder_draft(set_folder_, *saved));

  const Json draft = read("Another Name")["draft"];
  EXPECT_EQ(draft["store_name"], "Maple Room Resources") << "the saved name stands";
  EXPECT_EQ(draft["products"][0]["title"], "Fraction Task Cards (edited)");
  EXPECT_EQ(draft["products"][1]["include"], false);
  EXPECT_EQ(draft["products"][3]["sold_file"], "Notes.txt");
  // A product without edits keeps the file matched by title.
  EXPECT_EQ(draft["products"][2]["sold_file"], "Spelling Lists.pdf");
}

TEST_F(EtsyReadCsv, TheShopsCurrencyIsAnsweredUnlessDollars) {
  // Rows with a blank currency are passed over, so the third row decides. The column names are in
  // small letters here and are found all the same.
  ASSERT_TRUE(write_file(csv_, "title,price,currency_code\nOne,1.00,\nTwo,2.00,\nThree,3.00,EUR\n"));
  EXPECT_EQ(read()["currency"], "EUR");
  ASSERT_TRUE(write_file(csv_, "TITLE,PRICE\nOne,1.00\n"));
  const Json view = read();
  EXPECT_EQ(view["currency"], nullptr);
  // What remains is the note about matching by title, which comes with a read even when no picture
  // is tried.
  EXPECT_EQ(view["notes"].size(), 1u) << "no picture failed";
}

TEST_F(EtsyReadCsv, FailuresEndTheReadAndSaveNothing) {
  const std::string folder = tree_.root_text();
  struct Case {
    Json args;
    std::string text;
  };
  // The first two rows give a file and a missing path as the folder, and both get the same text.
  // The last two fail on their arguments, before any file is opened.
  const Case cases[] = {
      {{{"csv", csv_.string()}, {"files", (tree_.root() / "Notes.txt").string()}}, "That folder could not be opened."},
      {{{"csv", csv_.string()}, {"files", (tree_.root() / "gone").string()}}, "That folder could not be opened."},
      {{{"csv", (tree_.outside() / "missing.csv").string()}, {"files", folder}},
       "That Etsy listings file could not be opened ("},
      {{{"csv", csv_.string()}}, "invalid args `files` for command `etsy_read_csv`: command etsy_read_csv missing "
                                 "required key files"},
      {{{"csv", csv_.string()}, {"files", folder}, {"store", 3}},
       "invalid args `store` for command `etsy_read_csv`: invalid type: integer `3`, expected a string"},
  };
  for (const Case& c : cases) {
    Answer answer = send(c.args);
    EXPECT_FALSE(answer.ok);
    // The text for a missing listings file ends in a reason from the system, so only the beginning
    // is compared.
    EXPECT_TRUE(answer.text.starts_with(c.text)) << answer.text;
  }

  const fs::path empty = tree_.outside() / "empty.csv";
  // The column is there but the only row has no title, which leaves no listings. The next file has
  // a row but no TITLE column and gets a different message.
  ASSERT_TRUE(write_file(empty, "TITLE,SKU\n,A1\n"));
  EXPECT_EQ(send({{"csv", empty.string()}, {"files", folder}}).text, "That Etsy listings file has no listings in it.");
  ASSERT_TRUE(write_file(empty, "NAME,SKU\nOne,A1\n"));
  EXPECT_EQ(send({{"csv", empty.string()}, {"files", folder}}).text,
            "That file has no TITLE column. Download \"Currently for Sale Listings\" from Etsy's Shop Manager "
            "(Settings, then Options, then Download Data).");

  // A set folder that cannot be made: the pictures only count as failed, the save ends the read.
  const fs::path blocked = tree_.outside() / "blocked";
  ASSERT_TRUE(write_file(blocked, "a file where the data folder should be"));
  app_->data_folder = blocked;
  Answer unsaved = send({{"csv", csv_.string()}, {"files", folder}});
  EXPECT_FALSE(unsaved.ok);
  EXPECT_EQ(unsaved.text, "Not a directory (os error 20)");
  // The earlier failures sent no events, so these three belong to this read: its pictures step ran
  // to the end before the save failed.
  EXPECT_EQ(app_->events().size(), 3u);

  app_->data_folder = Error("no home folder");
  EXPECT_EQ(send({{"csv", csv_.string()}, {"files", folder}}).text,
            "This computer has no folder for app data: no home folder");
  // Looks in the first data folder, which the argument and file failures above were run against,
  // to show that none of them left a draft there.
  EXPECT_FALSE(fs::exists(set_folder_ / DRAFT_FILE_NAME));
  EXPECT_EQ(app_->events().size(), 3u) << "only the read that got to its pictures sent events";
}

}  // namespace
}  // namespace lf::app
