// The shop read from start to end: the fake gateway's scripted Etsy shop
// (three pages of active listings and listings in the other states, their
// files, the reviews) over real sockets, pictures from the fake picture
// host, files matched in a fixture folder, and the sign-in in memory. The
// Etsy calls' pauses are recorded, never slept.
#include "etsy_read_commands.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "credentials.h"
#include "dispatcher.h"
#include "fake_app.h"
#include "fake_gateway/fake_gateway.h"
#include "fake_shops/picture_host.h"
#include "fake_shops/pictures.h"
#include "folder_tree.h"
#include "lf/base/text.h"
#include "lf/drafts/draft_file.h"
#include "lf/drafts/set_folders.h"

namespace lf::app {
namespace {

namespace fs = std::filesystem;

// The same number is spelled out again in SHOP_PATH, so the two have to change together.
constexpr int64_t SHOP_ID = 48211937;
// Path as the gateway receives it. The tests script answers for calls below it and compare whole
// targets against it, query included.
const std::string SHOP_PATH = "/etsy/api/v3/application/shops/48211937";
// Content of the local PDF and, through its size, of the listing's file entry as well. Both sides
// use this one string, so name and size (32 bytes) agree and the file can be matched.
const std::string FRACTIONS_PDF = "32 task cards and an answer key.";

// Each test gets its own gateway, picture host, folder tree and app. A test hands the gateway a
// shop, calls read(), then looks at the answer, the app's events, the recorded pauses and the
// requests that reached the two servers.
class EtsyRead : public ::testing::Test {
 protected:
  // Puts in place what a read needs before it can start: the gateway's address, the API key, an
  // Etsy sign-in and a data folder. FailuresEndTheRead takes some of these away again to see the
  // message for each.
  void SetUp() override {
    setenv("LESSONFAIR_GATEWAY_URL", gateway_.url().c_str(), 1);
    ASSERT_TRUE(app_->store().set(API_KEY_ENTRY, gateway_.options().api_key));
    ASSERT_TRUE(save_etsy_tokens(signed_in(), app_->store()));
    // Drafts and pictures go outside the folder that is searched for sold files. The folder does
    // not exist yet, which lets a test check that a failed read created nothing.
    app_->data_folder = tree_.outside() / "data";
    // The zip's name equals the title of listing 1003, while Phonics.pdf shares just one word with
    // "Phonics Flash Cards". One is meant to match and the other is not.
    tree_.files({"Science/Volcano Science Unit.zip", "Reading/Phonics.pdf"});
    tree_.file("Math/Fractions-Task-Cards.pdf", 1700000000, FRACTIONS_PDF);
    for (int i = 1; i <= 6; ++i) {
      // Picture 5 is left out on purpose: it belongs to listing 1003 and stands for a picture that
      // cannot be downloaded.
      if (i != 5) pictures_.serve(fill("/il/{}.jpg", i), fake::jpeg_picture(), "image/jpeg");
    }
  }
  // The variable belongs to the whole process, so it would otherwise point later tests at a
  // gateway that is gone.
  void TearDown() override { unsetenv("LESSONFAIR_GATEWAY_URL"); }

  // Takes the tokens from the gateway itself, so that the gateway knows the access token the read
  // will send.
  EtsyTokens signed_in() { return *parse_etsy_tokens(gateway_.sign_in_tokens("etsy"), unix_now()); }

  // Builds one listing in the shape of Etsy's API. The price is an amount over a divisor: 450 /
  // 100 is 4.50 EUR, which the draft must hold as 450 cents. Without `files` the listing names no
  // file, and a sold file can then be matched by title alone.
  Json listing(int64_t id, const std::string& title, const std::string& state, std::vector<int> pictures = {},
               Json files = Json::array(), const std::string& type = "download") {
    Json images = Json::array();
    for (size_t i = 0; i < pictures.size(); ++i) {
      // Ranks count from 1 while the index counts from 0, so the first picture given has rank 1
      // and is expected as the cover.
      images.push_back({{"url_fullxfull", pictures_.url(fill("/il/{}.jpg", pictures[i]))}, {"rank", i + 1}});
    }
    return {{"listing_id", id},
            {"title", title},
            {"description", "About " + title + "."},
            {"state", state},
            {"listing_type", type},
            {"tags", Json::array({"fractions", "task cards"})},
            {"price", {{"amount", 450}, {"divisor", 100}, {"currency_code", "EUR"}}},
            {"images", images},
            {"files", files}};
  }

  // 201 active listings (three pages), then one each in draft, inactive and
  // expired; pictures 4, 0 and 2 of them (one missing from the host).
  Json shop(Json listings) {
    // Adds the same two reviews to whatever listings are given. The first has words and reaches
    // the draft; the second has stars and an empty text, so it is counted in the notes and left
    // behind.
    return {{"shop_id", SHOP_ID},
            {"shop", {{"shop_id", SHOP_ID}, {"shop_name", "MsRiveraTeaches"}, {"currency_code", "EUR"}}},
            {"listings", std::move(listings)},
            {"reviews", Json::array({{{"listing_id", 1001}, {"transaction_id", 77}, {"rating", 5},
                                      {"review", "My students loved these!"}, {"create_timestamp", 1706000000}},
                                     {{"listing_id", 1003}, {"rating", 4}, {"review", ""}}})}};
  }
  // Positions in the draft follow this order, and the tests index by them: 0 is listing 1001, 1 to
  // 199 are the worksheets 2 to 200, 200 is 1002, 201 is 1003, 202 is 1004 and 203 is 1005.
  Json full_shop() {
    Json listings = Json::array();
    // The title carries an HTML entity, as the draft is expected to show a plain "&". This is also
    // the one listing with a file entry to match by name and size.
    listings.push_back(listing(1001, "Fractions Task Cards &amp; Answer Key", "active", {1, 2, 3, 4},
                               Json::array({{{"filename", "Fractions-Task-Cards.pdf"},
                                             {"size_bytes", FRACTIONS_PDF.size()}, {"rank", 1}}})));
    // 199 fillers without pictures or files. With 1001 and 1002 they make 201 active listings, one
    // more than two full pages of 100, which forces a third page.
    for (int64_t id = 2; id <= 200; ++id) listings.push_back(listing(id, fill("Worksheet {}", id), "active"));
    listings.push_back(listing(1002, "Phonics Flash Cards", "active"));
    listings.push_back(listing(1003, "Volcano Science Unit", "draft", {5, 6}));
    listings.push_back(listing(1004, "Printed Poster", "inactive", {}, Json::array(), "physical"));
    listings.push_back(listing(1005, "Old Bundle", "expired"));
    return shop(std::move(listings));
  }

  // Runs the read with a pause function that notes the wait and returns at once. The pauses add up
  // over several reads in one test, as nothing clears them.
  Result<Json> read(const std::optional<std::string>& store = std::nullopt) {
    return etsy_read(*app_, tree_.root_text(), store, EtsyPacing{[this](std::chrono::milliseconds wait) {
                       pauses_.push_back(wait);
                     }});
  }

  // Targets in the order in which the gateway recorded them, so a test can check the position of a
  // call as well as its presence.
  std::vector<std::string> gateway_targets() const {
    std::vector<std::string> targets;
    for (const auto& request : gateway_.requests()) targets.push_back(request.target);
    return targets;
  }

  // The events of the shop read itself, before the pictures: listings after
  // each of the four states, files after each of the `files` calls, reviews.
  static std::vector<std::pair<std::string, Json>> read_events(std::vector<uint64_t> listings, uint64_t files,
                                                               uint64_t reviews) {
    std::vector<std::pair<std::string, Json>> events;
    auto progress = [&](const char* step, uint64_t done, uint64_t total) {
      events.emplace_back("etsy-progress", Json{{"step", step}, {"done", done}, {"total", total}});
    };
    // The counts are running sums over the states, not the number in each state. The total is 0
    // throughout the shop read.
    for (uint64_t count : listings) progress("listings", count, 0);
    // File progress is given in thousandths, rounded down: with 203 calls the first reports 1000 /
    // 203 = 4 and the last 1000.
    for (uint64_t k = 1; k <= files; ++k) progress("files", k * 1000 / files, 0);
    progress("reviews", reviews, 0);
    return events;
  }

  fake::FakeGateway gateway_;
  fake::PictureHost pictures_;
  lf::test::FolderTree tree_{"Maple Room"};
  // Shared because a CommandCall takes the app as a shared pointer; etsy_read itself is handed a
  // plain reference.
  std::shared_ptr<test::FakeApp> app_ = std::make_shared<test::FakeApp>();
  std::vector<std::chrono::milliseconds> pauses_;
};

// One full read checked from all sides: the draft's products and reviews, the notes, the progress
// events, the gateway calls with their pauses, and what was saved.
TEST_F(EtsyRead, ReadsTheShopIntoItsSavedDraft) {
  gateway_.set_etsy_shop(full_shop());
  Result<Json> answer = read("Maple Room Resources");
  ASSERT_TRUE(answer) << answer.error().message();
  const Json& draft = (*answer)["draft"];
  EXPECT_EQ(draft["source"], "etsy");
  EXPECT_EQ(draft["origin"], "MsRiveraTeaches");
  EXPECT_EQ(draft["store_name"], "Maple Room Resources");
  // 201 active listings plus one each in draft, inactive and expired. It is an assertion because
  // the lines below index up to 203.
  ASSERT_EQ(draft["products"].size(), 204u);

  const Json& fractions = draft["products"][0];
  EXPECT_EQ(fractions["folder"], "1001");
  EXPECT_EQ(fractions["title"], "Fractions Task Cards & Answer Key");
  EXPECT_EQ(fractions["price_cents"], 450);
  EXPECT_EQ(fractions["sold_file"], "Math/Fractions-Task-Cards.pdf") << "the same name and size";
  EXPECT_EQ(fractions["include"], true);
  // Works out the set folder from the answered draft with the app's own function, so the test does
  // not repeat how that folder is named.
  const fs::path pictures = set_folder_for(tree_.outside() / "data", *deserialize_folder_draft(draft)) / "pictures";
  ASSERT_EQ(fractions["pictures"].size(), 4u);
  for (const Json& picture : fractions["pictures"]) {
    // The draft holds paths of downloaded files, not web addresses, and they sit directly in the
    // set's picture folder.
    EXPECT_EQ(fs::path(picture.get<std::string>()).parent_path(), pictures);
    EXPECT_TRUE(fs::file_size(picture.get<std::string>()) > 0);
  }
  EXPECT_EQ(fractions["cover"], fractions["pictures"][0]);

  const Json& phonics = draft["products"][200];
  EXPECT_EQ(phonics["folder"], "1002");
  EXPECT_EQ(phonics["sold_file"], nullptr) << "a title alone is not enough here";
  // Listing 1003 has no file entry, so its title is what finds the zip. Of its pictures 5 and 6
  // the first is not served, which leaves one.
  const Json& volcano = draft["products"][201];
  EXPECT_EQ(volcano["folder"], "1003");
  EXPECT_EQ(volcano["sold_file"], "Science/Volcano Science Unit.zip") << "matched by its title";
  EXPECT_EQ(volcano["pictures"].size(), 1u) << "one of its two pictures is missing on the host";
  EXPECT_EQ(draft["products"][202]["include"], false) << "a physical item";
  EXPECT_EQ(draft["products"][202]["note"],
            "Etsy ships this as a physical item, so it starts left out. Lessonfair sells downloads only.");
  EXPECT_EQ(draft["products"][203]["note"], "This listing is expired on Etsy, so it starts left out.");
  // The review without words is missing here and turns up in the notes instead.
  ASSERT_EQ(draft["reviews"].size(), 1u);
  EXPECT_EQ(draft["reviews"][0]["body"], "My students loved these!");

  EXPECT_EQ((*answer)["currency"], "EUR");
  EXPECT_EQ((*answer)["notes"],
            Json::array({"We found 1 review from your Etsy shop. They come with your products.",
                         "1 review has stars but no words, so it stays behind. Lessonfair reviews need words.",
                         "1 picture couldn't be downloaded from Etsy. Choose another picture where a cover is "
                         "missing."}));

  // Every listing but the physical one has its files read; both reviews are read.
  std::vector<std::pair<std::string, Json>> expected = read_events({201, 202, 203, 204}, 203, 2);
  // Four pictures of listing 1001 and two of 1003. The one that fails is counted too, so the
  // progress still reaches 6 of 6.
  for (uint64_t done = 1; done <= 6; ++done) {
    expected.emplace_back("etsy-progress", Json{{"step", "pictures"}, {"done", done}, {"total", 6}});
  }
  EXPECT_EQ(app_->events(), expected);

  const std::vector<std::string> targets = gateway_targets();
  // Two other calls come before the listings. Pages of 100 then start at offsets 0, 100 and 200,
  // so the third page is target 4.
  EXPECT_EQ(targets[2], SHOP_PATH + "/listings?state=active&includes=Images&limit=100&offset=0");
  EXPECT_EQ(targets[4], SHOP_PATH + "/listings?state=active&includes=Images&limit=100&offset=200");
  // One pause of 250 ms for each gateway request, the first and last included. The pictures come
  // from their own host and add no pause.
  EXPECT_EQ(pauses_, std::vector<std::chrono::milliseconds>(targets.size(), std::chrono::milliseconds(250)));

  // The sign-in learnt the shop's name; the draft is saved where the pictures are.
  EXPECT_EQ(load_etsy_tokens(app_->store())->shop, "MsRiveraTeaches");
  std::optional<FolderDraft> saved = load_folder_draft(pictures.parent_path());
  ASSERT_TRUE(saved);
  // Comparing the saved draft in its serialized form covers all its members at once and shows that
  // the page was given what is on disk.
  EXPECT_EQ(serialize_folder_draft(*saved), draft);
}

// Edits the saved draft between two reads of an unchanged shop. The second read has to start from
// that draft, not from Etsy's data alone.
TEST_F(EtsyRead, ASecondReadKeepsTheEditsAndFetchesNoPictureAgain) {
  gateway_.set_etsy_shop(full_shop());
  Result<Json> first = read("Maple Room Resources");
  ASSERT_TRUE(first) << first.error().message();
  const fs::path set_folder = set_folder_for(tree_.outside() / "data", *deserialize_folder_draft((*first)["draft"]));
  FolderDraft edited = *load_folder_draft(set_folder);
  // Three kinds of edit: a title that differs from Etsy's, a product switched off, and a file
  // chosen by hand where the first read found none.
  edited.products[0].title = "Fraction Task Cards (edited)";
  edited.products[201].include = false;
  edited.products[200].sold_file = "Reading/Phonics.pdf";
  ASSERT_TRUE(save_folder_draft(set_folder, edited));
  // Taken after the first read, so that the comparison below sees just what the second one
  // fetched.
  const int fetched = pictures_.hits("/il/1.jpg");

  Result<Json> second = read("Another Name");
  ASSERT_TRUE(second) << second.error().message();
  const Json& draft = (*second)["draft"];
  EXPECT_EQ(draft["store_name"], "Maple Room Resources") << "the saved name stands";
  EXPECT_EQ(draft["products"][0]["title"], "Fraction Task Cards (edited)");
  EXPECT_EQ(draft["products"][201]["include"], false);
  EXPECT_EQ(draft["products"][200]["sold_file"], "Reading/Phonics.pdf");
  EXPECT_EQ(draft["products"][0]["pictures"], (*first)["draft"]["products"][0]["pictures"]);
  EXPECT_EQ(pictures_.hits("/il/1.jpg"), fetched);
  // One request in each read: the picture was never stored, so the second read asks for it again.
  EXPECT_EQ(pictures_.hits("/il/5.jpg"), 2) << "only the missing picture is tried again";
}

// A 401 in the middle of the read leads to one token renewal and a fresh start from the listings.
// The test then lets the renewed token be refused as well, which ends the read.
TEST_F(EtsyRead, ARefusedTokenIsRenewedOnceAndTheShopReadAgain) {
  Json small = shop(Json::array({listing(1001, "Fractions Task Cards", "active", {1})}));
  gateway_.set_etsy_shop(small);
  // The reviews are the last call of the shop read, so the refusal comes when the listings and
  // files have already reported progress. That makes the restart visible in the events.
  gateway_.script(fake::scripted_answer("GET", SHOP_PATH + "/reviews", 401, R"({"error":"invalid_token"})"));
  // Has to be read now, as the renewal replaces the saved tokens.
  const std::string first_token = load_etsy_tokens(app_->store())->access_token;

  Result<Json> answer = read("   ");
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_EQ((*answer)["draft"]["store_name"], "MsRiveraTeaches") << "a blank store name is none";
  EXPECT_EQ((*answer)["currency"], "EUR");
  // The refused reviews call sends no progress; the second read starts again.
  std::vector<std::pair<std::string, Json>> expected = read_events({1, 1, 1, 1}, 1, 0);
  // Drops the reviews event, which is the last one, because the refused call never reports it. The
  // counts stay at 1 through the four states, as the shop has a single active listing.
  expected.pop_back();
  for (auto& event : read_events({1, 1, 1, 1}, 1, 2)) expected.push_back(std::move(event));
  expected.emplace_back("etsy-progress", Json{{"step", "pictures"}, {"done", 1}, {"total", 1}});
  EXPECT_EQ(app_->events(), expected);

  std::vector<std::string> refreshes;
  std::vector<std::string> tokens;
  // Sorts the requests into renewals and API calls. The renewal's own target does not start with
  // /etsy/api/, so it adds nothing to the tokens.
  for (const auto& request : gateway_.requests()) {
    if (request.target == "/etsy/refresh") refreshes.push_back(request.body);
    if (request.target.starts_with("/etsy/api/")) tokens.push_back(request.header("X-Etsy-Token").value_or(""));
  }
  EXPECT_EQ(refreshes.size(), 1u);
  const EtsyTokens renewed = *load_etsy_tokens(app_->store());
  EXPECT_NE(renewed.access_token, first_token);
  // The renewed tokens must still carry the shop's name that was saved with the old ones.
  EXPECT_EQ(renewed.shop, "MsRiveraTeaches");
  EXPECT_EQ(tokens.front(), first_token);
  EXPECT_EQ(tokens.back(), renewed.access_token);

  // Refused again after the renewal.
  fake::Script refused = fake::scripted_answer("GET", SHOP_PATH + "/reviews", 401, "");
  // Twice, for the first attempt and for the one after the renewal. With a single refusal the
  // second attempt would succeed.
  refused.times = 2;
  gateway_.script(refused);
  EXPECT_EQ(read().error().message(), "Your Etsy sign-in has run out. Connect Etsy again.");
}

// The steps build on each other: what one of them breaks stays broken for the next, so their order
// also shows which check comes first.
TEST_F(EtsyRead, FailuresEndTheRead) {
  gateway_.set_etsy_shop(shop(Json::array()));
  EXPECT_EQ(read().error().message(), "We didn't find any listings in your Etsy shop.");
  EXPECT_EQ(load_etsy_tokens(app_->store())->shop, "MsRiveraTeaches") << "saved before the read gave up";
  // An empty shop leaves no trace on disk, although the shop's name was already added to the
  // sign-in.
  EXPECT_FALSE(fs::exists(tree_.outside() / "data"));

  // Clears the calls of the read above, so that an empty list below speaks for the missing folder
  // alone.
  gateway_.clear_requests();
  Result<Json> no_folder = etsy_read(*app_, (tree_.root() / "gone").string(), std::nullopt, EtsyPacing{[](auto) {}});
  EXPECT_EQ(no_folder.error().message(), "That folder could not be opened.");
  EXPECT_TRUE(gateway_.requests().empty()) << "nothing is asked of the gateway";

  gateway_.set_etsy_shop(full_shop());
  // The status and the text of the body's `error` member both end up in the message.
  gateway_.script(fake::scripted_answer("GET", SHOP_PATH + "/reviews", 500, R"({"error":"reviews are down"})"));
  EXPECT_EQ(read().error().message(), "Etsy answered HTTP 500: reviews are down");

  app_->data_folder = Error("no home folder");
  EXPECT_EQ(read().error().message(), "This computer has no folder for app data: no home folder");

  // The data folder is still an error here, yet the message is about Etsy: the sign-in is looked
  // at before the data folder.
  ASSERT_TRUE(app_->store().remove(ETSY_ENTRY));
  EXPECT_EQ(read().error().message(), "Connect Etsy first.");
  // Now key and sign-in are both gone, and the missing key is the one reported.
  ASSERT_TRUE(app_->store().remove(API_KEY_ENTRY));
  EXPECT_EQ(read().error().message(), "Sign in again: your API key is not saved on this computer.");
}

// As the page sends it: the body runs as a task with its arguments read,
// here up to the folder check that comes before any call.
TEST_F(EtsyRead, TheCommandAsThePageSendsIt) {
  // Sends one command and gives back its text, whether answer or error. The reply writes into a
  // local variable, so run_tasks has to finish the work before the lambda returns.
  auto send = [this](Json args) {
    std::optional<Answer> answer;
    CommandCall call{"etsy_read", std::move(args), app_, Reply([&](Answer a) { answer = std::move(a); })};
    EXPECT_TRUE(dispatch_command(call));
    app_->run_tasks();
    return answer.value_or(Answer::failure("no answer")).text;
  };
  const std::string gone = (tree_.root() / "gone").string();
  // A null store passes as no store name: the command gets as far as the folder check.
  EXPECT_EQ(send({{"files", gone}, {"store", nullptr}}), "That folder could not be opened.");
  // The folder is missing here too, but the wrong type is reported, so the arguments are read
  // before the folder is opened.
  EXPECT_EQ(send({{"files", gone}, {"store", 3}}),
            "invalid args `store` for command `etsy_read`: invalid type: integer `3`, expected a string");
  EXPECT_EQ(send(Json::object()),
            "invalid args `files` for command `etsy_read`: command etsy_read missing required key files");
  EXPECT_TRUE(gateway_.requests().empty());
}

}  // namespace
}  // namespace lf::app
