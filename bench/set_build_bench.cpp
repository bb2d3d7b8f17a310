// The set build of a 500-product draft: each product sells a 5 MB file and
// has a cover, ten of them over the cover limit (a smaller copy each), the
// rest small enough to link. Targets: the build digests the sold files at
// least 0.9x as fast as `sha512sum` reads and digests the same files.
//
// BM_BuildSet: the whole build, its rate in sold bytes per second.
// BM_Digests: the build's own digest of each sold file, alone.
// BM_Sha512sum: the `sha512sum` program over the same 500 files.
// BM_SmallerCopy: one cover over its limit made into its smaller copy.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_programs.h"
#include "lf/base/safe_file.h"
#include "lf/base/text.h"
#include "lf/drafts/draft_files.h"
#include "lf/drafts/set_builder.h"
#include "lf/drafts/set_pictures.h"
#include "test_pictures.h"

namespace {

namespace fs = std::filesystem;

constexpr int PRODUCTS = 500;
constexpr int OVER_THE_LIMIT = 10;  // every fiftieth product
constexpr size_t SOLD_BYTES = 5'000'000;

struct Shop {
  fs::path base;
  fs::path root;
  lf::FolderDraft draft;
  std::vector<std::string> sold_files;

  Shop() {
    std::string pattern = (fs::temp_directory_path() / "lf-set-build-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    base = pattern;
    root = base / "Teaching";
    draft.root = root.string();
    draft.store_name = "Maple Room";
    const std::string small_cover = lf::test::encode_test_picture({.width = 600, .height = 400, .grain = true}, "jpg");
    const std::string large_cover =
        lf::test::encode_test_picture({.width = 1400, .height = 1000, .noise = true}, "png");  // about 4.2 MB
    std::string sold(SOLD_BYTES, '\0');
    uint32_t state = 1;
    for (char& c : sold) c = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
    for (int n = 0; n < PRODUCTS; ++n) {
      const std::string folder = lf::fill("Unit {}", n);
      const bool large = n % (PRODUCTS / OVER_THE_LIMIT) == 0;
      const std::string cover = folder + (large ? "/cover.png" : "/cover.jpg");
      sold[0] = static_cast<char>(n);  // every file its own digest
      write(folder + "/unit.pdf", sold);
      write(cover, large ? large_cover : small_cover);
      lf::ProductDraft product;
      product.folder = folder;
      product.source_id = lf::fill("unit-{}", n);
      product.include = true;
      product.title = folder;
      product.subject = "Math";
      product.cover = cover;
      product.sold_file = folder + "/unit.pdf";
      draft.products.push_back(product);
      sold_files.push_back((root / product.sold_file.value()).string());
    }
  }
  ~Shop() {
    std::error_code ignored;
    fs::remove_all(base, ignored);
  }

  void write(const std::string& name, const std::string& bytes) const {
    fs::create_directories((root / name).parent_path());
    if (!lf::write_file(root / name, bytes)) std::abort();
  }
};

const Shop& shop() {
  static const Shop made;
  return made;
}

void sold_rate(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * PRODUCTS * static_cast<int64_t>(SOLD_BYTES));
}

void BM_BuildSet(benchmark::State& state) {
  const fs::path set_folder = shop().base / "set";
  size_t copies = 0;
  for (auto _ : state) {
    auto built = lf::build_import_set(set_folder, shop().draft);
    if (!built) {
      state.SkipWithError(built.error().message().c_str());
      return;
    }
    copies = built->smaller_copies.size();
  }
  state.counters["smaller_copies"] = static_cast<double>(copies);
  sold_rate(state);
}

void BM_Digests(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& file : shop().sold_files) {
      auto digest = lf::plain_file_sha512(file);
      if (!digest) {
        state.SkipWithError(digest.error().message().c_str());
        return;
      }
      benchmark::DoNotOptimize(*digest);
    }
  }
  sold_rate(state);
}

void BM_Sha512sum(benchmark::State& state) {
  std::vector<std::string> argv = {"sha512sum"};
  argv.insert(argv.end(), shop().sold_files.begin(), shop().sold_files.end());
  for (auto _ : state) {
    if (!lf::bench::run_program(argv).ok) {
      state.SkipWithError("sha512sum failed");
      return;
    }
  }
  sold_rate(state);
}

void BM_SmallerCopy(benchmark::State& state) {
  const fs::path cover = shop().root / shop().draft.products[0].cover.value();
  const fs::path set_folder = shop().base / "copies";
  for (auto _ : state) {
    lf::SetBuilder builder;
    builder.root = shop().root;
    builder.set_folder = set_folder;
    auto name = lf::prepare_picture(builder, "unit-0", cover, lf::PICTURE_LIMIT);
    if (!name) {
      state.SkipWithError(name.error().message().c_str());
      return;
    }
  }
}

BENCHMARK(BM_BuildSet)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Digests)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sha512sum)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SmallerCopy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
