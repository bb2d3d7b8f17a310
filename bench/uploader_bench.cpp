// Streaming one large file to the fake gateway on loopback, from a folder
// set and from a ZIP part (stored; deflated, of literal-only and of text-like
// bytes), against `curl -T` of the same file to the same server. Targets:
// from a folder and from a stored entry, at least 0.9 of curl's MiB/s
// (ratio_to_curl); from a deflated entry, as fast as one core inflates it
// (ours_MiB_per_s against inflate_alone_MiB_per_s: ISA-L inflating the same
// entry on this thread, nothing else done); the peak resident memory of this
// process during our upload under 64 MiB whatever the file's size.
// read_alone_MiB_per_s is the file read through its FileSource, nothing sent.
//
// The fake gateway runs as its own process so that its memory is not
// counted; it is the slower side for both clients, so each upload finds it
// freshly reset and the two clients take turns going first. LF_BENCH_BYTES
// sets the file size (default 1 GiB).
#include <benchmark/benchmark.h>
#include <isa-l/igzip_lib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_programs.h"
#include "lf/gateway/client.h"
#include "lf/sets/zip_archive.h"
#include "lf/upload/bulk_import.h"
#include "lf/upload/plan.h"
#include "lf/upload/uploader.h"
#include "sample_bytes.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* KEY = "test-key";
constexpr const char* NAME = "images/big.bin";
constexpr const char* TEXT_NAME = "images/text.bin";

uint64_t bench_bytes() {
  const char* text = std::getenv("LF_BENCH_BYTES");
  return text != nullptr ? std::strtoull(text, nullptr, 10) : (1ull << 30);
}

// Bytes that neither compress to nothing nor cost much to make. Deflate
// finds no repeats in them, only a smaller alphabet: every byte inflates as
// one Huffman-coded literal, the slowest kind of deflate stream to inflate.
void write_sample_file(const std::filesystem::path& path, uint64_t size) {
  std::ofstream out(path, std::ios::binary);
  std::vector<char> piece(1 << 20);
  uint64_t x = 88172645463325252ull;
  for (uint64_t written = 0; written < size;) {
    for (size_t i = 0; i < piece.size(); i += 8) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      uint64_t word = x & 0x3f3f3f3f3f3f3f3full;  // a smaller alphabet: deflate has work to do
      std::memcpy(piece.data() + i, &word, 8);
    }
    size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), size - written));
    out.write(piece.data(), static_cast<std::streamsize>(n));
    written += n;
  }
}

// A ZIP part holding `file` as `name`: stored, or deflated at `level`.
void write_zip_of(const std::filesystem::path& zip_path, const std::filesystem::path& file, const char* name,
                  int level) {
  int error = 0;
  zip_t* archive = zip_open(zip_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) std::abort();
  zip_source_t* source = zip_source_file(archive, file.c_str(), 0, -1);
  zip_int64_t index = zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8);
  if (index < 0) std::abort();
  zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), level == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                           static_cast<zip_uint32_t>(level));
  if (zip_close(archive) != 0) std::abort();
}

// The fake gateway program, started once and stopped at exit.
class GatewayProcess {
 public:
  GatewayProcess() {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(pipe_fds[1], STDOUT_FILENO);
      ::close(pipe_fds[0]);
      ::execl(LF_FAKE_GATEWAY_PROGRAM, LF_FAKE_GATEWAY_PROGRAM, "--key", KEY, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(pipe_fds[1]);
    char line[32] = {0};
    ssize_t n = ::read(pipe_fds[0], line, sizeof line - 1);
    ::close(pipe_fds[0]);
    if (n <= 0) std::abort();
    url_ = "http://127.0.0.1:" + std::to_string(std::atoi(line));
  }
  ~GatewayProcess() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  const std::string& url() const { return url_; }

 private:
  pid_t pid_ = -1;
  std::string url_;
};

struct NullReporter : lf::UploadReporter {
  void log_line(const std::string&) override {}
  void file_done(const std::string&, lf::FileOutcome, const std::optional<std::string>&) override {}
  void bytes_sent(const std::string&, uint64_t, uint64_t) override {}
  bool should_stop() override { return false; }
};

// The big file on disk and in two ZIP parts, the gateway, and a store.
struct Environment {
  Environment() : size(bench_bytes()), client(gateway.url(), KEY) {
    char pattern[] = "/tmp/lf-upload-bench-XXXXXX";
    folder = ::mkdtemp(pattern);
    std::filesystem::create_directories(folder / "images");
    write_sample_file(folder / NAME, size);
    write_zip_of(folder / "stored.zip", folder / NAME, NAME, 0);
    write_zip_of(folder / "deflated.zip", folder / NAME, NAME, 1);
    lf::bench::write_text_like(folder / TEXT_NAME, size);
    write_zip_of(folder / "deflated-text.zip", folder / TEXT_NAME, TEXT_NAME, 6);
    // Written back now, not during the first timed uploads.
    ::sync();
    start_afresh();
  }
  ~Environment() { std::filesystem::remove_all(folder); }

  static Environment& get() {
    static Environment environment;
    return environment;
  }

  // The gateway keeps every request it was sent, bodies too: forgetting
  // them before each upload keeps its memory, and so the machine's state,
  // the same for every upload.
  void start_afresh() {
    if (!client.request("POST", "/_fake/reset", lf::Json::object(), {200})) std::abort();
    auto created = client.request("POST", "/stores", lf::Json{{"store_name", "Bench"}}, {201});
    if (!created) std::abort();
    store_id = created->body->at("store_id").get<std::string>();
  }

  lf::Json body_for(int n, const char* name) const {
    return lf::request_body({lf::Json{{"source_id", "big-" + std::to_string(n)}, {"cover_path", name}}},
                            std::nullopt, std::nullopt, std::nullopt, {});
  }

  uint64_t size;
  GatewayProcess gateway;
  lf::ApiClient client;
  std::filesystem::path folder;
  std::string store_id;
  int next_item = 0;
};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// curl -T of the file to a fresh upload slot of the gateway.
double curl_upload(Environment& env, const char* name) {
  env.start_afresh();
  auto answer = env.client.request("POST", "/stores/" + env.store_id + "/bulk-imports",
                                   env.body_for(env.next_item++, name), {200, 201});
  if (!answer) std::abort();
  std::string url = env.gateway.url() + answer->body->at("files")[0].at("upload_path").get<std::string>();
  std::string file = (env.folder / name).string();
  auto start = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execlp("curl", "curl", "-sS", "-o", "/dev/null", "-T", file.c_str(), "-H", "X-Lessonfair-Api-Key: test-key",
             "-H", "Content-Type: application/octet-stream", "-H", "Expect:", url.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
  return seconds_since(start);
}

enum class Source { Folder, ZipStored, ZipDeflated, ZipDeflatedText };

const char* zip_name(Source kind) {
  switch (kind) {
    case Source::ZipStored: return "stored.zip";
    case Source::ZipDeflated: return "deflated.zip";
    default: return "deflated-text.zip";
  }
}

// The source's own ceiling: the file read through to its end, nothing sent
// (for a deflated entry, how fast it inflates).
double read_alone_seconds(const lf::FileSource& source, const char* name) {
  auto start = Clock::now();
  auto opened = source.open(name);
  if (!opened) std::abort();
  std::vector<char> buffer(1 << 20);
  for (;;) {
    auto n = opened->stream->read(buffer.data(), buffer.size());
    if (!n) std::abort();
    if (*n == 0) break;
  }
  return seconds_since(start);
}

// ISA-L alone inflating entry `name` of the ZIP part at `zip`: its raw bytes
// read and inflated on this thread into one buffer, as fast as one core goes.
double inflate_alone_seconds(const std::string& zip, const char* name) {
  auto start = Clock::now();
  auto archive = lf::ZipArchive::open(zip);
  if (!archive) std::abort();
  std::optional<uint64_t> index;
  for (uint64_t i = 0; i < archive->entry_count() && !index; ++i) {
    auto entry = archive->entry(i);
    if (entry && entry->name == name) index = i;
  }
  if (!index) std::abort();
  auto data = archive->open_data(*index);
  if (!data || data->method() != lf::ZipEntryData::Method::Deflate) std::abort();
  std::vector<char> raw(256 << 10);
  std::vector<char> out(1 << 20);
  auto inflater = std::make_unique<inflate_state>();
  isal_inflate_init(inflater.get());
  inflater->crc_flag = ISAL_DEFLATE;
  while (inflater->block_state != ISAL_BLOCK_FINISH) {
    if (inflater->avail_in == 0) {
      auto n = data->read(raw.data(), raw.size());
      if (!n || *n == 0) std::abort();
      inflater->next_in = reinterpret_cast<uint8_t*>(raw.data());
      inflater->avail_in = static_cast<uint32_t>(*n);
    }
    inflater->next_out = reinterpret_cast<uint8_t*>(out.data());
    inflater->avail_out = static_cast<uint32_t>(out.size());
    if (isal_inflate(inflater.get()) != ISAL_DECOMP_OK) std::abort();
  }
  return seconds_since(start);
}

void BM_UploadOneFile(benchmark::State& state, Source kind) {
  Environment& env = Environment::get();
  lf::ImportSet set(env.folder, true);
  if (kind != Source::Folder) {
    std::string zip = (env.folder / zip_name(kind)).string();
    auto index = lf::index_zip_files(zip);
    if (!index) {
      state.SkipWithError(index.error().message().c_str());
      return;
    }
    set.source = lf::FileSource::zip(zip, std::make_shared<const lf::ZipIndex>(std::move(*index)));
  }
  const char* name = kind == Source::ZipDeflatedText ? TEXT_NAME : NAME;
  double read_alone = read_alone_seconds(set.source, name);
  const bool deflated = kind == Source::ZipDeflated || kind == Source::ZipDeflatedText;
  double inflate_alone = deflated ? inflate_alone_seconds((env.folder / zip_name(kind)).string(), name) : 0;
  NullReporter reporter;
  lf::UploadRun run(std::move(set), env.client, lf::ProgressFile::in_memory(env.client.base()), reporter);

  double ours = 0;
  double theirs = 0;
  uint64_t peak_kib = 0;
  bool curl_first = false;
  for (auto _ : state) {
    // The gateway's speed drifts with the machine's load: take turns.
    if (curl_first) theirs += curl_upload(env, name);
    env.start_afresh();
    lf::bench::reset_peak_resident();
    auto start = Clock::now();
    lf::BulkOutcome outcome = lf::bulk_import(run, env.body_for(env.next_item++, name), env.store_id);
    double elapsed = seconds_since(start);
    peak_kib = std::max(peak_kib, lf::bench::peak_resident_kib());
    const auto* answered = std::get_if<lf::Answered>(&outcome);
    if (answered == nullptr || !answered->answer["slot_failures"].empty()) {
      state.SkipWithError("the upload failed");
      return;
    }
    state.SetIterationTime(elapsed);
    ours += elapsed;
    if (!curl_first) theirs += curl_upload(env, name);
    curl_first = !curl_first;
  }
  double mib = static_cast<double>(env.size) / (1 << 20) * static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(env.size) * state.iterations());
  state.counters["ours_MiB_per_s"] = mib / ours;
  state.counters["curl_MiB_per_s"] = mib / theirs;
  state.counters["ratio_to_curl"] = theirs / ours;
  state.counters["read_alone_MiB_per_s"] = static_cast<double>(env.size) / (1 << 20) / read_alone;
  if (deflated) state.counters["inflate_alone_MiB_per_s"] = static_cast<double>(env.size) / (1 << 20) / inflate_alone;
  state.counters["peak_rss_MiB"] = static_cast<double>(peak_kib) / 1024.0;
}

BENCHMARK_CAPTURE(BM_UploadOneFile, folder, Source::Folder)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UploadOneFile, zip_stored, Source::ZipStored)
    ->UseManualTime()
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UploadOneFile, zip_deflated, Source::ZipDeflated)
    ->UseManualTime()
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UploadOneFile, zip_deflated_text, Source::ZipDeflatedText)
    ->UseManualTime()
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
