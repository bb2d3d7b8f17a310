// The folder scan on a generated tree of 2,000 product folders (about
// 20,000 files; 1,500 of the products in ten grouping folders), against a
// plain walk of the same tree that reads each entry's attributes once, as
// `find ROOT -printf '%s %T@\n'` does. Target: the scan, with the merge of a
// saved draft of the same folder and the save, costs at most 3x that walk.
//
// In process: BM_Scan (the whole scan_folder_draft) against BM_PlainWalk;
// BM_ReadFolder (the read of the tree into a fresh draft; BM_ReadListedFolder
// the same with every folder listed already), BM_LoadSavedDraft,
// BM_MergeSavedDraft and BM_SaveDraft are its parts apart. As
// programs: BM_LfDevScan (`lf-dev scan`, when built) against BM_FindProgram.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "lf/base/text.h"
#include "lf/drafts/draft_file.h"
#include "lf/drafts/folder_scan.h"
#include "lf/drafts/merge.h"
#include "lf/drafts/set_folders.h"

namespace {

namespace fs = std::filesystem;

constexpr int GROUPS = 10;
constexpr int PRODUCTS_PER_GROUP = 150;
constexpr int TOP_PRODUCTS = 500;
constexpr const char* SUBJECTS[GROUPS] = {"Math",  "Science", "Reading", "Writing", "History",
                                          "Music", "Art",     "Spanish", "Health",  "Holidays"};

void touch(const fs::path& path, std::string_view contents = "x") {
  std::ofstream out(path, std::ios::binary);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

// One product folder of ten or eleven files: the file sold and a sample,
// cover and thumbnail, four previews, an answer key and notes to sell
// instead, and a description in every fourth.
void make_product(const fs::path& folder, int n) {
  const std::string name = lf::fill("Unit {} Fractions grade {}", n, 1 + n % 8);
  const fs::path product = folder / name;
  fs::create_directories(product / "previews");
  fs::create_directories(product / "extras");
  touch(product / (name + ".pdf"));
  touch(product / (name + " sample.pdf"));
  touch(product / "cover.png");
  touch(product / "thumb.jpg");
  for (int p = 1; p <= 4; ++p) touch(product / "previews" / lf::fill("page {}.png", p));
  touch(product / "extras" / "answer key.pdf");
  touch(product / "extras" / "notes.docx");
  if (n % 4 == 0) touch(product / "description.txt", "Twelve worksheets.\n\nWith answer keys.");
}

struct Tree {
  fs::path base;
  fs::path root;
  fs::path data;

  Tree() {
    std::string pattern = (fs::temp_directory_path() / "lf-folder-scan-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    base = pattern;
    root = base / "Teaching";
    data = base / "data";
    int n = 0;
    for (const char* subject : SUBJECTS) {
      for (int i = 0; i < PRODUCTS_PER_GROUP; ++i) make_product(root / subject, n++);
    }
    for (int i = 0; i < TOP_PRODUCTS; ++i) make_product(root, n++);
    touch(root / "shop banner.png");
    // Written out now: the first flush of the saved draft would otherwise
    // wait for the whole new tree to reach the disk.
    ::sync();
    // The saved draft every scan below merges.
    if (!lf::scan_folder_draft(root.string(), "Maple Room", data)) std::abort();
  }
  ~Tree() {
    std::error_code ignored;
    fs::remove_all(base, ignored);
  }
};

const Tree& tree() {
  static const Tree t;
  return t;
}

void BM_Scan(benchmark::State& state) {
  size_t products = 0;
  for (auto _ : state) {
    auto view = lf::scan_folder_draft(tree().root.string(), "Maple Room", tree().data);
    if (!view) {
      state.SkipWithError(view.error().message().c_str());
      return;
    }
    products = view->draft.products.size();
  }
  state.counters["products"] = static_cast<double>(products);
}

void BM_ReadFolder(benchmark::State& state) {
  const auto root_id = lf::folder_id(tree().root).value();
  for (auto _ : state) {
    lf::FolderListings listings;
    benchmark::DoNotOptimize(lf::read_folder_draft(listings, tree().root.string(), root_id));
  }
}

// The other parts of a scan, apart: loading the saved draft, and saving it.
void BM_LoadSavedDraft(benchmark::State& state) {
  const fs::path set_folder = lf::folder_set_dir(tree().data, tree().root.string());
  for (auto _ : state) benchmark::DoNotOptimize(lf::load_folder_draft(set_folder));
}

// The read with every folder listed already: what the scan adds to the
// listing.
void BM_ReadListedFolder(benchmark::State& state) {
  const auto root_id = lf::folder_id(tree().root).value();
  lf::FolderListings listings;
  lf::read_folder_draft(listings, tree().root.string(), root_id);
  for (auto _ : state) {
    benchmark::DoNotOptimize(lf::read_folder_draft(listings, tree().root.string(), root_id));
  }
}

void BM_MergeSavedDraft(benchmark::State& state) {
  const fs::path set_folder = lf::folder_set_dir(tree().data, tree().root.string());
  lf::FolderListings listings;
  const lf::FolderDraft fresh =
      lf::read_folder_draft(listings, tree().root.string(), lf::folder_id(tree().root).value());
  const lf::FolderDraft saved = lf::load_folder_draft(set_folder).value();
  for (auto _ : state) {
    benchmark::DoNotOptimize(lf::merge_saved_draft(
        fresh, saved, [&listings](const std::string& file) { return listings.names_file(file); }));
  }
}

void BM_SaveDraft(benchmark::State& state) {
  const fs::path set_folder = lf::folder_set_dir(tree().data, tree().root.string());
  const lf::FolderDraft draft = lf::load_folder_draft(set_folder).value();
  for (auto _ : state) {
    if (!lf::save_folder_draft(set_folder, draft)) state.SkipWithError("the save failed");
  }
}

// Every entry below `fd`'s folder: its attributes read once, not following
// links, as find does; sizes and times summed so nothing is optimised away.
void walk(int fd, uint64_t& entries, uint64_t& sum) {
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  while (const dirent* item = ::readdir(dir)) {
    const std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (::fstatat(::dirfd(dir), item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    ++entries;
    sum += static_cast<uint64_t>(info.st_size) + static_cast<uint64_t>(info.st_mtim.tv_sec);
    if (S_ISDIR(info.st_mode)) {
      const int sub = ::openat(::dirfd(dir), item->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (sub >= 0) walk(sub, entries, sum);
    }
  }
  ::closedir(dir);
}

void BM_PlainWalk(benchmark::State& state) {
  uint64_t entries = 0;
  for (auto _ : state) {
    entries = 0;
    uint64_t sum = 0;
    walk(::open(tree().root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), entries, sum);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["entries"] = static_cast<double>(entries);
}

void run_quietly(benchmark::State& state, const std::string& command) {
  for (auto _ : state) {
    const int status = std::system((command + " >/dev/null").c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the program failed");
      return;
    }
  }
}

void BM_FindProgram(benchmark::State& state) {
  run_quietly(state, "find '" + tree().root.string() + "' -printf '%s %T@\\n'");
}

#ifdef LF_DEV_PROGRAM
void BM_LfDevScan(benchmark::State& state) {
  run_quietly(state, std::string("'") + LF_DEV_PROGRAM + "' scan '" + tree().root.string() +
                         "' --store 'Maple Room' --data '" + tree().data.string() + "'");
}
BENCHMARK(BM_LfDevScan)->Unit(benchmark::kMillisecond);
#endif

BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFolder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadListedFolder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSavedDraft)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeSavedDraft)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveDraft)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindProgram)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
