// Small Shelfpack exports and sets built on disk by the tests: format
// version 1 rows and documents, written as ZIP parts (with zip_builder.h)
// or as extracted part folders.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lf/base/json.h"
#include "zip_builder.h"

namespace lf::test {

// Rows of format version 1 that pass the set rules, all of source "tpt" and
// store "my-store". A resource's cover is "images/<id>.png".
Json store_row(std::string_view key = "my-store");
Json resource_row(std::string_view source_id, std::string_view subject = "Math");
Json bundle_row(std::string_view source_id, const std::vector<std::string>& item_ids,
                std::string_view source = "tpt");
Json review_row(std::string_view source_id, std::string_view body = "Great pack");
Json question_row(std::string_view source_id);

// A document {"format_version": 1, ...} with the sections given (each a
// list; an empty "stores" gets one store row).
struct Doc {
  Json stores = Json::array({store_row()});
  Json resources = Json::array();
  Json bundles = Json::array();
  Json reviews = Json::array();
  Json questions = Json::array();

  std::string text() const;
  // The files the rows name (covers), each with a few bytes.
  std::vector<std::pair<std::string, std::string>> files() const;
};

// An export part: import.json and the covers of its rows, plus `extra`.
void write_zip_part(const std::filesystem::path& path, const Doc& doc, std::vector<ZipItem> extra = {});
void write_folder_part(const std::filesystem::path& path, const Doc& doc);

}  // namespace lf::test
