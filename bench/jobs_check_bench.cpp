// Checking an export as `lf-dev check` does (open the job, plan it with the
// dry runs and the schema check) against reading the parts' import.json
// files alone (libzip opening each part and reading that one entry; as
// further yardsticks, reading them and parsing them strictly, or into
// sets), on a generated export of 3 ZIP parts with 10,000 resources and
// about 1 GiB of files. Cold runs first evict the parts from the page cache.
// Target: the warm check takes at most ten times the bare read. The peak
// resident memory of this process during each piece of work is reported
// beside its time.
//
// The export is made once under $LF_BENCH_DIR (default /tmp/lf-bench-export)
// and reused by later runs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_exports.h"
#include "lf/base/json.h"
#include "lf/base/time_zone.h"
#include "lf/jobs/job.h"
#include "lf/sets/files.h"
#include "lf/sets/loader.h"
#include "lf/sets/strict_json.h"
#include "resident_memory.h"

namespace {

namespace fs = std::filesystem;

constexpr int PARTS = 3;
constexpr int RESOURCES = 10'000;
constexpr size_t FILE_BYTES = 107'000;  // 10,000 of them make about 1 GiB

fs::path export_folder() {
  const char* dir = std::getenv("LF_BENCH_DIR");
  return dir != nullptr ? fs::path(dir) : fs::path("/tmp/lf-bench-export");
}

fs::path part_path(int part) { return export_folder() / ("bench-export-part-" + std::to_string(part) + ".zip"); }

lf::Json resource(int n) {
  std::string id = "r" + std::to_string(n);
  return lf::Json{{"source_id", id},
                  {"name_values", lf::Json::array({lf::Json{{"name", "source"}, {"value", "tpt"}}})},
                  {"title", "Fractions pack " + std::to_string(n)},
                  {"description", "<p>Practice pages with answer keys for fractions and decimals.</p>"},
                  {"price_cents", 300 + n % 700},
                  {"subject", "Math"},
                  {"grades", lf::Json::array({"3", "4"})},
                  {"cover_path", "images/" + id + ".png"},
                  {"file_path", "files/" + id + ".pdf"},
                  {"store_key", "my-store"}};
}

// Stored (not deflated) entries of patterned bytes: the cost is the size.
void write_part(int part, int first, int last) {
  int code = 0;
  zip_t* archive = zip_open(part_path(part).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) throw std::runtime_error("cannot create the bench export");
  lf::Json doc{{"format_version", 1},
               {"stores", lf::Json::array({lf::Json{{"store_key", "my-store"},
                                                    {"store_name", "My Store"},
                                                    {"description", "<p>Packs</p>"}}})},
               {"resources", lf::Json::array()}};
  std::string cover(200, 'c');
  std::string file(FILE_BYTES - cover.size(), 'f');
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>('a' + (i * 7919) % 26);
  auto add = [&](const std::string& name, const std::string& bytes) {
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) throw std::runtime_error("cannot add to the bench export");
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  };
  for (int n = first; n < last; ++n) {
    doc["resources"].push_back(resource(n));
    add("images/r" + std::to_string(n) + ".png", cover);
    add("files/r" + std::to_string(n) + ".pdf", file);
  }
  std::string text = doc.dump(2);
  add("import.json", text);
  if (zip_close(archive) != 0) throw std::runtime_error("cannot write the bench export");
}

void make_export() {
  fs::path done = export_folder() / ".complete";
  if (fs::exists(done)) return;
  fs::create_directories(export_folder());
  for (int part = 1; part <= PARTS; ++part) {
    write_part(part, (part - 1) * RESOURCES / PARTS, part * RESOURCES / PARTS);
  }
  std::ofstream(done) << "ok";
}

// Evicts the parts' pages (fincore shows none left). With
// LF_BENCH_DROP_CACHES=1, run as root, every clean cache of the machine is
// dropped instead, directory entries and inodes too.
void evict_from_cache() {
  const char* drop = std::getenv("LF_BENCH_DROP_CACHES");
  if (drop != nullptr && std::string(drop) == "1") {
    ::sync();
    std::ofstream("/proc/sys/vm/drop_caches") << "3";
    return;
  }
  for (int part = 1; part <= PARTS; ++part) {
    int fd = ::open(part_path(part).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

// The bare read: libzip opens the part (its central directory) and reads
// the one entry, with none of the check's indexing or header checks.
std::string read_import(int part) { return lf::bench::bare_read_import_json(part_path(part)); }

// What a piece of work leaves to be dropped after the clock stops: the
// job a check opens, which the application keeps for the upload (and a
// one-off check drops at its exit), is no part of checking.
using Leftover = std::shared_ptr<void>;

Leftover read_imports() {
  for (int part = 1; part <= PARTS; ++part) benchmark::DoNotOptimize(read_import(part).data());
  return nullptr;
}

// What parsing alone costs: the files read and parsed as the check parses
// them (strict JSON into Json values), nothing more.
Leftover strict_parse_imports() {
  for (int part = 1; part <= PARTS; ++part) {
    auto document = lf::parse_strict_json(read_import(part));
    if (!document) throw std::runtime_error("the bench export's import.json does not parse");
    benchmark::DoNotOptimize(document->size());
  }
  return nullptr;
}

// A second yardstick: the files read and parsed into sets, without rules.
Leftover parse_imports() {
  for (int part = 1; part <= PARTS; ++part) {
    auto loaded = lf::read_import_json(lf::ImportSet(export_folder(), true), "import.json", read_import(part));
    benchmark::DoNotOptimize(loaded.set.rows("resources").size());
  }
  return nullptr;
}

// Where the check's time goes: opening the job alone (every part's ZIP
// checks, its parse and the rules), without planning.
std::shared_ptr<lf::UploadJob> opened_export() {
  auto job = lf::open_job(export_folder());
  if (!job) throw std::runtime_error(job.error().message());
  return std::make_shared<lf::UploadJob>(std::move(*job));
}

Leftover open_export() {
  auto job = opened_export();
  benchmark::DoNotOptimize(job->parts.size());
  return job;
}

Leftover check_export() {
  auto job = opened_export();
  lf::CheckReport report = lf::plan_job(*job);
  if (!report.issues.empty()) throw std::runtime_error("the bench export has issues: " + report.issues[0].detail);
  if (report.totals.products != RESOURCES) throw std::runtime_error("the bench export lost resources");
  benchmark::DoNotOptimize(report.totals.bytes);
  return job;
}

// For comparison: the check with its job dropped inside the timing.
Leftover check_export_and_drop() {
  check_export();
  return nullptr;
}

std::map<std::string, double> g_seconds;
std::map<std::string, double> g_peak_mib;  // the highest of the runs

// Each run's time is taken alone and the median kept: the machine's other
// work makes a mean swing with the odd slow run.
void timed(benchmark::State& state, const std::string& name, Leftover (*work)(), bool cold) {
  make_export();
  std::vector<double> runs;
  uint64_t peak_kib = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (cold) evict_from_cache();
    // What earlier runs freed goes back to the system first, so that the
    // peak is this run's own.
    ::malloc_trim(0);
    lf::bench::reset_peak_resident();
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    Leftover left = work();
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    runs.push_back(took.count());
    peak_kib = std::max(peak_kib, lf::bench::peak_resident_kib());
    left.reset();
  }
  std::sort(runs.begin(), runs.end());
  g_seconds[name] = runs.empty() ? 0 : runs[runs.size() / 2];
  g_peak_mib[name] = static_cast<double>(peak_kib) / 1024.0;
  state.counters["seconds"] = g_seconds[name];
  state.counters["peak_rss_MiB"] = g_peak_mib[name];
}

void BM_ReadImportsCold(benchmark::State& state) { timed(state, "read cold", read_imports, true); }
void BM_CheckCold(benchmark::State& state) { timed(state, "check cold", check_export, true); }
void BM_ReadImportsWarm(benchmark::State& state) { timed(state, "read warm", read_imports, false); }
void BM_StrictParseWarm(benchmark::State& state) { timed(state, "strict parse warm", strict_parse_imports, false); }
void BM_ParseImportsWarm(benchmark::State& state) { timed(state, "parse warm", parse_imports, false); }
void BM_OpenJobWarm(benchmark::State& state) { timed(state, "open warm", open_export, false); }
void BM_CheckWarm(benchmark::State& state) { timed(state, "check warm", check_export, false); }
void BM_CheckAndDropWarm(benchmark::State& state) {
  timed(state, "check and drop warm", check_export_and_drop, false);
}

BENCHMARK(BM_ReadImportsCold)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_CheckCold)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_ReadImportsWarm)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_StrictParseWarm)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_ParseImportsWarm)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_OpenJobWarm)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_CheckWarm)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_CheckAndDropWarm)->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace

int main(int argc, char** argv) {
  lf::name_local_time_zone();  // as lf-dev does
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const char* temperature : {"cold", "warm"}) {
    auto read = g_seconds.find(std::string("read ") + temperature);
    auto check = g_seconds.find(std::string("check ") + temperature);
    if (read == g_seconds.end() || check == g_seconds.end() || read->second <= 0) continue;
    const std::string target = std::string(temperature) == "warm" ? " (the target: at most 10)" : "";
    std::printf("%s: check %.3f s, import.json read %.3f s, ratio %.2f%s; peak resident memory %.1f MiB\n",
                temperature, check->second, read->second, check->second / read->second, target.c_str(),
                g_peak_mib[check->first]);
  }
  auto strict = g_seconds.find("strict parse warm");
  auto bare = g_seconds.find("read warm");
  if (strict != g_seconds.end() && bare != g_seconds.end() && bare->second > 0) {
    std::printf("warm: import.json read and strictly parsed %.3f s, %.2f times the read\n", strict->second,
                strict->second / bare->second);
  }
  auto opened = g_seconds.find("open warm");
  auto checked = g_seconds.find("check warm");
  if (opened != g_seconds.end() && checked != g_seconds.end()) {
    std::printf("warm: opening the job %.3f s, then planning and the schema check %.3f s\n", opened->second,
                checked->second - opened->second);
  }
  auto dropped = g_seconds.find("check and drop warm");
  if (dropped != g_seconds.end() && bare != g_seconds.end() && bare->second > 0) {
    std::printf("warm: check with its job dropped inside the timing %.3f s, ratio %.2f\n", dropped->second,
                dropped->second / bare->second);
  }
  auto parse = g_seconds.find("parse warm");
  auto check = g_seconds.find("check warm");
  if (parse != g_seconds.end() && check != g_seconds.end() && parse->second > 0) {
    std::printf("warm: check %.3f s, import.json read and parsed %.3f s, ratio %.2f\n", check->second,
                parse->second, check->second / parse->second);
  }
  return 0;
}
