// Loads a whole set folder built from the input and runs the rules over it.
// The input is split at "\n=====\n" into the files of the set: with a first
// piece of "json" the next piece is import.json, otherwise the pieces are
// stores.csv, resources.csv, reviews.csv and bundles.csv; a last piece
// starting with "links:" becomes the links file. The set folder lies inside
// the data folder, so the links file is honoured.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "lf/sets/loader.h"
#include "lf/sets/validate.h"

namespace {

namespace fs = std::filesystem;

// One data folder for the process, with a set folder holding a few files
// that rows may name; removed at exit.
class DataFolder {
 public:
  DataFolder() : path_(fs::temp_directory_path() / ("lf-load-set-fuzz-" + std::to_string(::getpid()))) {
    fs::create_directories(path_ / "set" / "images");
    fs::create_directories(path_ / "set" / "files");
    std::ofstream(path_ / "set" / "images" / "c.png") << "png";
    std::ofstream(path_ / "set" / "files" / "a.pdf") << "pdf";
    std::ofstream(path_ / "outside.txt") << "a file outside the set";
  }
  ~DataFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

const fs::path& data_folder() {
  static const DataFolder folder;
  return folder.path();
}

void write(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path set = data_folder() / "set";
  for (auto name :
       {"import.json", "stores.csv", "resources.csv", "reviews.csv", "bundles.csv", ".lessonfair-uploader-links"}) {
    std::error_code ignored;
    fs::remove(set / name, ignored);
  }
  auto parts = lf::fuzz::pieces(std::string_view(reinterpret_cast<const char*>(data), size));
  if (parts.back().starts_with("links:")) {
    write(set / ".lessonfair-uploader-links", parts.back().substr(6));
    parts.pop_back();
  }
  if (parts.size() >= 2 && parts[0] == "json") {
    write(set / "import.json", parts[1]);
  } else {
    const char* names[] = {"stores.csv", "resources.csv", "reviews.csv", "bundles.csv"};
    for (size_t i = 0; i < parts.size() && i < 4; ++i) write(set / names[i], parts[i]);
  }
  auto loaded = lf::load_set(set, data_folder());
  lf::OtherParts other_parts = {{{"tpt", "p1"}, lf::PartItemPlace{"resources", "earlier", "x-part-1"}},
                                {{"tpt", "p3"}, lf::PartItemPlace{"bundles", "later", "x-part-3"}}};
  for (const auto& problem : lf::validate_set(loaded.set, {"up1"}, other_parts)) (void)problem.to_string();
  loaded.set.part_name = "x-part-2";
  (void)lf::validate_set(loaded.set, {}, other_parts);
  return 0;
}
