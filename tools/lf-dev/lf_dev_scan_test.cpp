// `lf-dev scan`, `save`, `build`, `picture` and `etsy-csv` run the commands' own bodies:
// the answer on stdout, the draft and the set under the data folder given,
// a failure's sentence on stderr with exit status 1.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "draft_samples.h"
#include "folder_tree.h"
#include "lf/base/json.h"
#include "lf/base/safe_file.h"
#include "lf/drafts/draft_file.h"
#include "lf/drafts/set_folders.h"
#include "lf/shops/pictures.h"
#include "test_pictures.h"

namespace lf {
namespace {

namespace fs = std::filesystem;

// The status stays -1 unless the program exits by itself, so a crash never looks like one of its
// own exit codes.
struct Printed {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs lf-dev with the arguments (none may hold a quote) and collects what it prints.
Printed lf_dev(const fs::path& scratch, const std::string& args) {
  const fs::path out = scratch / "stdout";
  const fs::path err = scratch / "stderr";
  // The shell splits this line, so paths are wrapped in single quotes to keep one with a space
  // whole. Both output files are opened with >, which empties them, so one scratch folder serves
  // several runs without old text showing up.
  const std::string command =
      std::string("'") + LF_DEV_PROGRAM + "' " + args + " >'" + out.string() + "' 2>'" + err.string() + "'";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out).value(), read_file(err).value()};
}

// Three outcomes are told apart by exit status: 0 with JSON on stdout, 1 with a sentence on stderr
// when the work fails, and 2 with the usage text when the arguments are wrong.
TEST(LfDevScan, PrintsTheAnswerOrTheFailure) {
  test::FolderTree tree("Maple Room");
  tree.files({"Fractions/fractions.pdf", "Fractions/cover.png"});
  const fs::path data = tree.outside() / "data";
  const std::string quoted_root = "'" + tree.root_text() + "'";

  Printed scanned = lf_dev(tree.outside(), "scan " + quoted_root + " --store 'Maple' --data '" + data.string() + "'");
  ASSERT_EQ(scanned.status, 0) << scanned.err;
  const Json view = Json::parse(scanned.out);
  EXPECT_EQ(view["draft"]["store_name"], "Maple");
  // The id is the folder name in lower case: Fractions becomes fractions.
  EXPECT_EQ(view["draft"]["products"][0]["source_id"], "fractions");
  auto saved = load_folder_draft(folder_set_dir(data, tree.root_text()));
  ASSERT_TRUE(saved);
  // The draft is read back from the data folder and serialized again, so the printed answer must
  // be exactly what was saved, not merely similar.
  EXPECT_EQ(serialize_folder_draft(*saved), view["draft"]);

  Printed missing =
      lf_dev(tree.outside(), "scan '" + (tree.root() / "nothing").string() + "' --data '" + data.string() + "'");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "That folder could not be opened.\n");

  // The folder is valid here, so the unknown option --shop alone causes the usage error.
  Printed wrong = lf_dev(tree.outside(), "scan " + quoted_root + " --shop x");
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.err.find("usage: "), std::string::npos);
}

// One draft goes through the commands in the order a user would take: save with a cover missing,
// build refused for that reason, then build again once the cover is set. The picture command is
// tried on the same tree.
TEST(LfDevDrafts, SavesBuildsAndShowsPictures) {
  test::FolderTree tree("Maple Room");
  tree.files({"Fractions/fractions.pdf"});
  // This has to be a real picture, since the build and the picture command below both use it. Its
  // size of 64 by 32 is what the size check at the end is worked out from.
  write_file(tree.root() / "Fractions/cover.png", test::encode_test_picture({.width = 64, .height = 32}, "png")).ok();
  const fs::path data = tree.outside() / "data";
  const fs::path draft_file = tree.outside() / "draft.json";
  FolderDraft draft;
  draft.root = tree.root_text();
  draft.store_name = "Maple Room";
  // The product gets no cover yet, which is the one issue that save and the first build are
  // expected to report.
  ProductDraft product = test::included_product("Fractions", "Fractions");
  product.source_id = "fractions";
  product.sold_file = "Fractions/fractions.pdf";
  draft.products = {product};
  ASSERT_TRUE(write_file(draft_file, to_compact(serialize_folder_draft(draft))));
  const std::string data_option = " --data '" + data.string() + "'";

  Printed saved = lf_dev(tree.outside(), "save '" + draft_file.string() + "'" + data_option);
  // An open issue does not make save fail: the issues are its answer, and the draft is stored all
  // the same, as the comparison below shows.
  ASSERT_EQ(saved.status, 0) << saved.err;
  EXPECT_EQ(saved.out,
            R"([{"folder":"Fractions","title":"Fractions","what":"cover","message":"Choose a cover picture."}])"
            "\n");
  EXPECT_EQ(load_folder_draft(folder_set_dir(data, tree.root_text())), draft);

  // The same issue that save only listed stops a build, now as a plain sentence on stderr behind
  // the product's name, with nothing on stdout.
  Printed refused = lf_dev(tree.outside(), "build '" + draft_file.string() + "'" + data_option);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "Fractions: Choose a cover picture.\n");

  // The cover is named relative to the draft's root. The draft file must be written again, because
  // lf-dev reads the file and not this object.
  draft.products[0].cover = "Fractions/cover.png";
  ASSERT_TRUE(write_file(draft_file, to_compact(serialize_folder_draft(draft))));
  Printed built = lf_dev(tree.outside(), "build '" + draft_file.string() + "'" + data_option);
  ASSERT_EQ(built.status, 0) << built.err;
  const Json report = Json::parse(built.out);
  EXPECT_EQ(report["kind"], "set");
  EXPECT_EQ(report["issues"], Json::array()) << built.out;
  // The built set lands in the same folder as the saved draft, which is found from the data folder
  // and the root's text.
  EXPECT_TRUE(fs::exists(folder_set_dir(data, tree.root_text()) / "import.json"));

  Printed picture = lf_dev(tree.outside(), "picture " + std::string("'") + tree.root_text() + "' Fractions/cover.png");
  ASSERT_EQ(picture.status, 0) << picture.err;
  ASSERT_TRUE(picture.out.ends_with("\n"));
  // The output is a data URL followed by a line feed, which is cut off before the URL is decoded.
  const test::SeenPicture seen =
      test::look_at_picture(test::data_url_bytes(picture.out.substr(0, picture.out.size() - 1)));
  // The 64 by 32 picture comes back five times as large with its 2:1 shape kept: 64 * 5 = 320 and
  // 32 * 5 = 160.
  EXPECT_EQ(std::make_pair(seen.width, seen.height), std::make_pair(320, 160));
  Printed unreadable = lf_dev(tree.outside(), "picture '" + tree.root_text() + "' Fractions/fractions.pdf");
  EXPECT_EQ(unreadable.status, 1);
  // Only the start of the sentence is fixed; the reason in the brackets is left open and is
  // printed if the check fails.
  EXPECT_TRUE(unreadable.err.starts_with("could not read the picture (")) << unreadable.err;
}

// The store read itself runs against the fakes in the commands' tests; here
// only that lf-dev reaches its body, which checks the folder before it
// looks for a sign-in.
TEST(LfDevShopifyRead, RunsTheStoreReadsBody) {
  test::FolderTree tree("Store Files");
  Printed missing = lf_dev(tree.outside(), "shopify-read '" + (tree.root() / "nothing").string() + "' --store S");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "That folder could not be opened.\n");

  // With no arguments the program stops at the usage text, which must name this command's own
  // form.
  Printed wrong = lf_dev(tree.outside(), "shopify-read");
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.err.find("lf-dev shopify-read FILES"), std::string::npos);
}

// The run needs no network: one picture is in place before it starts and the other is turned away.
// Progress goes to stderr, so stdout holds the JSON answer alone and can be parsed whole.
TEST(LfDevEtsyCsv, PrintsEachEventThenTheAnswer) {
  test::FolderTree tree("Maple Room");
  tree.files({"Fractions Task Cards.pdf"});
  const fs::path data = tree.outside() / "data";
  const std::string cover = "https://i.etsystatic.com/1/r/il/a/2/il_fullxfull.2_a.jpg";
  // The picture from Etsy's host is there already; the other is refused for its host.
  fs::create_directories(data / "etsy-sets/listings-file/pictures");
  // The file must carry the name picture_name gives for the address, or the run would not find it
  // and would try to fetch the picture.
  ASSERT_TRUE(write_file(data / "etsy-sets/listings-file/pictures" / picture_name(cover), "picture"));
  const fs::path csv = tree.outside() / "listings.csv";
  ASSERT_TRUE(write_file(csv, "TITLE,PRICE,IMAGE1,IMAGE2,SKU\nFractions Task Cards,4.50," + cover +
                                  ",https://example.com/2.jpg,FR-1\n"));
  const std::string folder = " '" + tree.root_text() + "'";
  const std::string data_option = " --data '" + data.string() + "'";

  Printed read = lf_dev(tree.outside(), "etsy-csv '" + csv.string() + "'" + folder + " --store 'Maple'" + data_option);
  ASSERT_EQ(read.status, 0) << read.err;
  // IMAGE1 and IMAGE2 make a total of 2. The refused picture still counts as done, so the progress
  // reaches 2 of 2.
  EXPECT_EQ(read.err,
            "event etsy-progress {\"step\":\"pictures\",\"done\":1,\"total\":2}\n"
            "event etsy-progress {\"step\":\"pictures\",\"done\":2,\"total\":2}\n");
  const Json view = Json::parse(read.out);
  EXPECT_EQ(view["draft"]["store_name"], "Maple");
  // The product's folder is taken from the SKU column, while the file sold is the one in the tree
  // whose name matches the title.
  EXPECT_EQ(view["draft"]["products"][0]["folder"], "FR-1");
  EXPECT_EQ(view["draft"]["products"][0]["sold_file"], "Fractions Task Cards.pdf");
  EXPECT_EQ(view["notes"].size(), 2u);
  // The draft is saved beside the pictures folder that was filled above.
  auto saved = load_folder_draft(data / "etsy-sets" / "listings-file");
  ASSERT_TRUE(saved);
  EXPECT_EQ(serialize_folder_draft(*saved), view["draft"]);

  const std::string none = " '" + (tree.outside() / "none.csv").string() + "'";
  Printed missing = lf_dev(tree.outside(), "etsy-csv" + none + folder + data_option);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_TRUE(missing.err.starts_with("That Etsy listings file could not be opened (")) << missing.err;

  // The listings file exists, but the folder argument is left out, so this is a usage error and
  // not a failure to open something.
  Printed wrong = lf_dev(tree.outside(), "etsy-csv '" + csv.string() + "'");
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.err.find("usage: "), std::string::npos);
}

}  // namespace
}  // namespace lf
