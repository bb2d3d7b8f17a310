// The upload run's bookkeeping and the plan of a set with its request
// bodies, all without any network.
#include <gtest/gtest.h>

#include "lf/base/text.h"
#include "lf/gateway/client.h"
#include "lf/upload/plan.h"
#include "lf/upload/uploader.h"

namespace lf {
namespace {

// Keeps the logged lines for the tests to compare and drops the file and byte events. It never
// asks to stop, so no run using it pauses.
struct RecordingReporter : UploadReporter {
  std::vector<std::string> lines;
  void log_line(const std::string& line) override { lines.push_back(line); }
  void file_done(const std::string&, FileOutcome, const std::optional<std::string>&) override {}
  void bytes_sent(const std::string&, uint64_t, uint64_t) override {}
  bool should_stop() override { return false; }
};

// A set built from a JSON object of section name -> list of row objects.
ImportSet make_set(const char* sections_json) {
  ImportSet set("/nowhere", true);
  Json sections = Json::parse(sections_json);
  for (auto it = sections.begin(); it != sections.end(); ++it) {
    // Counting starts again in each section, and the first row is number 1. The row numbers
    // expected in the tests below rest on this.
    uint64_t number = 0;
    for (const Json& values : it.value()) set.rows(it.key()).push_back(SetRow{it.key(), values, ++number});
  }
  return set;
}

// Members are built in the order they are declared, so the client and the reporter must stand
// before the run, which is given both. Moving the run up would hand it objects that do not exist
// yet.
struct Fixture {
  explicit Fixture(const char* sections_json) : run(make_set(sections_json), client, ProgressFile::in_memory("x"), reporter) {}
  ApiClient client{"http://127.0.0.1:9", ""};
  RecordingReporter reporter;
  UploadRun run;
};

TEST(UploadRun, StartsWithSixZeroTalliesAndTheSetsNotes) {
  ImportSet set = make_set("{}");
  set.notes = {"first", "second"};
  ApiClient client("http://127.0.0.1:9", "");
  RecordingReporter reporter;
  // The set is moved in, so the notes checked below have travelled from the set to the run.
  UploadRun run(std::move(set), client, ProgressFile::in_memory("x"), reporter);
  std::vector<std::string> order;
  // The tallies exist before anything is counted, so a target with no work still shows up with
  // zeros. They come out sorted by name, and "store pages" precedes "stores" because a space sorts
  // before "s".
  for (const auto& [target, tally] : run.tallies) {
    order.push_back(target);
    EXPECT_EQ(tally, Tally{});
  }
  EXPECT_EQ(order, (std::vector<std::string>{"bundles", "q-and-a", "resources", "reviews", "store pages", "stores"}));
  EXPECT_EQ(run.notes, (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(run.failures.empty());
  EXPECT_TRUE(run.reviews_allowed);
  // A new run has a callable already_done that answers no. The bundle step calls it without
  // checking, and an empty std::function would throw there.
  EXPECT_FALSE(run.already_done("tpt\nA"));
}

TEST(UploadRun, CountsAndFails) {
  Fixture f("{}");
  f.run.count("stores", "created");
  f.run.count("stores", "created");
  f.run.count("stores", "skipped");
  // The word "done" is neither "created" nor "skipped" but is still counted: two created leave 2
  // in the first place, and the other two places end at 1 each.
  f.run.count("stores", "done");
  EXPECT_EQ(f.run.tallies["stores"], (Tally{2, 1, 1}));
  // A target outside the six gets its tally on first use.
  f.run.count("elsewhere", "created");
  EXPECT_EQ(f.run.tallies["elsewhere"], (Tally{1, 0, 0}));

  // One call does three things, each checked below: it keeps the line in failures, logs the same
  // line with "FAIL " in front, and raises the failed count of the target.
  f.run.fail("resources", "import.json resources", 3, "cover_path", "is missing");
  EXPECT_EQ(f.run.failures, (std::vector<std::string>{"import.json resources row 3 [cover_path]: is missing"}));
  EXPECT_EQ(f.reporter.lines, (std::vector<std::string>{"FAIL import.json resources row 3 [cover_path]: is missing"}));
  EXPECT_EQ(f.run.tallies["resources"].failed, 1u);
}

TEST(UploadRun, NotesIgnoredReviewsOnlyForPositiveWholeCounts) {
  Fixture f("{}");
  // Counts add up by reason. The first two give 2 + 2 = 4 for "no_notice_record". A missing reason
  // and the number 7 both go under "unknown", 3 + 1 = 4. An empty text is a reason of its own and
  // keeps its 5.
  const char* ignored[] = {
      R"({"reviews_ignored": {"count": 2, "reason": "no_notice_record"}})",
      R"({"reviews_ignored": {"count": 2, "reason": "no_notice_record"}})",
      R"({"reviews_ignored": {"count": 3}})",
      R"({"reviews_ignored": {"count": 1, "reason": 7}})",
      R"({"reviews_ignored": {"count": 5, "reason": ""}})",
  };
  // None of these may change the sums: zero, a negative count, 2.0 because it is not stored as a
  // whole number, a value one above the largest signed 64-bit number, a missing count, a count
  // given as text, an answer that is a list, and one without the member.
  const char* unchanged[] = {
      R"({"reviews_ignored": {"count": 0, "reason": "a"}})",
      R"({"reviews_ignored": {"count": -4, "reason": "a"}})",
      R"({"reviews_ignored": {"count": 2.0, "reason": "a"}})",
      R"({"reviews_ignored": {"count": 9223372036854775808, "reason": "a"}})",
      R"({"reviews_ignored": {"reason": "a"}})",
      R"({"reviews_ignored": {"count": "2", "reason": "a"}})",
      R"([{"reviews_ignored": {"count": 2}}])",
      R"({"other": 1})",
  };
  for (auto text : ignored) f.run.note_ignored_reviews(Json::parse(text));
  for (auto text : unchanged) f.run.note_ignored_reviews(Json::parse(text));
  EXPECT_EQ(f.run.ignored_reviews, (std::map<std::string, uint64_t>{{"no_notice_record", 4}, {"unknown", 4}, {"", 5}}));
}

TEST(Plan, AlwaysFiveStepsWithTheirLabels) {
  Fixture f(R"({"stores": [{"store_key": "main", "store_name": "Main", "description": "d"}],
                "resources": [{"source_id": "A"}], "reviews": [{"source_id": "A", "body": "good"}]})");
  // Only this section gets its own label; the others fall back to their CSV file names.
  f.run.set.labels["resources"] = "import.json resources";
  f.run.reviews_allowed = false;
  auto steps = plan_upload(f.run.set, f.run.reviews_allowed);
  // A step with nothing to send stays in the plan with no items. The position of a step is
  // therefore fixed, and the tests below rely on it, such as steps[3] for bundles.
  ASSERT_EQ(steps.size(), 5u);
  const char* targets[] = {"store pages", "resources", "reviews", "bundles", "q-and-a"};
  const char* labels[] = {"stores.csv", "import.json resources", "reviews.csv", "bundles.csv", "q-and-a.csv"};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(steps[i].target, targets[i]);
    EXPECT_EQ(steps[i].label, labels[i]);
  }
  EXPECT_TRUE(steps[0].items.empty());  // name and description are not page content
  ASSERT_EQ(steps[1].items.size(), 1u);
  EXPECT_EQ(to_compact(steps[1].items[0].body), R"({"format_version":1,"resources":[{"source_id":"A"}]})");
  // The set does have a review row, so the empty step comes from the flag alone.
  EXPECT_TRUE(steps[2].items.empty());  // reviews not allowed
}

TEST(Plan, PageContentDecidesWhichStoresGetAPage) {
  struct Case {
    const char* values;
    bool content;
  };
  // Null, an empty text and an empty list count as no content. Zero, false, a single space and
  // even an empty object count as content, so a focal point of 0 is not lost. Name and description
  // never count, since they go into the store's creation.
  const Case cases[] = {
      {R"({"store_name": "x", "description": "y"})", false},
      {R"({"banner_focal_x": 0})", true},
      {R"({"tagline": "", "categories": [], "bio": null})", false},
      {R"({"tagline": " "})", true},
      {R"({"logo_path": {}})", true},
      {R"({"categories": ["a"]})", true},
      {R"({"bio": false})", true},
  };
  for (const auto& c : cases) EXPECT_EQ(has_page_content(Json::parse(c.values)), c.content) << c.values;

  Fixture f(R"({"stores": [{"store_key": "a"}, {"store_key": "b", "tagline": "Hi"}]})");
  auto steps = plan_upload(f.run.set, f.run.reviews_allowed);
  ASSERT_EQ(steps[0].items.size(), 1u);
  // The item is first in its step but keeps its row number in the set, which is what failure
  // messages name.
  EXPECT_EQ(steps[0].items[0].row.row, 2u);
  EXPECT_EQ(to_compact(steps[0].items[0].body),
            R"({"format_version":1,"stores":[{"store_key":"b","tagline":"Hi"}],"resources":[]})");
}

TEST(Plan, ReviewBodiesFindTheirItem) {
  // "A" names two resources and a bundle, "B" only a bundle, and "Z" nothing. The search looks at
  // resources first and takes the first row that fits, so r1 travels with "first", r2 with the
  // bundle, and r3 goes alone with an empty resources list.
  Fixture f(R"({"resources": [{"source_id": "A", "title": "first"}, {"source_id": "A", "title": "second"}],
                "bundles": [{"source_id": "A", "title": "bundle"}, {"source_id": "B"}],
                "reviews": [{"source_id": "A", "body": "r1"}, {"source_id": "B", "body": "r2"},
                            {"source_id": "Z", "body": "r3"}]})");
  auto steps = plan_upload(f.run.set, f.run.reviews_allowed);
  ASSERT_EQ(steps[2].items.size(), 3u);
  EXPECT_EQ(to_compact(steps[2].items[0].body),
            R"({"format_version":1,"resources":[{"source_id":"A","title":"first"}],"reviews":[{"source_id":"A","body":"r1"}]})");
  EXPECT_EQ(to_compact(steps[2].items[1].body),
            R"({"format_version":1,"resources":[],"bundles":[{"source_id":"B"}],"reviews":[{"source_id":"B","body":"r2"}]})");
  EXPECT_EQ(to_compact(steps[2].items[2].body),
            R"({"format_version":1,"resources":[],"reviews":[{"source_id":"Z","body":"r3"}]})");
}

TEST(Plan, BundleBodiesCarryTheirItemsFromThisSetInBundleOrder) {
  // Items are matched by source and id together, and a resource's source comes from its
  // name_values. The etsy item with id "A" therefore does not find the tpt resource "A".
  Fixture f(R"({"resources": [
      {"source_id": "A", "name_values": [{"name": "source", "value": "tpt"}], "title": "a"},
      {"source_id": "B", "name_values": [{"name": "source", "value": "tpt"}], "title": "b1"},
      {"source_id": "B", "name_values": [{"name": "source", "value": "tpt"}], "title": "b2"}],
    "bundles": [
      {"source_id": "X", "bundle_items": [{"source": "tpt", "source_id": "B"}, {"source": "tpt", "source_id": "A"},
                                          {"source": "etsy", "source_id": "A"}, {"source": "tpt", "source_id": "B"}]},
      {"source_id": "Y", "bundle_items": [{"source": "other", "source_id": "Q"}]},
      {"source_id": "W", "bundle_items": "not a list"}]})");
  auto steps = plan_upload(f.run.set, f.run.reviews_allowed);
  ASSERT_EQ(steps[3].items.size(), 3u);
  std::vector<std::string> titles;
  for (const auto& resource : steps[3].items[0].body["resources"]) titles.push_back(resource["title"]);
  // The four items B, A, etsy A, B give three resources: the etsy one has no match, and B is
  // repeated because the bundle lists it twice. This differs from the review lookup, where the
  // first of two rows wins.
  EXPECT_EQ(titles, (std::vector<std::string>{"b2", "a", "b2"}));  // the later of two rows with one key
  // The bundle row itself is sent unchanged, including the item with no match in the set.
  EXPECT_EQ(steps[3].items[0].body["bundles"][0]["bundle_items"].size(), 4u);
  // Neither an item from elsewhere nor a bundle_items that is plain text is an error: the
  // resources list is just empty.
  EXPECT_EQ(steps[3].items[1].body["resources"], Json::array());
  EXPECT_EQ(steps[3].items[2].body["resources"], Json::array());
  // Json keeps its members in the order they were added, so walking the body shows the order that
  // is sent.
  std::vector<std::string> order;
  for (auto it = steps[3].items[0].body.begin(); it != steps[3].items[0].body.end(); ++it) order.push_back(it.key());
  EXPECT_EQ(order, (std::vector<std::string>{"format_version", "resources", "bundles"}));
}

TEST(Plan, QuestionsGoInOneRequestPerItem) {
  Fixture f(R"({"resources": [{"source_id": "x", "title": "first"}, {"source_id": "x", "title": "second"}],
                "bundles": [{"source_id": "y"}],
                "q-and-a": [{"source_id": "x", "question": "q1"}, {"source_id": "y", "question": "q2"},
                            {"source_id": "x", "question": "q3"}, {"question": "q4"}]})");
  auto steps = plan_upload(f.run.set, f.run.reviews_allowed);
  // Four questions make three requests. q1 and q3 share item "x" and go together at the place of
  // q1, with row number 1. q2 goes with its bundle, and q4, which names no item, gets a request
  // without a listing.
  ASSERT_EQ(steps[4].items.size(), 3u);
  EXPECT_EQ(steps[4].items[0].row.row, 1u);
  EXPECT_EQ(to_compact(steps[4].items[0].body),
            R"({"format_version":1,"resources":[{"source_id":"x","title":"first"}],"q-and-a":[{"source_id":"x","question":"q1"},{"source_id":"x","question":"q3"}]})");
  EXPECT_EQ(to_compact(steps[4].items[1].body),
            R"({"format_version":1,"resources":[],"bundles":[{"source_id":"y"}],"q-and-a":[{"source_id":"y","question":"q2"}]})");
  EXPECT_EQ(to_compact(steps[4].items[2].body), R"({"format_version":1,"resources":[],"q-and-a":[{"question":"q4"}]})");
}

TEST(Plan, VisitingThePlanSeesWhatThePlanListsAndLeavesTheSetAsItWas) {
  const char* sections = R"({
    "stores": [{"store_key": "a"}, {"store_key": "b", "tagline": "Hi"}],
    "resources": [{"source_id": "x", "name_values": [{"name": "source", "value": "tpt"}], "title": "first"},
                  {"source_id": "z", "name_values": [{"name": "source", "value": "tpt"}]}],
    "bundles": [{"source_id": "y", "bundle_items": [{"source": "tpt", "source_id": "x"},
                                                    {"source": "tpt", "source_id": "z"}]}],
    "reviews": [{"source_id": "x", "body": "good"}, {"source_id": "y", "body": "fine"}],
    "q-and-a": [{"source_id": "x", "question": "q1"}, {"source_id": "y", "question": "q2"}]})";
  // The same set is walked in two ways, once as a finished list and once row by row through a
  // callback, and both must give equal text in equal order.
  for (bool reviews_allowed : {true, false}) {
    Fixture f(sections);
    f.run.set.labels["resources"] = "import.json resources";
    f.run.reviews_allowed = reviews_allowed;
    std::vector<std::string> listed;
    for (const auto& step : plan_upload(f.run.set, f.run.reviews_allowed)) {
      for (const auto& item : step.items) {
        listed.push_back(fill("{} {} {}: {}", step.target, step.label, item.row.row, to_compact(item.body)));
      }
    }
    // Built afresh, so nothing plan_upload did to the first set can hide a difference.
    ImportSet set = make_set(sections);
    set.labels["resources"] = "import.json resources";
    // Captures the set by reference, so the call after the visit reads its state at that time and
    // not a copy from before.
    auto rows_text = [&] {
      std::string text;
      for (const auto& [section, rows] : set.sections) {
        for (const auto& row : rows) text += fill("{} {} {}\n", row.section, row.row, to_compact(row.values));
      }
      return text;
    };
    const std::string before = rows_text();
    std::vector<std::string> visited;
    visit_plan(set, reviews_allowed, [&](const PlanStep& step, const SetRow& row, const Json& body) {
      // The callback gets the row and the body as arguments; the step passed along carries only
      // its target and label.
      EXPECT_TRUE(step.items.empty());
      visited.push_back(fill("{} {} {}: {}", step.target, step.label, row.row, to_compact(body)));
    });
    EXPECT_EQ(visited, listed);
    // One page (only "b" has content), two resources, two reviews, one bundle and two question
    // groups make 8. Without the reviews it is 6.
    EXPECT_EQ(visited.size(), reviews_allowed ? 8u : 6u);
    EXPECT_EQ(rows_text(), before);
  }
}

TEST(Plan, RequestBodyMembersStandInFormatOrder) {
  // The arguments come as resources, bundle, review, store and questions, which is not the order
  // in the body. Callers must go by the parameters: upload_store_pages passes its store in fourth
  // place.
  Json body = request_body({Json{{"r", 1}}}, Json{{"b", 1}}, Json{{"v", 1}}, Json{{"s", 1}}, {Json{{"q", 1}}});
  EXPECT_EQ(to_compact(body),
            R"({"format_version":1,"stores":[{"s":1}],"resources":[{"r":1}],"bundles":[{"b":1}],"reviews":[{"v":1}],"q-and-a":[{"q":1}]})");
  // Absent parts are left out entirely, but the resources list is there even when empty.
  EXPECT_EQ(to_compact(request_body({}, std::nullopt, std::nullopt, std::nullopt, {})),
            R"({"format_version":1,"resources":[]})");
}

TEST(Plan, ReferencedFilesListsEachPathOnce) {
  // Holds one of each odd case: repeated paths, empty paths, a number among the previews, previews
  // given as text, and a resource that is not an object. Those entries are passed over without
  // failing the rest.
  Json body = Json::parse(R"({
    "stores": [{"banner_path": "images/banner.png", "logo_path": ""}],
    "resources": [
      {"cover_path": "images/a.png", "file_path": "files/a.pdf", "previews": ["images/a.png", 3, "images/p.png"],
       "preview_pdf_path": "", "preview_video_path": "files/v.mp4"},
      {"file_path": "files/a.pdf", "previews": "images/q.png"},
      "not an object"],
    "bundles": [{"cover_path": "images/b.png"}],
    "reviews": [{"cover_path": "images/review.png"}],
    "q-and-a": [{"file_path": "files/q.pdf"}]})");
  // Each path stands where it was first met. Within a resource the single paths come before the
  // previews, so v.mp4 precedes p.png although the JSON lists them the other way round. Files
  // named in reviews and questions are not collected.
  EXPECT_EQ(referenced_files(body),
            (std::vector<std::string>{"images/banner.png", "images/a.png", "files/a.pdf", "files/v.mp4",
                                      "images/p.png", "images/b.png"}));
  // A section that is not a list gives no files instead of an error.
  EXPECT_TRUE(referenced_files(Json::parse(R"({"resources": "x"})")).empty());
}

}  // namespace
}  // namespace lf
