// The picture command on a 24-megapixel JPEG and a 12-megapixel PNG,
// against libvips' own thumbnailer making the same 320-pixel JPEG at
// quality 80. Targets: at most 1.2x vipsthumbnail's time, and a peak
// resident memory under 256 MiB.
//
// As programs, start-up included: BM_LfDevPicture (`lf-dev picture`, the
// command's body) against BM_VipsThumbnailProgram (`vipsthumbnail`, from
// Debian's libvips-tools; skipped when it is missing), each with the
// program's peak resident memory. In process: BM_Picture (the data URL)
// against BM_VipsThumbnail (vips_thumbnail and its JPEG saver), with the
// peak resident memory of this process during the call.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_programs.h"
#include "lf/base/safe_file.h"
#include "lf/drafts/picture_preview.h"
#include "test_pictures.h"

namespace {

namespace fs = std::filesystem;

struct Pictures {
  fs::path folder;

  Pictures() {
    std::string pattern = (fs::temp_directory_path() / "lf-picture-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    folder = pattern;
    write("photo.jpg", {.width = 6000, .height = 4000, .grain = true}, "jpg");
    write("scan.png", {.width = 4000, .height = 3000, .grain = true}, "png");
  }
  ~Pictures() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  void write(const std::string& name, const lf::test::TestPicture& picture, const std::string& format) const {
    if (!lf::write_file(folder / name, lf::test::encode_test_picture(picture, format))) std::abort();
  }
};

const Pictures& pictures() {
  static const Pictures made;
  return made;
}

std::string file_of(const benchmark::State& state) { return state.range(0) == 0 ? "photo.jpg" : "scan.png"; }

void label(benchmark::State& state) {
  state.SetLabel(state.range(0) == 0 ? "24 MP JPEG" : "12 MP PNG");
}

void BM_Picture(benchmark::State& state) {
  const std::string root = pictures().folder.string();
  const std::string file = file_of(state);
  uint64_t peak = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    lf::bench::reset_peak_resident();
    auto url = lf::picture_data_url(root, file);
    peak = std::max(peak, lf::bench::peak_resident_kib());
    if (!url) {
      state.SkipWithError(url.error().message().c_str());
      return;
    }
    bytes = url->size();
  }
  state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
  state.counters["answer_KiB"] = static_cast<double>(bytes) / 1024.0;
  label(state);
}

void BM_VipsThumbnail(benchmark::State& state) {
  const std::string path = (pictures().folder / file_of(state)).string();
  uint64_t peak = 0;
  for (auto _ : state) {
    lf::bench::reset_peak_resident();
    VipsImage* thumbnail = nullptr;
    void* jpeg = nullptr;
    size_t length = 0;
    if (vips_thumbnail(path.c_str(), &thumbnail, lf::PREVIEW_SIDE, "height", lf::PREVIEW_SIDE, nullptr) != 0 ||
        vips_jpegsave_buffer(thumbnail, &jpeg, &length, "Q", lf::PREVIEW_QUALITY, nullptr) != 0) {
      state.SkipWithError(vips_error_buffer());
      return;
    }
    peak = std::max(peak, lf::bench::peak_resident_kib());
    g_free(jpeg);
    g_object_unref(thumbnail);
  }
  state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
  label(state);
}

void run(benchmark::State& state, const std::vector<std::string>& argv) {
  uint64_t peak = 0;
  for (auto _ : state) {
    const lf::bench::ProgramRun ran = lf::bench::run_program(argv);
    if (!ran.ok) {
      state.SkipWithError("the program failed");
      return;
    }
    peak = std::max(peak, ran.peak_kib);
  }
  state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
  label(state);
}

#ifdef LF_DEV_PROGRAM
void BM_LfDevPicture(benchmark::State& state) {
  run(state, {LF_DEV_PROGRAM, "picture", pictures().folder.string(), file_of(state)});
}
BENCHMARK(BM_LfDevPicture)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

void BM_VipsThumbnailProgram(benchmark::State& state) {
  if (!lf::bench::have_program("vipsthumbnail")) {
    state.SkipWithError("vipsthumbnail is not installed (Debian's libvips-tools)");
    return;
  }
  const fs::path out = pictures().folder / "thumbnail.jpg";
  run(state, {"vipsthumbnail", (pictures().folder / file_of(state)).string(), "--size", "320x320", "-o",
              out.string() + "[Q=80]"});
}

BENCHMARK(BM_VipsThumbnailProgram)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Picture)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VipsThumbnail)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0]) != 0) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
