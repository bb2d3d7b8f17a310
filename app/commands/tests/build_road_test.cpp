// From a finished draft to an upload: `build_folder` through the real
// dispatcher builds the set under the application's data folder, its check
// report reads as the folder check's does, and the upload sends every file
// of the set exactly once against the fake gateway (see export_road_fixture.h).
#include <map>

#include "dispatcher.h"
#include "draft_samples.h"
#include "export_road_fixture.h"
#include "gate_commands.h"
#include "lf/base/digest.h"
#include "lf/base/safe_file.h"
#include "lf/drafts/draft.h"
#include "test_pictures.h"

namespace lf::app {
namespace {

using test::ExportRoad;
namespace fs = std::filesystem;

// Adds a data folder of its own to the shared fixture, so that built sets land in a temporary
// folder apart from the teacher's files in `dir_`.
class BuildRoad : public ExportRoad {
 protected:
  void SetUp() override {
    ExportRoad::SetUp();
    app_->data_folder = data_.path();
  }

  // Sends the draft in serialized form, as a command argument, so the build also covers reading it
  // back. The reply is caught by reference, which works only because the task has finished before
  // this function returns.
  Answer build(const FolderDraft& draft) {
    std::optional<Answer> answer;
    CommandCall call{"build_folder", Json{{"draft", serialize_folder_draft(draft)}}, app_,
                     Reply([&answer](Answer a) { answer = std::move(a); })};
    EXPECT_TRUE(dispatch_command(call));
    return answer.value();  // the recording application runs tasks at once
  }

  lf::test::TempDir data_;
};

// Gives the sample product a price of 300 cents. Covers, previews and the sold file are left to
// the test.
ProductDraft product(const std::string& id, const std::string& title) {
  ProductDraft made = lf::test::included_product(id, title, "Science");
  made.price_cents = 300;
  return made;
}

// The pictures are chosen to take different ways through the build. The small PNG and JPG go up as
// they are, the GIF banner is turned into a PNG, and the large noisy cover, which compresses
// badly, goes over the size limit and is replaced by a smaller JPG.
TEST_F(BuildRoad, ABuiltDraftIsCheckedAndUploadedFileByFile) {
  const fs::path& root = dir_.path();
  dir_.write("banner.gif", lf::test::encode_test_picture({.width = 60, .height = 20}, "gif"));
  dir_.write("Plants/cover.png", lf::test::encode_test_picture({.width = 40, .height = 30}, "png"));
  dir_.write("Plants/inside.jpg", lf::test::encode_test_picture({.width = 30, .height = 40}, "jpg"));
  dir_.write("Plants/plants.pdf", "%PDF plants");
  dir_.write("Rocks/cover.png", lf::test::encode_test_picture({.width = 1400, .height = 1000, .noise = true}, "png"));
  dir_.write("Rocks/rocks.zip", "PK rocks");

  FolderDraft draft;
  draft.root = root.string();
  draft.store_name = "Maple Room";
  draft.banner = "banner.gif";
  ProductDraft plants = product("plants", "Plants");
  plants.cover = "Plants/cover.png";
  plants.previews = {"Plants/inside.jpg"};
  plants.sold_file = "Plants/plants.pdf";
  ProductDraft rocks = product("rocks", "Rocks");
  rocks.cover = "Rocks/cover.png";
  rocks.sold_file = "Rocks/rocks.zip";
  draft.products = {plants, rocks};
  // The first field ties the review to the product with the id "plants". This one review is what
  // makes the reviews gate ask for agreement further down.
  draft.reviews = {ReviewDraft{"plants", 5, "Lovely", "Great", "Ann", "2024-03-01", {}, {}, {}, "rv-1"}};

  const Answer answer = build(draft);
  ASSERT_TRUE(answer.ok) << answer.text;
  const auto job = held_job();
  ASSERT_TRUE(job);
  const fs::path set_folder = job->folder;
  // The set lies exactly two levels below the data folder, so it is not written among the
  // teacher's own files.
  EXPECT_EQ(set_folder.parent_path().parent_path(), data_.path());
  EXPECT_EQ(answer.text,
            R"({"kind":"set","parts":1,"totals":{"stores":1,"products":2,"bundles":0,"reviews":1,"questions":0,)"
            R"("files":6,"bytes":)" + std::to_string([&] {
              // The bytes come from two places: four of the teacher's files at their own size, and
              // the pictures the build made under the set's images folder. Rocks/cover.png is not
              // in the list because its smaller copy is sent instead. With the banner this gives
              // the six files of the totals.
              uint64_t bytes = 0;
              for (const char* name :
                   {"Plants/cover.png", "Plants/inside.jpg", "Plants/plants.pdf", "Rocks/rocks.zip"}) {
                bytes += fs::file_size(root / name);
              }
              for (const auto& entry : fs::recursive_directory_iterator(set_folder / "images")) {
                if (entry.is_regular_file()) bytes += entry.file_size();
              }
              return bytes;
            }()) + R"(},"issues":[],"notes":["We made 1 smaller copies of pictures that were over the size limit. )"
            R"(Your own pictures are unchanged."],"subjects":[]})");

  // The folder check of the built set reads it the same way.
  auto checked = check_folder(*app_, set_folder.string());
  ASSERT_TRUE(checked) << checked.error().message();
  // The note about smaller copies belongs to the build, and a later check of the folder does not
  // repeat it. It is emptied here so that everything else can be compared as a whole.
  Json plain = Json::parse(answer.text);
  plain["notes"] = Json::array();
  EXPECT_EQ(to_compact(*checked), to_compact(plain));
  // The same draft must build a second time. It also makes a build, not the folder check, the last
  // step before the gate and the upload.
  ASSERT_TRUE(build(draft).ok);

  // The set holds a review, so the gate must ask, and the agreement has to be given before the
  // upload starts.
  auto gate = reviews_gate(app_->state());
  ASSERT_TRUE(gate) << gate.error().message();
  ASSERT_EQ((*gate)["gate"]["kind"], "must_ask") << to_compact(*gate);
  ASSERT_TRUE(agree(app_->state(), "I agree"));

  auto events = upload();
  ASSERT_EQ(events.back().payload["phase"], "done") << testing::PrintToString(test::describe(events));

  // Every file of the set was asked for and arrived once, with the bytes
  // of the file it names.
  std::map<std::string, int> asked;
  const Json state = gateway_.state();
  for (const Json& import : state["imports"]) {
    for (const Json& file : import["files"]) {
      // Counts by path over all imports, so a file asked for in two of them would show as 2 and
      // fail the comparison below.
      ++asked[file["path"].get<std::string>()];
      EXPECT_TRUE(file["received"].get<bool>()) << file["path"];
    }
  }
  EXPECT_EQ(asked, (std::map<std::string, int>{{"images/store/banner-lessonfair.png", 1},
                                               {"images/plants/cover.png", 1},
                                               {"images/plants/inside.jpg", 1},
                                               {"files/plants/plants.pdf", 1},
                                               {"images/rocks/cover-lessonfair.jpg", 1},
                                               {"files/rocks/rocks.zip", 1}}));
  // Counts the uploads themselves. Six paths were asked for, so a file sent twice would make this
  // seven even if the gateway's final state looked right.
  size_t file_puts = 0;
  for (const auto& request : gateway_.requests()) {
    file_puts += request.method == "PUT" && request.target.find("/files/") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(file_puts, asked.size());
  // Holds five paths, not six, because the banner belongs to the store and not to a product.
  std::map<std::string, std::string> sent;  // a product's file to its digest
  for (const Json& item : state["items"]) {
    for (const Json& file : item["files"]) sent.emplace(file["path"], file["sha256"]);
  }
  // Untouched files are compared with the teacher's originals, and the made cover with the copy in
  // the set folder. This shows that each path carried the right bytes, not only that something
  // arrived.
  auto digest_of = [](const fs::path& file) { return sha256_hex(*read_file(file)); };
  EXPECT_EQ(sent,
            (std::map<std::string, std::string>{
                {"images/plants/cover.png", digest_of(root / "Plants/cover.png")},
                {"images/plants/inside.jpg", digest_of(root / "Plants/inside.jpg")},
                {"files/plants/plants.pdf", digest_of(root / "Plants/plants.pdf")},
                {"images/rocks/cover-lessonfair.jpg", digest_of(set_folder / "images/rocks/cover-lessonfair.jpg")},
                {"files/rocks/rocks.zip", digest_of(root / "Rocks/rocks.zip")},
            }));
  size_t reviews = 0;
  for (const Json& item : state["items"]) reviews += item["reviews"].size();
  EXPECT_EQ(reviews, 1u);
}

}  // namespace
}  // namespace lf::app
