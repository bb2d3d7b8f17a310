// `lf-dev scan` runs the folder scan command's body: the answer on stdout,
// the draft saved under the data folder given, a failure's sentence on
// stderr with exit status 1.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "folder_tree.h"
#include "lf/base/json.h"
#include "lf/base/safe_file.h"
#include "lf/drafts/draft_file.h"
#include "lf/drafts/set_folders.h"

namespace lf {
namespace {

namespace fs = std::filesystem;

struct Printed {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs lf-dev with the arguments (none may hold a quote) and collects what it prints.
Printed lf_dev(const fs::path& scratch, const std::string& args) {
  const fs::path out = scratch / "stdout";
  const fs::path err = scratch / "stderr";
  const std::string command =
      std::string("'") + LF_DEV_PROGRAM + "' " + args + " >'" + out.string() + "' 2>'" + err.string() + "'";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out).value(), read_file(err).value()};
}

TEST(LfDevScan, PrintsTheAnswerOrTheFailure) {
  test::FolderTree tree("Maple Room");
  tree.files({"Fractions/fractions.pdf", "Fractions/cover.png"});
  const fs::path data = tree.outside() / "data";
  const std::string quoted_root = "'" + tree.root_text() + "'";

  Printed scanned = lf_dev(tree.outside(), "scan " + quoted_root + " --store 'Maple' --data '" + data.string() + "'");
  ASSERT_EQ(scanned.status, 0) << scanned.err;
  const Json view = Json::parse(scanned.out);
  EXPECT_EQ(view["draft"]["store_name"], "Maple");
  EXPECT_EQ(view["draft"]["products"][0]["source_id"], "fractions");
  auto saved = load_folder_draft(folder_set_dir(data, tree.root_text()));
  ASSERT_TRUE(saved);
  EXPECT_EQ(serialize_folder_draft(*saved), view["draft"]);

  Printed missing =
      lf_dev(tree.outside(), "scan '" + (tree.root() / "nothing").string() + "' --data '" + data.string() + "'");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "That folder could not be opened.\n");

  Printed wrong = lf_dev(tree.outside(), "scan " + quoted_root + " --shop x");
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.err.find("usage: "), std::string::npos);
}

}  // namespace
}  // namespace lf
