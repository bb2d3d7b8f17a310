// The set model: a new set, the section maps, problem texts and columns.
#include <gtest/gtest.h>

#include "lf/sets/import_set.h"

namespace lf {
namespace {

// The section names are collected in the order the container yields them, so the expected list
// fixes that order, alphabetical here, along with the five names.
TEST(ImportSetModel, NewSetHasFiveEmptySectionsAndDefaultLabels) {
  ImportSet set("/data/set", true);
  EXPECT_EQ(set.folder, "/data/set");
  EXPECT_TRUE(set.from_json);
  EXPECT_TRUE(set.part_name.empty());
  EXPECT_TRUE(set.notes.empty());
  // Checked with ASSERT because std::get on the next line throws if the source holds another
  // alternative.
  ASSERT_TRUE(std::holds_alternative<FileSource::Folder>(set.source.variant()));
  EXPECT_EQ(std::get<FileSource::Folder>(set.source.variant()).folder, "/data/set");
  std::vector<std::string> names;
  for (const auto& [name, rows] : set.sections) {
    names.push_back(name);
    EXPECT_TRUE(rows.empty());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"bundles", "q-and-a", "resources", "reviews", "stores"}));
  EXPECT_EQ(set.labels.at("q-and-a"), "q-and-a.csv");
  EXPECT_EQ(set.labels.at("stores"), "stores.csv");
}

TEST(ImportSetModel, ProblemTexts) {
  // Row 0 means the header and is printed like any row number; std::nullopt drops the row part
  // altogether.
  EXPECT_EQ(SetProblem("resources.csv", 0, "header", "is missing 'title'").to_string(),
            "resources.csv row 0 [header]: is missing 'title'");
  EXPECT_EQ(SetProblem("import.json", std::nullopt, "file", "cannot be read").to_string(),
            "import.json [file]: cannot be read");
}

TEST(ImportSetModel, ColumnLists) {
  auto resources = format_columns("resources");
  auto bundles = format_columns("bundles");
  // Both sizes must hold before std::equal below, which reads as many elements from bundles as
  // resources has.
  ASSERT_EQ(resources.size(), 41u);
  ASSERT_EQ(bundles.size(), 44u);
  // The first 41 bundle columns are the resource columns in the same order, so the 3 that only
  // bundles have come last.
  EXPECT_TRUE(std::equal(resources.begin(), resources.end(), bundles.begin()));
  EXPECT_EQ(bundles.back(), "bonus_description");
  EXPECT_EQ(format_columns("stores").size(), 10u);
  EXPECT_EQ(format_columns("reviews").size(), 12u);
  EXPECT_EQ(format_columns("q-and-a"), (std::vector<std::string>{"source_id", "question", "response"}));
}

TEST(ImportSetModel, FieldKindsByKey) {
  EXPECT_EQ(field_kind("grades_used"), FieldKind::TextList);
  EXPECT_EQ(field_kind("default_for_new_resources"), FieldKind::YesNo);
  EXPECT_EQ(field_kind("banner_focal_y"), FieldKind::WholeNumber);
  EXPECT_EQ(field_kind("included_files"), FieldKind::IncludedFiles);
  EXPECT_EQ(field_kind("title"), FieldKind::Text);
}

}  // namespace
}  // namespace lf
