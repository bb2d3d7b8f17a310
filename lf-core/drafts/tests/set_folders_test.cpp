// Set folders from a draft's identity. The digests are the first 12 hex
// digits of `printf '%s' ROOT | sha256sum`.
#include "lf/drafts/set_folders.h"

#include <gtest/gtest.h>

#include <string>

namespace lf {
namespace {

// The name is made from the last part of the path, or "folder" when that gives nothing usable, and
// the digest from the whole text. The text is not normalised first, so a closing "/" or "/." keeps
// the name but leads to another set folder, and a draft must keep its root spelled the same.
TEST(SetFolders, FolderSetsFromTheRootTextAsReceived) {
  struct Case {
    const char* root;
    const char* folder;
  };
  const Case cases[] = {
      {"/home/me/Teaching/Grade 3 Math", "grade-3-math-4eeef5381eca"},
      {"/home/me/Teaching/Grade 3 Math/", "grade-3-math-1c8d2d3cabfd"},  // same name, another digest
      {"/home/me/Teaching/Grade 3 Math/.", "grade-3-math-01025412cdd8"},
      {"", "folder-e3b0c44298fc"},
      {"/", "folder-8a5edab28263"},
      {"/home/me/..", "folder-449579643e76"},
      {"/home/me/!!!", "folder-5be7ec0b6630"},
      {"C:\\Teaching\\Grade 3 Math", "c-teaching-grade-3-math-de63953eada7"},  // one name on Linux
  };
  for (const auto& c : cases) {
    EXPECT_EQ(folder_set_dir("/data", c.root).native(), std::string("/data/folder-sets/") + c.folder) << c.root;
  }
}

// A known source and an origin give the folder without a digest. An origin that is empty or has no
// usable characters becomes "shop", while a missing one falls back to the root. Sources are
// matched with their case, so "Etsy" goes by the root as well.
TEST(SetFolders, ShopDraftsByTheirOrigin) {
  struct Case {
    const char* source;
    std::optional<std::string> origin;
    const char* folder;
  };
  const Case cases[] = {
      {"etsy", "Maple Room Prints", "etsy-sets/maple-room-prints"},
      {"etsy", "listings-file", "etsy-sets/listings-file"},
      {"shopify", "", "shopify-sets/shop"},
      {"shopify", "***", "shopify-sets/shop"},
      {"shopify", "maple-room.myshopify.com", "shopify-sets/maple-room-myshopify-com"},
      {"etsy", std::nullopt, "folder-sets/grade-3-math-4eeef5381eca"},  // no origin: by the root
      {"Etsy", "Maple Room Prints", "folder-sets/grade-3-math-4eeef5381eca"},
      {"", "Maple Room Prints", "folder-sets/grade-3-math-4eeef5381eca"},
  };
  for (const auto& c : cases) {
    FolderDraft draft;
    draft.root = "/home/me/Teaching/Grade 3 Math";
    draft.source = c.source;
    draft.origin = c.origin;
    EXPECT_EQ(set_folder_for("/data", draft).native(), std::string("/data/") + c.folder) << c.source;
  }
}

}  // namespace
}  // namespace lf
