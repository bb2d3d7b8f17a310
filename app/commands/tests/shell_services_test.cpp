/*
 * Checks that a keep-awake token runs its release once however often it is moved or reset, and
 * that the data folder is the user's own with the application identifier added.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "data_folder.h"
#include "keep_awake.h"

namespace lf::app {
namespace {

TEST(KeepAwake, ATokenReleasesOnceWhereverItIsMoved) {
  int released = 0;
  {
    KeepAwake token([&] { ++released; });
    EXPECT_TRUE(token.active());
    KeepAwake moved = std::move(token);
    EXPECT_FALSE(token.active());
    KeepAwake other;
    // This empties moved as well, so the single release waits until other leaves the block.
    other = std::move(moved);
    EXPECT_EQ(released, 0);
  }
  EXPECT_EQ(released, 1);

  KeepAwake reset([&] { ++released; });
  // The first reset takes the count from 1 to 2; the second finds nothing left to release.
  reset.reset();
  reset.reset();
  EXPECT_EQ(released, 2);
}

TEST(KeepAwake, WithoutAnApplicationTheUploadGoesOnUnkept) {
  KeepAwake token = keep_awake(nullptr, "Uploading to Lessonfair");
  EXPECT_FALSE(token.active());
}

TEST(DataFolder, TheUsersDataFolderWithTheApplicationIdentifier) {
  // GLib reads the variable once, on first use.
  setenv("XDG_DATA_HOME", "/home/teacher/.local/share", 1);
  auto folder = app_data_folder_path();
  ASSERT_TRUE(folder) << folder.error().message();
  EXPECT_EQ(folder->string(), "/home/teacher/.local/share/com.lessonfair.uploader");
}

}  // namespace
}  // namespace lf::app
