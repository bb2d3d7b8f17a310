// Matching a shop's listings against the teacher's folder: every listing is
// scored against every candidate file. Reports pairs scored per second and
// the looks at file attributes per candidate (target: one), counted by
// standing in for the C library's stat calls.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "lf/shops/etsy_listing.h"

namespace {

// Every attribute read of the process since the last reset: the library's
// own calls and those of std::filesystem reach the C library through these.
std::atomic<uint64_t> attribute_reads{0};

template <class Function>
Function c_library(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int stat(const char* path, struct stat* info) noexcept {
  static const auto real = c_library<int (*)(const char*, struct stat*)>("stat");
  ++attribute_reads;
  return real(path, info);
}

int lstat(const char* path, struct stat* info) noexcept {
  static const auto real = c_library<int (*)(const char*, struct stat*)>("lstat");
  ++attribute_reads;
  return real(path, info);
}

int fstatat(int folder, const char* path, struct stat* info, int flags) noexcept {
  static const auto real = c_library<int (*)(int, const char*, struct stat*, int)>("fstatat");
  ++attribute_reads;
  return real(folder, path, info, flags);
}

int statx(int folder, const char* path, int flags, unsigned int mask, struct statx* info) noexcept {
  static const auto real = c_library<int (*)(int, const char*, int, unsigned int, struct statx*)>("statx");
  ++attribute_reads;
  return real(folder, path, flags, mask, info);
}

}  // extern "C"

namespace {

namespace fs = std::filesystem;

const char* const WORDS[] = {"fractions", "decimals", "volcano", "reading", "phonics", "spelling", "grammar",
                             "algebra", "geometry", "plants", "weather", "history", "maps", "poetry", "verbs"};

std::string words_for(int n) {
  return std::string(WORDS[n % 15]) + " " + WORDS[(n / 15) % 15] + " " + WORDS[(n / 225) % 15] + " " +
         std::to_string(n);
}

// A folder of `files` candidates under a fresh temporary folder.
fs::path make_folder(int files) {
  fs::path root = fs::temp_directory_path() / ("etsy-bench-" + std::to_string(files));
  fs::remove_all(root);
  for (int i = 0; i < files; ++i) {
    fs::path folder = root / ("unit-" + std::to_string(i % 50));
    fs::create_directories(folder);
    std::string name = words_for(i);
    for (char& c : name) c = c == ' ' ? '-' : c;
    std::ofstream(folder / (name + ".pdf")) << std::string(static_cast<size_t>(i % 97 + 1), 'x');
  }
  return root;
}

void BM_ListingToDraft(benchmark::State& state) {
  int listings = static_cast<int>(state.range(0));
  int files = static_cast<int>(state.range(1));
  fs::path root = make_folder(files);
  lf::EtsyShop shop;
  shop.shop_id = "1";
  for (int i = 0; i < listings; ++i) {
    lf::EtsyListing listing;
    listing.listing_id = std::to_string(i);
    listing.title = words_for(i * 7);
    listing.files = {{"File-" + std::to_string(i) + ".pdf", static_cast<uint64_t>(i % 89 + 1)}};
    shop.listings.push_back(std::move(listing));
  }
  attribute_reads = 0;
  for (auto _ : state) benchmark::DoNotOptimize(lf::listing_to_draft(root.string(), shop, {}));
  state.counters["pairs_per_s"] =
      benchmark::Counter(static_cast<double>(listings) * files, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["attribute_reads_per_candidate"] =
      static_cast<double>(attribute_reads.load()) / static_cast<double>(files) / static_cast<double>(state.iterations());
  fs::remove_all(root);
}

BENCHMARK(BM_ListingToDraft)->Args({300, 500})->Args({3000, 5000})->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
