// `lf-dev upload` of a generated export (100 products in 2 ZIP parts of
// small files: a cover, a sold file and two previews each, two reviews and
// a question each) to the fake gateway through its relay's slow link, 25 ms
// each way unless LF_BENCH_DELAY_MS says otherwise. Reported: the wall
// time, the requests, the connections the gateway accepted, and the wall
// time over requests x round trip. Targets: one connection per agent for
// the whole upload, and a wall time of at most 1.15 x requests x round trip.
// Beside them, for reading the figures: the time of one bare call through
// the same link (the round trip as this machine delivers it), the same
// upload without the delay (the work of the upload itself), and the same
// upload run in this process with its progress records kept in memory (the
// calls alone, without the disk writes that make each record durable).
//
// The export is made once under $LF_BENCH_DIR (default /tmp) in
// lf-latency-export; each upload starts from an empty gateway and without
// progress records.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_exports.h"
#include "fake_gateway/fake_gateway.h"
#include "lf/gateway/client.h"
#include "lf/jobs/job.h"
#include "lf/upload/uploader.h"

namespace {

namespace fs = std::filesystem;

uint32_t one_way_delay_ms() {
  const char* text = std::getenv("LF_BENCH_DELAY_MS");
  return text != nullptr ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : 25;
}

fs::path prepared_export() {
  const char* dir = std::getenv("LF_BENCH_DIR");
  fs::path folder = fs::path(dir != nullptr ? dir : "/tmp") / "lf-latency-export";
  lf::bench::ExportShape shape;
  shape.products = 100;
  shape.parts = 2;
  shape.previews = 2;
  shape.reviews = 2;
  shape.questions = 1;
  shape.cover_bytes = 6000;
  shape.file_bytes = 9000;
  lf::bench::make_export(folder, shape);
  return folder;
}

// The progress records of earlier runs, so that everything is sent again.
void forget_progress(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind(".lfbulk-", 0) == 0) fs::remove(entry.path());
  }
}

// Runs lf-dev upload against the gateway; true when it exits 0.
bool lf_dev_upload(const fs::path& folder, const std::string& url, const std::string& key) {
  pid_t child = ::fork();
  if (child == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::setenv("LESSONFAIR_GATEWAY_URL", url.c_str(), 1);
    ::setenv("LF_API_KEY", key.c_str(), 1);
    ::execl(LF_DEV_PROGRAM, LF_DEV_PROGRAM, "upload", folder.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The mean time of a GET "/stores" on a kept connection.
double bare_call_seconds(const lf::fake::FakeGateway& gateway) {
  constexpr int CALLS = 20;
  lf::ApiClient client(gateway.url(), gateway.options().api_key);
  if (!client.request("GET", "/stores", std::nullopt, {200})) return 0;  // the connection made
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < CALLS; ++i) {
    if (!client.request("GET", "/stores", std::nullopt, {200})) return 0;
  }
  return seconds_since(start) / CALLS;
}

// The upload without the slow link: the upload's own work.
double upload_without_delay_seconds(const fs::path& folder) {
  lf::fake::FakeGateway gateway;
  forget_progress(folder);
  auto start = std::chrono::steady_clock::now();
  return lf_dev_upload(folder, gateway.url(), gateway.options().api_key) ? seconds_since(start) : 0;
}

void BM_UploadThroughSlowLink(benchmark::State& state) {
  const fs::path folder = prepared_export();
  const double own_work = upload_without_delay_seconds(folder);
  lf::fake::Options options;
  options.one_way_delay_ms = one_way_delay_ms();
  lf::fake::FakeGateway gateway(options);
  const double round_trip = 2 * options.one_way_delay_ms / 1000.0;
  const double bare_call = bare_call_seconds(gateway);
  double wall = 0;
  size_t requests = 0;
  uint64_t connections = 0;
  for (auto _ : state) {
    state.PauseTiming();
    gateway.reset();
    forget_progress(folder);
    const uint64_t before = gateway.connections();
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    bool uploaded = lf_dev_upload(folder, gateway.url(), options.api_key);
    wall += seconds_since(start);
    if (!uploaded) {
      state.SkipWithError("lf-dev upload failed");
      return;
    }
    requests += gateway.requests().size();
    connections += gateway.connections() - before;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["wall_s"] = wall / runs;
  state.counters["requests"] = static_cast<double>(requests) / runs;
  state.counters["connections"] = static_cast<double>(connections) / runs;
  state.counters["wall_per_request_rtt"] = wall / (static_cast<double>(requests) * round_trip);
  std::printf("one-way delay %u ms: wall %.2f s, %.0f requests, %.0f connections, wall / (requests x RTT) %.3f "
              "(targets: one connection per agent, at most 1.15)\n",
              options.one_way_delay_ms, wall / runs, static_cast<double>(requests) / runs,
              static_cast<double>(connections) / runs, wall / (static_cast<double>(requests) * round_trip));
  std::printf("a bare call through the link %.1f ms (RTT %.0f ms); the upload without the delay %.2f s\n",
              bare_call * 1000, round_trip * 1000, own_work);
}

// Every part of the job uploaded as lf-dev does, its progress in memory.
bool upload_in_memory(const lf::UploadJob& job, const lf::ApiClient& client) {
  lf::SilentReporter reporter;
  for (const lf::JobPart& part : job.parts) {
    lf::UploadRun run(*part.set, client, lf::ProgressFile::in_memory(client.base()), reporter);
    if (!lf::upload_set(run) || !run.failures.empty()) return false;
  }
  return true;
}

void BM_UploadInMemoryThroughSlowLink(benchmark::State& state) {
  auto job = lf::open_job(prepared_export());
  if (!job || !lf::plan_job(*job).issues.empty()) {
    state.SkipWithError("the export does not check");
    return;
  }
  lf::fake::Options options;
  options.one_way_delay_ms = one_way_delay_ms();
  lf::fake::FakeGateway gateway(options);
  lf::ApiClient client(gateway.url(), options.api_key);
  double wall = 0;
  for (auto _ : state) {
    state.PauseTiming();
    gateway.reset();
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    if (!upload_in_memory(*job, client)) {
      state.SkipWithError("the upload failed");
      return;
    }
    wall += seconds_since(start);
  }
  const double requests = static_cast<double>(gateway.requests().size());
  const double round_trip = 2 * options.one_way_delay_ms / 1000.0;
  std::printf("in this process, progress in memory: wall %.2f s, %.0f requests, wall / (requests x RTT) %.3f\n",
              wall / static_cast<double>(state.iterations()), requests,
              wall / static_cast<double>(state.iterations()) / (requests * round_trip));
}

BENCHMARK(BM_UploadThroughSlowLink)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_UploadInMemoryThroughSlowLink)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
