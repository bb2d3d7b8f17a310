// Shelfpack exports for the benchmarks: the ones they make for themselves
// (a number of products spread over numbered ZIP parts of small deflated
// files, each product a resource with a cover, a sold file, half of them
// with its digest, preview pictures, reviews and questions as asked; made
// once in the folder given and kept for later runs), and the bare read of
// a part's import.json that a check is measured against.
#pragma once

#include <zip.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "lf/base/digest.h"
#include "lf/base/json.h"

namespace lf::bench {

struct ExportShape {
  int products = 1000;
  int parts = 3;
  int previews = 0;    // preview pictures per product
  int reviews = 0;     // reviews per product
  int questions = 0;   // questions per product
  size_t cover_bytes = 200;
  size_t file_bytes = 1000;
};

inline std::string product_id(int n) { return "p" + std::to_string(n); }

// Bytes of `size` that differ from product to product.
inline std::string product_bytes(const std::string& label, int n, size_t size) {
  std::string bytes = label + " of " + product_id(n) + " ";
  bytes.reserve(size);
  while (bytes.size() < size) bytes += static_cast<char>('a' + (bytes.size() * 7919 + static_cast<size_t>(n)) % 26);
  bytes.resize(size);
  return bytes;
}

// One part holding products [first, last).
inline void write_export_part(const std::filesystem::path& path, const ExportShape& shape, int first, int last) {
  Json doc{{"format_version", 1},
           {"stores", Json::array({Json{{"store_key", "my-store"}, {"store_name", "My Store"},
                                        {"description", "<p>Packs</p>"}}})},
           {"resources", Json::array()},
           {"reviews", Json::array()},
           {"q-and-a", Json::array()}};
  std::vector<std::pair<std::string, std::string>> files;
  for (int n = first; n < last; ++n) {
    const std::string id = product_id(n);
    Json row{{"source_id", id},
             {"name_values", Json::array({Json{{"name", "source"}, {"value", "tpt"}}})},
             {"title", "Fractions pack " + std::to_string(n)},
             {"description", "<p>Practice pages with answer keys for fractions and decimals.</p>"},
             {"price_cents", 300 + n % 700},
             {"subject", "Math"},
             {"grades", Json::array({"3", "4"})},
             {"cover_path", "images/" + id + ".png"},
             {"file_path", "files/" + id + ".pdf"},
             {"store_key", "my-store"}};
    files.emplace_back("images/" + id + ".png", product_bytes("cover", n, shape.cover_bytes));
    files.emplace_back("files/" + id + ".pdf", product_bytes("file", n, shape.file_bytes));
    if (n % 2 == 0) row["file_sha512"] = sha512_hex(files.back().second);
    Json previews = Json::array();
    for (int p = 0; p < shape.previews; ++p) {
      std::string name = "images/" + id + "-preview-" + std::to_string(p) + ".png";
      previews.push_back(name);
      files.emplace_back(name, product_bytes("preview", n * 10 + p, shape.cover_bytes));
    }
    if (!previews.empty()) row["previews"] = previews;
    doc["resources"].push_back(row);
    for (int r = 0; r < shape.reviews; ++r) {
      doc["reviews"].push_back({{"source_id", id},
                                {"rating", 5},
                                {"body", "My class loved these."},
                                {"reviewer", "Teacher"},
                                {"reviewed_on", "2024-03-18"},
                                {"review_source_id", id + "-review-" + std::to_string(r)}});
    }
    for (int q = 0; q < shape.questions; ++q) {
      std::string question = "Is there a key? (" + std::to_string(q) + ")";
      doc["q-and-a"].push_back({{"source_id", id}, {"question", question}, {"response", "<p>Yes</p>"}});
    }
  }
  files.emplace_back("import.json", doc.dump(2));

  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) throw std::runtime_error("cannot create " + path.string());
  for (const auto& [name, bytes] : files) {  // the bytes stay put until zip_close
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    if (zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
      throw std::runtime_error("cannot add " + name);
    }
  }
  if (zip_close(archive) != 0) throw std::runtime_error("cannot write " + path.string());
}

// The export's part `number`, counted from 1.
inline std::filesystem::path export_part_path(const std::filesystem::path& folder, int number) {
  return folder / ("bench-export-part-" + std::to_string(number) + ".zip");
}

// The bare read: libzip opens the part (its central directory) and reads
// its import.json, with none of the check's indexing or header checks.
inline std::string bare_read_import_json(const std::filesystem::path& part) {
  int code = 0;
  zip_t* archive = zip_open(part.c_str(), ZIP_RDONLY, &code);
  if (archive == nullptr) throw std::runtime_error("cannot open " + part.string());
  zip_stat_t stat;
  zip_file_t* file = nullptr;
  std::string bytes;
  if (zip_stat(archive, "import.json", 0, &stat) == 0 && (file = zip_fopen(archive, "import.json", 0)) != nullptr) {
    bytes.resize(stat.size);
    if (zip_fread(file, bytes.data(), bytes.size()) != static_cast<zip_int64_t>(bytes.size())) bytes.clear();
    zip_fclose(file);
  }
  zip_discard(archive);
  if (bytes.empty()) throw std::runtime_error("cannot read the import.json of " + part.string());
  return bytes;
}

// Makes the export in `folder` unless a complete one is there already.
inline void make_export(const std::filesystem::path& folder, const ExportShape& shape) {
  const std::filesystem::path done = folder / ".complete";
  if (std::filesystem::exists(done)) return;
  std::filesystem::create_directories(folder);
  for (int part = 1; part <= shape.parts; ++part) {
    write_export_part(export_part_path(folder, part), shape, (part - 1) * shape.products / shape.parts,
                      part * shape.products / shape.parts);
  }
  std::ofstream(done) << "ok";
}

}  // namespace lf::bench
