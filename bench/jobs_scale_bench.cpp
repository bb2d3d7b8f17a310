// How the check of an export grows with it: `lf-dev check`'s work (open
// the job, plan it with the dry runs and the schema check) on generated
// exports of 1,000, 10,000 and 30,000 products in 3 ZIP parts of small
// files, half of the products with a sold file's digest for the set rules
// to confirm, beside the bare read of the parts' import.json files (libzip
// opening each part and reading that one entry). Warm page cache.
// Targets: linear growth, the 30,000-product check at most 3.5 times the
// 10,000-product one and at most 10 times its own bare read.
//
// The exports are made once under $LF_BENCH_DIR (default /tmp) in
// lf-scale-export-N and reused by later runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_exports.h"
#include "lf/base/time_zone.h"
#include "lf/jobs/job.h"

namespace {

namespace fs = std::filesystem;

constexpr int PARTS = 3;
const int SIZES[] = {1'000, 10'000, 30'000};

fs::path export_folder(int products) {
  const char* dir = std::getenv("LF_BENCH_DIR");
  return fs::path(dir != nullptr ? dir : "/tmp") / ("lf-scale-export-" + std::to_string(products));
}

fs::path prepared_export(int products) {
  lf::bench::ExportShape shape;
  shape.products = products;
  shape.parts = PARTS;
  lf::bench::make_export(export_folder(products), shape);
  return export_folder(products);
}

// The job a check opens is kept by the application for the upload: it is
// dropped after the clock stops.
using Leftover = std::shared_ptr<void>;

Leftover bare_read(const fs::path& folder) {
  for (int part = 1; part <= PARTS; ++part) {
    benchmark::DoNotOptimize(lf::bench::bare_read_import_json(lf::bench::export_part_path(folder, part)).data());
  }
  return nullptr;
}

Leftover check(const fs::path& folder, int products) {
  auto job = lf::open_job(folder);
  if (!job) throw std::runtime_error(job.error().message());
  lf::CheckReport report = lf::plan_job(*job);
  if (!report.issues.empty()) throw std::runtime_error("the export has issues: " + report.issues[0].detail);
  if (report.totals.products != static_cast<uint64_t>(products)) throw std::runtime_error("products went missing");
  for (const lf::JobPart& part : job->parts) {
    if (part.set->source.zip_directory_reads() != 1) throw std::runtime_error("a part's directory was read again");
  }
  return std::make_shared<lf::UploadJob>(std::move(*job));
}

std::map<std::string, double> g_seconds;

std::string key(const char* what, int products) { return std::string(what) + " " + std::to_string(products); }

// The median of the runs: the machine's other work makes a mean swing.
template <class Work>
void timed(benchmark::State& state, const std::string& name, Work work) {
  std::vector<double> runs;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    Leftover left = work();
    runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    state.PauseTiming();
    left.reset();
    state.ResumeTiming();
  }
  std::sort(runs.begin(), runs.end());
  g_seconds[name] = runs.empty() ? 0 : runs[runs.size() / 2];
  state.counters["median_s"] = g_seconds[name];
}

void BM_BareRead(benchmark::State& state) {
  const int products = static_cast<int>(state.range(0));
  const fs::path folder = prepared_export(products);
  timed(state, key("read", products), [&] { return bare_read(folder); });
}

void BM_Check(benchmark::State& state) {
  const int products = static_cast<int>(state.range(0));
  const fs::path folder = prepared_export(products);
  timed(state, key("check", products), [&] { return check(folder, products); });
}

BENCHMARK(BM_BareRead)->Arg(SIZES[0])->Arg(SIZES[1])->Arg(SIZES[2])->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Check)->Arg(SIZES[0])->Arg(SIZES[1])->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Check)->Arg(SIZES[2])->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  lf::name_local_time_zone();  // as lf-dev does
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (int products : SIZES) {
    auto read = g_seconds.find(key("read", products));
    auto checked = g_seconds.find(key("check", products));
    if (read == g_seconds.end() || checked == g_seconds.end() || read->second <= 0) continue;
    std::printf("%6d products: check %.3f s, bare read %.3f s, ratio %.2f (target: at most 10)\n", products,
                checked->second, read->second, checked->second / read->second);
  }
  for (size_t i = 1; i < std::size(SIZES); ++i) {
    auto smaller = g_seconds.find(key("check", SIZES[i - 1]));
    auto larger = g_seconds.find(key("check", SIZES[i]));
    if (smaller == g_seconds.end() || larger == g_seconds.end() || smaller->second <= 0) continue;
    std::printf("check growth %d -> %d products (x%.1f): x%.2f%s\n", SIZES[i - 1], SIZES[i],
                static_cast<double>(SIZES[i]) / SIZES[i - 1], larger->second / smaller->second,
                SIZES[i] == 30'000 ? " (target: at most 3.5)" : "");
  }
  return 0;
}
