/*
 * Builds the JSON rows of a small export and puts them on disk as one part, either a ZIP or a
 * folder. The row functions return plain Json that a test may alter before adding it to a Doc.
 * Doc::text and Doc::files then derive the document and its cover files from the same rows, and
 * both writers use that pair, so a row's cover path and the file written for it agree.
 */
#include "export_fixture.h"

#include <fstream>

namespace lf::test {

namespace fs = std::filesystem;

namespace {

Json source_pairs(std::string_view source) {
  return Json::array({Json{{"name", "source"}, {"value", std::string(source)}}});
}

}  // namespace

Json store_row(std::string_view key) {
  return Json{{"store_key", std::string(key)}, {"store_name", "My Store"}, {"description", "<p>Teaching packs</p>"}};
}

Json resource_row(std::string_view source_id, std::string_view subject) {
  std::string id(source_id);
  return Json{{"source_id", id},
              {"name_values", source_pairs("tpt")},
              {"title", "Pack " + id},
              {"description", "<p>A pack</p>"},
              {"price_cents", 300},
              {"subject", std::string(subject)},
              {"cover_path", "images/" + id + ".png"},
              {"store_key", "my-store"}};
}

Json bundle_row(std::string_view source_id, const std::vector<std::string>& item_ids, std::string_view source) {
  // A bundle starts as a resource row, so it has its own title, price and cover; source applies to
  // the items alone, and the row's own name_values stay "tpt".
  Json row = resource_row(source_id);
  Json items = Json::array();
  for (const auto& item : item_ids) items.push_back(Json{{"source", std::string(source)}, {"source_id", item}});
  row["bundle_items"] = std::move(items);
  return row;
}

Json review_row(std::string_view source_id, std::string_view body) {
  return Json{{"source_id", std::string(source_id)},
              {"rating", 5},
              {"body", std::string(body)},
              {"reviewer", "Teacher"},
              {"reviewed_on", "2024-03-01"}};
}

Json question_row(std::string_view source_id) {
  return Json{{"source_id", std::string(source_id)}, {"question", "Is there a key?"}, {"response", "<p>Yes</p>"}};
}

std::string Doc::text() const {
  Json doc = Json::object();
  doc["format_version"] = 1;
  doc["stores"] = stores;
  doc["resources"] = resources;
  // Empty optional sections are left out, while stores and resources are written even when empty.
  if (!bundles.empty()) doc["bundles"] = bundles;
  if (!reviews.empty()) doc["reviews"] = reviews;
  if (!questions.empty()) doc["q-and-a"] = questions;
  return doc.dump(2);
}

std::vector<std::pair<std::string, std::string>> Doc::files() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto* rows : {&resources, &bundles}) {
    for (const auto& row : *rows) {
      // A row whose cover_path a test has removed adds no file.
      if (row.contains("cover_path")) out.emplace_back(row["cover_path"].get<std::string>(), "\x89PNG cover");
    }
  }
  return out;
}

void write_zip_part(const fs::path& path, const Doc& doc, std::vector<ZipItem> extra) {
  std::vector<ZipItem> items = {{"import.json", doc.text()}};
  for (auto& [name, data] : doc.files()) items.push_back({name, data});
  for (auto& item : extra) items.push_back(std::move(item));
  write_zip(path, items);
}

void write_folder_part(const fs::path& path, const Doc& doc) {
  fs::create_directories(path);
  std::ofstream(path / "import.json", std::ios::binary) << doc.text();
  for (auto& [name, data] : doc.files()) {
    // A name such as images/r1.png needs its images folder first, since ofstream creates no
    // folders.
    fs::create_directories((path / name).parent_path());
    std::ofstream(path / name, std::ios::binary) << data;
  }
}

}  // namespace lf::test
