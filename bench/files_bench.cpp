// Streaming one large ZIP entry through FileSource against `unzip -p` of the
// same entry, and FileSource's SHA-512 of a file against `sha512sum`.
// Target: each within 10% of its tool. LF_BENCH_ZIP_MIB sets the entry's
// size in MiB (512 by default); the files are made in a temporary folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lf/sets/files.h"
#include "lf/sets/zip_archive.h"
#include "sample_bytes.h"

namespace {

namespace fs = std::filesystem;

// Times FileSource and a command-line tool over the same bytes, then prints one speed as a share
// of the other. A single shared fixture holds a plain file and a ZIP of it; two benchmarks read
// them in process and two start a shell command. Each reports its bytes processed, which the
// library turns into a `bytes_per_second` counter. The reporter gathers those counters by run name
// as results arrive and compares them in pairs at the end.
constexpr const char* ENTRY_NAME = "files/entry.bin";

// The files every benchmark reads, made once.
struct Fixture {
  fs::path folder;
  fs::path plain;    // the entry's bytes as a file on disk
  fs::path archive;  // a ZIP holding them, deflated
  uint64_t size = 0;

  // The order matters: mkdtemp fills in the X's of `pattern` in place, so `folder` is taken from
  // it afterwards, and the plain file must exist before write_archive packs it.
  Fixture() {
    std::string pattern = (fs::temp_directory_path() / "lf-files-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    folder = pattern;
    const char* mib = std::getenv("LF_BENCH_ZIP_MIB");
    // The shift turns MiB into bytes: 512 << 20 is 536,870,912.
    size = uint64_t{mib != nullptr ? std::strtoul(mib, nullptr, 10) : 512} << 20;
    plain = folder / "entry.bin";
    archive = folder / "part.zip";
    lf::bench::write_text_like(plain, size);
    write_archive();
  }
  ~Fixture() {
    // The overload taking an error code doesn't throw, as a destructor must not; a folder that
    // can't be removed is left behind.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  // Each step passes a failure on as null or -1, so one test covers them all. libzip reads and
  // compresses the source only in zip_close, so a plain file that can't be read fails there, not
  // at zip_file_add.
  void write_archive() const {
    int code = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    zip_source_t* source = zip == nullptr ? nullptr : zip_source_file(zip, plain.c_str(), 0, -1);
    zip_int64_t index = source == nullptr ? -1 : zip_file_add(zip, ENTRY_NAME, source, 0);
    // Level 6, zlib's and zip's usual choice (libzip's own default is 9).
    if (index < 0 || zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6) != 0 ||
        zip_close(zip) != 0) {
      std::fprintf(stderr, "could not write %s\n", archive.c_str());
      std::abort();
    }
  }
};

const Fixture& fixture() {
  static const Fixture made;
  return made;
}

// The time of an iteration includes starting the shell and the tool. The work happens in child
// processes, so only wall-clock time shows it, hence UseRealTime below.
void run_command(benchmark::State& state, const std::string& command) {
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError(("failed: " + command).c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fixture().size));
}

// The index is built once, outside the timing; opening the entry is timed with the reading. A read
// may fill only part of the 1 MiB buffer, so the loop runs until one returns 0 and the sum is
// checked against the full size.
void BM_ZipEntry_FileSource(benchmark::State& state) {
  const Fixture& f = fixture();
  auto index = lf::index_zip_files(f.archive.string());
  if (!index) return state.SkipWithError(index.error().message().c_str());
  lf::FileSource source = lf::FileSource::zip(f.archive.string(), std::make_shared<const lf::ZipIndex>(*index));
  std::vector<char> buffer(1 << 20);
  for (auto _ : state) {
    auto opened = source.open(ENTRY_NAME);
    if (!opened) return state.SkipWithError(opened.error().message().c_str());
    uint64_t total = 0;
    for (;;) {
      auto n = opened->stream->read(buffer.data(), buffer.size());
      if (!n) return state.SkipWithError(n.error().message().c_str());
      if (*n == 0) break;
      total += *n;
    }
    if (total != f.size) return state.SkipWithError("short read");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.size));
}

void BM_ZipEntry_UnzipP(benchmark::State& state) {
  run_command(state, "unzip -p '" + fixture().archive.string() + "' " + ENTRY_NAME + " > /dev/null");
}

// The name is relative to the source's folder, so this is the very file that sha512sum is given.
void BM_Sha512_FileSource(benchmark::State& state) {
  const Fixture& f = fixture();
  lf::FileSource source = lf::FileSource::folder(f.folder);
  for (auto _ : state) {
    auto digest = source.sha512("entry.bin");
    if (!digest) return state.SkipWithError(digest.error().message().c_str());
    benchmark::DoNotOptimize(digest->data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.size));
}

void BM_Sha512_Sha512sum(benchmark::State& state) {
  run_command(state, "sha512sum '" + fixture().plain.string() + "' > /dev/null");
}

constexpr int ITERATIONS = 5;
BENCHMARK(BM_ZipEntry_FileSource)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(ITERATIONS);
BENCHMARK(BM_ZipEntry_UnzipP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(ITERATIONS);
BENCHMARK(BM_Sha512_FileSource)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(ITERATIONS);
BENCHMARK(BM_Sha512_Sha512sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(ITERATIONS);

// The console report, then MiB/s of each run and our speed as a share of
// the tool's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // A run without the counter is left out; a later run of the same name replaces the earlier
  // figure.
  void ReportRuns(const std::vector<Run>& reports) override {
    ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
      auto rate = run.counters.find("bytes_per_second");
      if (rate != run.counters.end()) mib_per_second_[run.benchmark_name()] = rate->second.value / (1 << 20);
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nentry size: %llu MiB\n", static_cast<unsigned long long>(fixture().size >> 20));
    for (const auto& [name, speed] : mib_per_second_) std::printf("%-48s %8.1f MiB/s\n", name.c_str(), speed);
    ratio("ZIP entry", "BM_ZipEntry_FileSource", "BM_ZipEntry_UnzipP");
    ratio("SHA-512", "BM_Sha512_FileSource", "BM_Sha512_Sha512sum");
  }

 private:
  // Prints nothing unless both speeds are known, as when a filter leaves one benchmark out. 450
  // MiB/s against 500 gives 90.0%.
  void ratio(const char* what, const std::string& ours, const std::string& tool) {
    auto a = find(ours);
    auto b = find(tool);
    if (a > 0 && b > 0) std::printf("%s: FileSource at %.1f%% of the tool's speed\n", what, 100 * a / b);
  }
  // Run names carry suffixes for the iterations and real time, so the match is on the start of the
  // name. 0 means no such run.
  double find(const std::string& prefix) const {
    for (const auto& [name, speed] : mib_per_second_) {
      if (name.rfind(prefix, 0) == 0) return speed;
    }
    return 0;
  }

  std::map<std::string, double> mib_per_second_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  fixture();  // made before any timing starts
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
