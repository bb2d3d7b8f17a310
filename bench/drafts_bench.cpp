// Writing and reading a large draft: 5,000 products, each with 6 file
// choices, 10 pictures and 3 reviews, against nlohmann parsing and dumping
// the same document. Target: the strict reader and the writer together cost
// at most twice the bare parse and dump. The save to disk is measured apart,
// with the flush it adds over a plain write.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "lf/base/json.h"
#include "lf/base/safe_file.h"
#include "lf/base/text.h"
#include "lf/drafts/draft_file.h"

namespace {

namespace fs = std::filesystem;
using lf::Json;

// Together these make 30,000 file choices, 50,000 pictures and 15,000 reviews in one draft.
constexpr int PRODUCTS = 5000;
constexpr int CHOICES = 6;
constexpr int PICTURES = 10;
constexpr int REVIEWS = 3;

// Everything in a product follows from its number, so each run measures the same document.
lf::ProductDraft product(int i) {
  // The grade runs from 3 to 6: product 5 gets "Math/Grade 4/Fractions unit 5".
  const std::string folder = lf::fill("Math/Grade {}/Fractions unit {}", 3 + i % 4, i);
  lf::ProductDraft p;
  p.folder = folder;
  p.source_id = lf::fill("fractions-unit-{}", i);
  // Every seventh product, starting with 0, is left out. The note below uses the same test, so a
  // product has a note exactly when it is left out.
  p.include = i % 7 != 0;
  p.title = lf::fill("Fractions Unit {}", i);
  p.description = "<p>Twelve worksheets on equivalent fractions, with answer keys and a short assessment.</p>";
  // Every fifth product has no price, so the draft holds both forms of the field. The others lie
  // between 301 and 999 cents; product 12 costs 312.
  p.price_cents = i % 5 == 0 ? std::nullopt : std::optional<int64_t>(300 + i % 700);
  p.subject = "Math";
  p.subject_folder = "Math";
  p.grades = {"3", "4"};
  p.resource_type = "Worksheets";
  for (int n = 0; n < PICTURES; ++n) p.pictures.push_back(lf::fill("{}/pictures/page {}.png", folder, n));
  p.cover = p.pictures[0];
  // Takes pictures 1 to 5, after the cover, so PICTURES must be at least 6.
  p.previews.assign(p.pictures.begin() + 1, p.pictures.begin() + 6);
  for (int n = 0; n < CHOICES; ++n) {
    // Both numbers grow with n so that a product's choices differ in more than their path: for n =
    // 2 they are 1056768 and 1700007200.
    p.sold_choices.push_back({lf::fill("{}/fractions unit {} v{}.pdf", folder, i, n), 1048576u + 4096u * n,
                              1700000000 + 3600 * n});
  }
  p.sold_file = p.sold_choices[0].path;
  p.preview_pdf = lf::fill("{}/fractions sample.pdf", folder);
  p.note = i % 7 == 0 ? std::optional<std::string>("Left out: choose a file to sell.") : std::nullopt;
  return p;
}

// The source id is built as in `product`, which ties each review to the product numbered `i`.
lf::ReviewDraft review(int i, int n) {
  lf::ReviewDraft r;
  r.source_id = lf::fill("fractions-unit-{}", i);
  // Stays within 1 to 5; the three reviews of product 3 get 4, 5 and 1.
  r.rating = 1 + (i + n) % 5;
  r.body = "My class loved these. Clear, well paced and easy to print; the answer keys saved me time.";
  r.title = "Great practice";
  r.reviewer = "Dana K.";
  r.reviewed_on = "2024-03-18";
  r.listing_url = lf::fill("https://www.etsy.com/listing/{}", 100000 + i);
  // Only a product's first review has a reply, so one review in three carries the field.
  r.reply = n == 0 ? std::optional<std::string>("Thank you!") : std::nullopt;
  r.review_source_id = lf::fill("rv-{}-{}", i, n);
  return r;
}

// The input shared by all the benchmarks: the draft in memory, the same draft as text, and a
// temporary folder for those that write to disk.
struct Fixture {
  lf::FolderDraft draft;
  std::string text;  // the draft file's text
  fs::path folder;

  Fixture() {
    draft.root = "/home/teacher/Teaching";
    draft.store_name = "Maple Classroom";
    draft.banner = "banner.png";
    draft.default_price_cents = 450;
    draft.source = "etsy";
    draft.origin = "Maple Classroom";
    for (int i = 0; i < PRODUCTS; ++i) {
      draft.products.push_back(product(i));
      for (int n = 0; n < REVIEWS; ++n) draft.reviews.push_back(review(i, n));
    }
    // Made by the writer under test, so the reader gets the very form that the writer produces. It
    // has to come after the loop that fills the draft.
    text = lf::draft_file_text(draft);
    std::string pattern = (fs::temp_directory_path() / "lf-drafts-bench-XXXXXX").string();
    // `mkdtemp` replaces the X's in place, so the string must be writable and holds the real path
    // afterwards. A constructor has no benchmark state to report to, hence the abort.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    folder = pattern;
  }
  ~Fixture() {
    // With an error code the removal reports failure without throwing, which a destructor must not
    // do.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

// Built on the first call and destroyed at program exit. Each benchmark calls it before its loop,
// so building the draft is not timed. It is const because all of them share it.
const Fixture& fixture() {
  static const Fixture f;
  return f;
}

// The steady clock is not moved when the system time is set, so a difference cannot be negative.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The yardstick for the draft code: the same text through the JSON library alone, with no checks
// of its fields.
void BM_BareParseAndDump(benchmark::State& state) {
  const std::string& text = fixture().text;
  for (auto _ : state) {
    Json document = Json::parse(text);
    benchmark::DoNotOptimize(document.dump(2));
  }
  // The text is counted once per iteration, although it is both read and written.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

// The parsing half of the yardstick, to set beside BM_ReadOnly. The document is also freed within
// the timed loop.
void BM_BareParse(benchmark::State& state) {
  const std::string& text = fixture().text;
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_BareDump(benchmark::State& state) {
  // Parsed before the loop, so that only the dump is timed.
  const Json document = Json::parse(fixture().text);
  for (auto _ : state) benchmark::DoNotOptimize(document.dump(2));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fixture().text.size()));
}

void BM_ReadOnly(benchmark::State& state) {
  const std::string& text = fixture().text;
  // `DoNotOptimize` keeps the compiler from dropping work whose result nobody uses.
  for (auto _ : state) benchmark::DoNotOptimize(lf::read_draft_file_text(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

// Starts from the draft in memory, so no reading is included.
void BM_WriteOnly(benchmark::State& state) {
  const lf::FolderDraft& draft = fixture().draft;
  for (auto _ : state) benchmark::DoNotOptimize(lf::draft_file_text(draft));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fixture().text.size()));
}

// The strict read and the write of the file text; the counter "vs_bare" is
// their time over the bare parse and dump, measured alongside.
void BM_ReadAndWrite(benchmark::State& state) {
  const std::string& text = fixture().text;
  double ours = 0;
  double bare = 0;
  // Both sides run in turn within each iteration, so a machine that slows down midway affects them
  // alike.
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    {
      // The inner block ends the draft's life before the clock is read, so freeing it counts as
      // our time. The bare side does the same with its document.
      auto draft = lf::read_draft_file_text(text);
      if (!draft) {
        state.SkipWithError("the draft did not read back");
        return;
      }
      benchmark::DoNotOptimize(lf::draft_file_text(*draft));
    }
    const double ours_now = seconds_since(start);
    start = std::chrono::steady_clock::now();
    {
      Json document = Json::parse(text);
      benchmark::DoNotOptimize(document.dump(2));
    }
    bare += seconds_since(start);
    ours += ours_now;
    // Only our share is reported as the iteration's time; the bare run goes into the counter
    // alone.
    state.SetIterationTime(ours_now);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  // A ratio of the two sums: 300 ms against 200 ms gives 1.5, and the target is at most 2.
  state.counters["vs_bare"] = ours / bare;
}

// The whole save: text, the look at the draft already there, the flushed
// temporary file and its rename, under the set folder's lock.
void BM_SaveFolderDraft(benchmark::State& state) {
  // The folder is the same in every iteration, so each save after the first meets the draft saved
  // before it.
  const fs::path folder = fixture().folder / "save";
  for (auto _ : state) {
    if (!lf::save_folder_draft(folder, fixture().draft)) state.SkipWithError("the save failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fixture().text.size()));
}

// The file part of the save alone, with and without the flush to disk.
void BM_ReplaceFileFlushed(benchmark::State& state) {
  // A single target, replaced again and again, so the folder does not fill up during the run.
  const fs::path target = fixture().folder / "replaced.json";
  for (auto _ : state) {
    if (!lf::replace_file(target, fixture().text, ".replaced-")) state.SkipWithError("the write failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fixture().text.size()));
}

// Writes the same text as BM_ReplaceFileFlushed, so the gap between the two is what the flushed
// replacement costs.
void BM_WriteFileUnflushed(benchmark::State& state) {
  const fs::path target = fixture().folder / "written.json";
  for (auto _ : state) {
    if (!lf::write_file(target, fixture().text)) state.SkipWithError("the write failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fixture().text.size()));
}

BENCHMARK(BM_BareParseAndDump)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareDump)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteOnly)->Unit(benchmark::kMillisecond);
// Manual time is needed here: without it the values from `SetIterationTime` would be ignored and
// the bare run counted as well.
BENCHMARK(BM_ReadAndWrite)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_SaveFolderDraft)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaceFileFlushed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteFileUnflushed)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies `main`. The benchmarks above register while static objects are initialised, so they are
// known before it starts.
BENCHMARK_MAIN();
