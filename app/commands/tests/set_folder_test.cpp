// The set folder of a draft under the running application's data folder.
#include "set_folder.h"

#include <gtest/gtest.h>

#include "fake_app.h"
#include "recording_app.h"

namespace lf::app {
namespace {

// FakeApp supplies /tmp/lf-fake-app; below it come a folder for the source and one for the origin,
// where "Maple Room" turns into maple-room.
TEST(AppSetFolder, UnderTheApplicationsDataFolder) {
  auto app = std::make_shared<test::FakeApp>();
  FolderDraft draft;
  draft.source = "shopify";
  draft.origin = "Maple Room";
  auto folder = app_set_folder(*app, draft);
  ASSERT_TRUE(folder) << folder.error().message();
  EXPECT_EQ(folder->native(), "/tmp/lf-fake-app/shopify-sets/maple-room");
}

// RecordingApp starts with an error as its data folder, and that error's text must follow the
// fixed sentence.
TEST(AppSetFolder, NoDataFolderIsTheShellsReason) {
  auto app = std::make_shared<test::RecordingApp>();
  auto folder = app_set_folder(*app, FolderDraft{});
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message(), "This computer has no folder for app data: no app data folder in this test");
}

}  // namespace
}  // namespace lf::app
