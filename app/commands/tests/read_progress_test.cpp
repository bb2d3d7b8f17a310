/*
 * Checks that a progress report reaches the application as one event, and that a name outside the
 * allowed characters is refused before anything is emitted.
 */
#include "read_progress.h"

#include <gtest/gtest.h>

#include "recording_app.h"

namespace lf::app {
namespace {

TEST(ReadProgress, SentWithItsFieldsInOrder) {
  test::RecordingApp app;
  ASSERT_TRUE(emit_read_progress(app, "etsy-progress", {"pictures", 3, 10}).ok());
  auto events = app.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "etsy-progress");
  // The dumped text is compared, so the order of the keys counts as well as their values.
  EXPECT_EQ(events[0].payload.dump(), R"({"step":"pictures","done":3,"total":10})");
}

// Letters outside ASCII pass; a lone 0xff byte, which is not UTF-8, does not.
TEST(ReadProgress, EventNames) {
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {
      {"etsy-progress", true}, {"shopify-progress", true}, {"a/b:c_d", true}, {"выгрузка2", true},
      {"", true},              {"has space", false},       {"dot.name", false}, {"\xff", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_event_name(c.name), c.valid) << c.name;
}

TEST(ReadProgress, InvalidNameIsNotSent) {
  test::RecordingApp app;
  EXPECT_FALSE(emit_read_progress(app, "bad name", {"products", 1, 0}).ok());
  EXPECT_TRUE(app.events().empty());
}

}  // namespace
}  // namespace lf::app
