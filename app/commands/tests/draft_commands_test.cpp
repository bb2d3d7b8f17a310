// The draft save and build commands and the picture command through the
// real dispatcher, with the application's data folder in a temporary folder.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>

#include "dispatcher.h"
#include "draft_commands.h"
#include "draft_samples.h"
#include "fake_app.h"
#include "folder_commands.h"
#include "lf/base/safe_file.h"
#include "lf/drafts/draft_file.h"
#include "lf/drafts/set_folders.h"
#include "lf/jobs/upload_job.h"
#include "picture_command.h"
#include "temp_dir.h"
#include "test_pictures.h"

namespace lf::app {
namespace {

namespace fs = std::filesystem;
using lf::test::TempDir;

// Starts each test from a draft with one product that lacks nothing. The draft's root and the
// application's data folder are separate temporary folders, so what the commands save never mixes
// with the files being sold.
class DraftCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    app_->data_folder = data_.path();
    draft_.root = root_.path().string();
    draft_.store_name = "Maple Room";
    // A real encoded picture, because the picture test decodes it again and checks its width; the
    // sold file needs no real content.
    root_.write("a/cover.png", lf::test::encode_test_picture({}, "png"));
    root_.write("a/a.pdf", "A");
    draft_.products = {complete("a", "Fractions")};
  }

  // Every product points at the same two files whatever its id, so a test can add products without
  // writing files and then take away just the part it is about.
  ProductDraft complete(const std::string& id, const std::string& title) {
    ProductDraft product = lf::test::included_product(id, title);
    product.cover = "a/cover.png";
    product.sold_file = "a/a.pdf";
    return product;
  }

  // Runs one call to its answer.
  Answer run(const std::string& name, Json args) {
    // Captured by reference, which works because the task is run before this function returns.
    std::optional<Answer> answer;
    CommandCall call{name, std::move(args), app_, Reply([&answer](Answer a) { answer = std::move(a); })};
    EXPECT_TRUE(dispatch_command(call));
    EXPECT_FALSE(answer) << name << " runs as a task";
    app_->run_tasks();
    // Throws when no answer came, so a lost reply ends the test instead of passing as an empty
    // text.
    return answer.value();
  }
  // The draft travels as JSON, so comparing the saved draft with draft_ also checks that nothing
  // is lost on the way.
  Answer run_draft(const std::string& name) { return run(name, Json{{"draft", serialize_folder_draft(draft_)}}); }

  // Worked out from the current root on each call, so it follows a test that changes the draft.
  fs::path set_folder() const { return folder_set_dir(data_.path(), draft_.root); }

  // The job is read under its mutex and returned as a shared pointer, so it stays alive after the
  // lock is gone and can be compared by identity.
  std::shared_ptr<UploadJob> held_job() {
    std::lock_guard lock(app_->state().prepared_job->mutex);
    return app_->state().prepared_job->job;
  }

  std::shared_ptr<test::FakeApp> app_ = std::make_shared<test::FakeApp>();
  TempDir root_;
  TempDir data_;
  FolderDraft draft_;
};

TEST_F(DraftCommands, SaveKeepsTheDraftAndAnswersItsNeeds) {
  Answer answer = run_draft("save_folder");
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(answer.text, "[]");
  EXPECT_EQ(load_folder_draft(set_folder()), draft_);

  ProductDraft bare = complete("b", "Bare");
  bare.cover.reset();
  bare.sold_file.reset();
  // Subjects match by exact spelling: "math" is not "Math", so it is reported as a missing
  // subject.
  bare.subject = "math";
  draft_.products.push_back(bare);
  answer = run_draft("save_folder");
  ASSERT_TRUE(answer.ok) << answer.text;
  // One product can have several needs, listed as file, cover, subject; the complete product adds
  // none.
  EXPECT_EQ(answer.text,
            R"([{"folder":"b","title":"Bare","what":"file","message":"Choose the file you sell for this product."},)"
            R"({"folder":"b","title":"Bare","what":"cover","message":"Choose a cover picture."},)"
            R"({"folder":"b","title":"Bare","what":"subject","message":"Choose a subject."}])");
  // Needs do not hold back the save: the unfinished draft is stored whole.
  EXPECT_EQ(load_folder_draft(set_folder()), draft_);
}

TEST_F(DraftCommands, SaveAndBuildPassOnWhereTheDraftCannotGo) {
  app_->data_folder = Error("no home folder");
  for (const char* command : {"save_folder", "build_folder"}) {
    EXPECT_EQ(run_draft(command).text, "This computer has no folder for app data: no home folder") << command;
  }
  // The data folder is now a plain file, so no folder can be made beneath it and the system
  // answers error 20, not a directory. Both commands pass that text on unchanged.
  app_->data_folder = data_.write("plain file", "x");
  for (const char* command : {"save_folder", "build_folder"}) {
    EXPECT_EQ(run_draft(command).text, "Not a directory (os error 20)") << command;
  }
}

TEST_F(DraftCommands, BuildRefusesWhileAnIncludedProductNeedsSomething) {
  // A job for an unrelated folder serves as a marker: a refused build must leave this very object
  // in place.
  auto before = std::make_shared<UploadJob>(UploadJob{"/somewhere/else", {}, {}, false});
  replace_prepared_job(*app_->state().prepared_job, before);

  ProductDraft left_out = complete("z", "Left out");
  left_out.include = false;
  left_out.cover.reset();
  ProductDraft no_cover = complete("b", "Second");
  no_cover.cover.reset();
  // Lacks both a title and a file to sell, to show that only the first lack is reported, the title
  // before the file.
  ProductDraft no_title = complete("c", "");
  no_title.sold_file.reset();
  struct Case {
    std::vector<ProductDraft> products;
    std::string refusal;
  };
  // In the first case the product left out is passed over although it comes first and has no
  // cover, so "Second" is named. In the second the title is empty, which is why the refusal starts
  // with a bare colon.
  for (const Case& c : std::vector<Case>{{{left_out, no_cover, no_title}, "Second: Choose a cover picture."},
                                         {{no_title, no_cover}, ": Type a name for this product."}}) {
    draft_.products = c.products;
    const Answer answer = run_draft("build_folder");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, c.refusal);
    // A refused build has still saved the draft; only import.json and the held job stay as they
    // were.
    EXPECT_EQ(load_folder_draft(set_folder()), draft_);
    EXPECT_FALSE(fs::exists(set_folder() / "import.json"));
    EXPECT_EQ(held_job(), before);
  }

  // Lacks only in a product left out: the set is built.
  draft_.products = {complete("a", "Fractions"), left_out};
  const Answer answer = run_draft("build_folder");
  ASSERT_TRUE(answer.ok) << answer.text;
  ASSERT_TRUE(held_job());
  EXPECT_EQ(held_job()->folder, set_folder());
}

TEST_F(DraftCommands, TheReportCountsTheSmallerCopiesBeforeTheBuildsNotes) {
  // Noise keeps the PNG from compressing. Even at three bytes a pixel, 1400 by 1000 comes to
  // 4,200,000 bytes, just over the 4,194,304 checked next.
  const std::string big = lf::test::encode_test_picture({.width = 1400, .height = 1000, .noise = true}, "png");
  ASSERT_GT(big.size(), 4u << 20);
  root_.write("b/big.png", big);
  root_.write("c/big.png", big);
  ProductDraft b = complete("b", "Bee");
  b.cover = "b/big.png";
  // No such file is written, yet the note speaks only of the type, so the name's ending is enough
  // to leave it out.
  b.preview_pdf = "b/notes.docx";
  ProductDraft c = complete("c", "Sea");
  // Here the cover stays small and the preview is big, so the count of 2 is made of one cover and
  // one preview.
  c.previews = {"c/big.png"};
  draft_.products = {complete("a", "Fractions"), b, c};

  Answer answer = run_draft("build_folder");
  ASSERT_TRUE(answer.ok) << answer.text;
  Json report = Json::parse(answer.text);
  EXPECT_EQ(report["kind"], "set");
  EXPECT_EQ(report["issues"], Json::array()) << answer.text;
  EXPECT_EQ(report["notes"], Json::parse(R"([
    "We made 2 smaller copies of pictures that were over the size limit. Your own pictures are unchanged.",
    "Bee: the preview file must be a PDF, so it was left out."])"));

  draft_.products = {complete("a", "Fractions"), b};
  // With no big picture left, the note about copies disappears altogether; it does not report 0.
  draft_.products[1].cover = "a/cover.png";
  answer = run_draft("build_folder");
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(Json::parse(answer.text)["notes"],
            Json::parse(R"(["Bee: the preview file must be a PDF, so it was left out."])"));
}

TEST_F(DraftCommands, NoRebuildOfTheSetBeingUploaded) {
  ASSERT_TRUE(run_draft("build_folder").ok);
  const auto built = held_job();
  app_->state().upload_running->store(true);
  draft_.store_name = "Renamed";
  const Answer refused = run_draft("build_folder");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, BEING_UPLOADED);
  EXPECT_EQ(load_folder_draft(set_folder())->store_name, "Renamed");  // saved all the same
  EXPECT_EQ(held_job(), built);
  // The old store name shows that the refused build did not touch the files being uploaded,
  // although the saved draft already has the new one.
  EXPECT_NE(read_file(set_folder() / "import.json")->find("Maple Room"), std::string::npos);

  // Another set may be built meanwhile; this one once the upload is over.
  FolderDraft other = draft_;
  // The set folder follows from the root, so a new root means another set. File paths are relative
  // to the root, hence they lose their "a/" below.
  other.root = (root_.path() / "a").string();
  other.products[0].cover = "cover.png";
  other.products[0].sold_file = "a.pdf";
  replace_prepared_job(*app_->state().prepared_job, built);
  EXPECT_TRUE(run("build_folder", Json{{"draft", serialize_folder_draft(other)}}).ok);
  // Building the other set replaced the held job. With the first one back, the cleared flag is the
  // only difference from the refused build.
  replace_prepared_job(*app_->state().prepared_job, built);
  app_->state().upload_running->store(false);
  ASSERT_TRUE(run_draft("build_folder").ok);
  EXPECT_NE(read_file(set_folder() / "import.json")->find("Renamed"), std::string::npos);
}

TEST_F(DraftCommands, PictureAnswersADataUrlOrTheReason) {
  Answer answer = run("picture", Json{{"root", draft_.root}, {"path", "a/cover.png"}});
  ASSERT_TRUE(answer.ok) << answer.text;
  const std::string url = Json::parse(answer.text).get<std::string>();
  EXPECT_EQ(lf::test::look_at_picture(lf::test::data_url_bytes(url)).width, 320);

  answer = run("picture", Json{{"root", draft_.root}, {"path", "a/a.pdf"}});
  EXPECT_FALSE(answer.ok);
  // Only the start is compared, because the reason in the brackets comes from whatever failed to
  // read the file.
  EXPECT_TRUE(answer.text.starts_with("could not read the picture (")) << answer.text;

  // Many at once all get their turn.
  std::vector<std::thread> callers;
  std::atomic<int> answered{0};
  for (int i = 0; i < 12; ++i) {
    // Calls the picture function directly from twelve threads, since run_tasks would not show them
    // competing. The threads only add to an atomic count; the check waits until all are joined.
    callers.emplace_back([&] { answered += picture(draft_.root, "a/cover.png").ok() ? 1 : 0; });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(answered.load(), 12);
}

}  // namespace
}  // namespace lf::app
