// The folder scan through the real dispatcher: the answer as the page
// reads it, the draft saved under the application's data folder, and the
// failures as the page shows them.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "dispatcher.h"
#include "fake_app.h"
#include "folder_tree.h"
#include "lf/drafts/draft_file.h"
#include "lf/drafts/set_folders.h"

namespace lf::app {
namespace {

namespace fs = std::filesystem;

// data is computed from tree, so it has to stay declared after it: members are initialised in the
// order they are declared.
class ScanFolderCommand : public ::testing::Test {
 protected:
  std::shared_ptr<test::FakeApp> app = std::make_shared<test::FakeApp>();
  lf::test::FolderTree tree{"My Store"};
  fs::path data = tree.outside() / "app data";

  void SetUp() override { app->data_folder = data; }

  // Runs one scan_folder call to its answer.
  Answer scan(Json args) {
    std::optional<Answer> answer;
    // The reply writes into a local variable by reference, so it has to arrive before scan
    // returns. run_tasks sees to that by draining the queue on this thread, and value() throws if
    // no reply came.
    CommandCall call{"scan_folder", std::move(args), app, Reply([&answer](Answer a) { answer = std::move(a); })};
    EXPECT_TRUE(dispatch_command(call));
    EXPECT_FALSE(answer) << "the scan runs as a task";
    app->run_tasks();
    return answer.value();
  }
  Json path_args() const { return Json{{"path", tree.root_text()}}; }
};

TEST_F(ScanFolderCommand, AnswersTheViewOfTheSavedDraft) {
  tree.files({"Math/Fractions/fractions.pdf", "Math/Fractions/cover.png", "Readme/notes.txt", "banner.jpg"});
  Json args = path_args();
  args["store"] = "Maple Room";
  const Answer answer = scan(args);
  ASSERT_TRUE(answer.ok) << answer.text;

  const Json view = Json::parse(answer.text);
  std::vector<std::string> keys;
  for (const auto& item : view.items()) keys.push_back(item.key());
  // The keys are collected in the answer's own order, so this pins their order, which is not
  // alphabetical, as well as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"draft", "needs", "grades", "types", "currency", "notes"}));
  EXPECT_EQ(view["draft"]["root"], tree.root_text());
  EXPECT_EQ(view["draft"]["store_name"], "Maple Room");
  EXPECT_EQ(view["draft"]["banner"], "banner.jpg");
  // Readme holds only a text file, so it is listed as skipped and makes no product.
  EXPECT_EQ(view["draft"]["skipped"], Json::parse(R"(["Readme"])"));
  const Json& product = view["draft"]["products"][0];
  EXPECT_EQ(product["folder"], "Math/Fractions");
  EXPECT_EQ(product["source_id"], "fractions");
  EXPECT_EQ(product["subject"], "Math");
  EXPECT_EQ(product["cover"], "Math/Fractions/cover.png");
  EXPECT_EQ(view["needs"], Json::array());
  EXPECT_EQ(view["grades"].size(), 22u);
  EXPECT_EQ(view["types"][0], "Digital Download");
  EXPECT_TRUE(view["currency"].is_null());
  EXPECT_EQ(view["notes"], Json::array());

  auto saved = load_folder_draft(folder_set_dir(data, tree.root_text()));
  ASSERT_TRUE(saved);
  // The draft read back from disk must serialize to the very draft that was answered, so page and
  // disk agree.
  EXPECT_EQ(serialize_folder_draft(*saved), view["draft"]);
  EXPECT_EQ(app->state().prepared_job->generation, 0u) << "the prepared job is not touched";
}

TEST_F(ScanFolderCommand, FailuresAreTheSentencesShown) {
  tree.file("picture only.png");
  // This path names a file, so it can't be opened as a folder. The root in the next call does
  // open, but holds only a loose picture.
  EXPECT_EQ(scan(Json{{"path", (tree.root() / "picture only.png").string()}}).text, "That folder could not be opened.");
  EXPECT_EQ(scan(path_args()).text,
            "We didn't find any products in this folder. Each product needs its own folder with the file you sell (a "
            "PDF or zip) and a cover picture.");
  // SetUp only names this folder, so finding it here would mean that a failed scan had saved
  // something.
  EXPECT_FALSE(fs::exists(data)) << "nothing saved";

  // Now there is a product to find, so the missing data folder is the reason left to fail.
  tree.file("Unit/u.pdf");
  app->data_folder = Error("no data folder is known for this user");
  const Answer no_data = scan(path_args());
  EXPECT_FALSE(no_data.ok);
  EXPECT_EQ(no_data.text, "This computer has no folder for app data: no data folder is known for this user");
}

// The three scans share one data folder, so each meets the draft saved by the one before: null
// gives no name, First is then taken, and Second does not replace it.
TEST_F(ScanFolderCommand, AStoreNameSavedBeforeStays) {
  tree.file("Unit/u.pdf");
  Json args = path_args();
  args["store"] = nullptr;
  EXPECT_EQ(Json::parse(scan(args).text)["draft"]["store_name"], "");
  args["store"] = "First";
  EXPECT_EQ(Json::parse(scan(args).text)["draft"]["store_name"], "First");
  args["store"] = "Second";
  EXPECT_EQ(Json::parse(scan(args).text)["draft"]["store_name"], "First");
}

}  // namespace
}  // namespace lf::app
