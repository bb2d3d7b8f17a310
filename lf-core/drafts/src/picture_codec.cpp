#include "picture_codec.h"

#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "area_resample.h"
#include "lf/base/text.h"
#include "lf/base/unicode.h"
#include "lf/drafts/draft_files.h"
#include "lf/drafts/paths.h"

namespace lf {

namespace fs = std::filesystem;

namespace {

// Rows pulled through a region at a time.
constexpr int STRIP_ROWS = 64;
// ImageMagick (which reads BMP for libvips) keeps 16 bits of each of up to
// four channels per pixel while it decodes.
constexpr uint64_t MAGICK_BYTES_PER_PIXEL = 8;

struct Unref {
  void operator()(void* object) const { g_object_unref(object); }
};
using ImageRef = std::unique_ptr<VipsImage, Unref>;
using SourceRef = std::unique_ptr<VipsSource, Unref>;
using RegionRef = std::unique_ptr<VipsRegion, Unref>;

constexpr std::string_view NO_REASON = "the picture library gave no reason";

// libvips' words for its last failure, on one line, or `otherwise` when it
// has none (some decoders only warn); its error buffer is emptied.
std::string vips_message(std::string_view otherwise = NO_REASON) {
  char* copy = vips_error_buffer_copy();
  std::string text = copy != nullptr ? copy : "";
  g_free(copy);
  std::replace(text.begin(), text.end(), '\n', ' ');
  text = std::string(trim_space(text));
  return text.empty() ? std::string(otherwise) : text;
}

Error library_error(std::string_view otherwise = NO_REASON) {
  return Error(ErrorKind::InvalidData, vips_message(otherwise));
}

std::string_view format_name(PictureFormat format) {
  switch (format) {
    case PictureFormat::Png: return "PNG";
    case PictureFormat::Jpeg: return "JPEG";
    case PictureFormat::Gif: return "GIF";
    case PictureFormat::Bmp: return "BMP";
    case PictureFormat::Webp: return "WebP";
  }
  return "";
}

Error unreadable(PictureFormat format) {
  return library_error(fill("the file is not a readable {} picture", format_name(format)));
}

// libvips is set up once per process: no operation cache (a picture
// changed on disk must be read again) and one worker per pipeline, though
// the pipelines here all run on the caller's thread.
const Status& vips_ready() {
  static const Status ready = []() -> Status {
    if (VIPS_INIT("lessonfair-uploader") != 0) {
      return Error(fill("the picture library did not start: {}", vips_message()));
    }
    vips_cache_set_max(0);
    vips_cache_set_max_mem(0);
    vips_cache_set_max_files(0);
    vips_concurrency_set(1);
    return {};
  }();
  return ready;
}

// Frees what libvips keeps for the calling thread once a call is done: the
// thread belongs to the caller's pool and may never touch a picture again.
class VipsCall {
 public:
  VipsCall() : started_(vips_ready().ok()) {}
  ~VipsCall() {
    if (started_) vips_thread_shutdown();
  }
  VipsCall(const VipsCall&) = delete;
  VipsCall& operator=(const VipsCall&) = delete;

 private:
  bool started_;
};

uint64_t decoded_bytes(const VipsImage* image) {
  return static_cast<uint64_t>(image->Xsize) * static_cast<uint64_t>(image->Ysize) *
         static_cast<uint64_t>(image->Bands) * vips_format_sizeof(image->BandFmt);
}

Error too_large(uint64_t width, uint64_t height) {
  return Error(ErrorKind::InvalidData, fill("the picture declares {} by {} pixels, more than {} MiB to decode", width,
                                            height, MAX_DECODED_BYTES >> 20));
}

// A picture opened by its decoder: the header is read, the pixels are not.
struct Opened {
  std::string bytes;  // a BMP's whole file, which its decoder reads from
  ImageRef image;
};

uint32_t little_endian(const std::string& bytes, size_t at, size_t width) {
  uint32_t value = 0;
  for (size_t i = 0; i < width; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
  return value;
}

// Reads `size` bytes from the start of the file.
Result<std::string> read_start(const PlainFile& file, size_t size) {
  std::string bytes(size, '\0');
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(file.fd(), bytes.data() + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error::from_errno(errno);
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

// libvips reads BMP only through ImageMagick, which looks at the content to
// pick its coder: the file must begin as a BMP does, and its header's size
// is checked here before ImageMagick allocates anything.
Result<Opened> open_bmp(const PlainFile& file) {
  constexpr size_t HEADER = 26;
  auto head = read_start(file, HEADER);
  if (!head) return std::move(head).error();
  if (head->size() < HEADER || head->compare(0, 2, "BM") != 0) {
    return Error(ErrorKind::InvalidData, "the file does not begin as a BMP picture does");
  }
  const bool core_header = little_endian(*head, 14, 4) == 12;
  const uint64_t width = core_header ? little_endian(*head, 18, 2) : little_endian(*head, 18, 4);
  uint64_t height = core_header ? little_endian(*head, 20, 2) : little_endian(*head, 22, 4);
  if (!core_header && (height & 0x80000000u) != 0) height = 0x100000000ull - height;  // drawn top down
  if (width * height * MAGICK_BYTES_PER_PIXEL > MAX_DECODED_BYTES || file.size() > MAX_DECODED_BYTES) {
    return too_large(width, height);
  }
  auto bytes = read_start(file, static_cast<size_t>(file.size()));
  if (!bytes) return std::move(bytes).error();
  Opened opened{std::move(*bytes), nullptr};
  VipsImage* image = nullptr;
  if (vips_magickload_buffer(opened.bytes.data(), opened.bytes.size(), &image, "fail_on", VIPS_FAIL_ON_ERROR,
                             nullptr) != 0) {
    return unreadable(PictureFormat::Bmp);
  }
  opened.image.reset(image);
  return opened;
}

// Opens the picture with the decoder of `format`, a JPEG at 1/`shrink` of
// its size. Refuses a header that declares too many pixels.
Result<Opened> open_picture(const fs::path& path, PictureFormat format, int shrink = 1) {
  LF_RETURN_IF_ERROR(vips_ready());
  auto file = PlainFile::open(path);
  if (!file) return std::move(file).error();
  if (format == PictureFormat::Bmp) return open_bmp(*file);

  SourceRef source(vips_source_new_from_descriptor(file->fd()));  // reads a copy of the descriptor
  if (!source) return library_error();
  VipsImage* image = nullptr;
  int failed = 0;
  switch (format) {
    case PictureFormat::Png:
      failed = vips_pngload_source(source.get(), &image, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                   VIPS_FAIL_ON_ERROR, nullptr);
      break;
    case PictureFormat::Jpeg:
      failed = vips_jpegload_source(source.get(), &image, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                    VIPS_FAIL_ON_ERROR, "shrink", shrink, nullptr);
      break;
    case PictureFormat::Gif:
      failed = vips_gifload_source(source.get(), &image, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                   VIPS_FAIL_ON_ERROR, nullptr);
      break;
    case PictureFormat::Webp:
      failed = vips_webpload_source(source.get(), &image, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                    VIPS_FAIL_ON_ERROR, nullptr);
      break;
    case PictureFormat::Bmp:
      break;
  }
  if (failed != 0) return unreadable(format);
  Opened opened{{}, ImageRef(image)};
  if (decoded_bytes(image) > MAX_DECODED_BYTES) return too_large(image->Xsize, image->Ysize);
  return opened;
}

// Replaces `image` with the result of one libvips operation on it.
template <class Operation>
Status apply(ImageRef& image, Operation operation) {
  VipsImage* out = nullptr;
  if (operation(image.get(), &out) != 0) return library_error();
  image.reset(out);  // `out` holds its own reference to what it was made from
  return {};
}

// 8-bit sRGB with 3 bands, or 4 with alpha: grey becomes grey RGB and
// samples of more than 8 bits are brought down to 8.
Status make_srgb8(ImageRef& image) {
  if (image->Type != VIPS_INTERPRETATION_sRGB || image->Bands < 3) {
    LF_RETURN_IF_ERROR(apply(image, [](VipsImage* in, VipsImage** out) {
      return vips_colourspace(in, out, VIPS_INTERPRETATION_sRGB, nullptr);
    }));
  }
  if (image->BandFmt != VIPS_FORMAT_UCHAR) {
    LF_RETURN_IF_ERROR(apply(image, [](VipsImage* in, VipsImage** out) { return vips_cast_uchar(in, out, nullptr); }));
  }
  if (image->Bands > 4) {
    LF_RETURN_IF_ERROR(apply(image, [](VipsImage* in, VipsImage** out) {
      return vips_extract_band(in, out, 0, "n", 4, nullptr);
    }));
  }
  if (image->Bands < 3) return Error(ErrorKind::InvalidData, "the picture has an unusual layout of colours");
  return {};
}

Status drop_alpha(ImageRef& image) {
  if (image->Bands == 3) return {};
  return apply(image, [](VipsImage* in, VipsImage** out) { return vips_extract_band(in, out, 0, "n", 3, nullptr); });
}

// Hands every row of `image`, top to bottom, to `take`, pulling the
// pipeline on this thread.
template <class Take>
Status pull_rows(VipsImage* image, Take take) {
  RegionRef region(vips_region_new(image));
  if (!region) return library_error();
  for (int top = 0; top < image->Ysize; top += STRIP_ROWS) {
    VipsRect strip{0, top, image->Xsize, std::min(STRIP_ROWS, image->Ysize - top)};
    if (vips_region_prepare(region.get(), &strip) != 0) return library_error("the picture is damaged");
    for (int y = top; y < top + strip.height; ++y) {
      take(reinterpret_cast<const uint8_t*>(VIPS_REGION_ADDR(region.get(), 0, y)));
    }
  }
  return {};
}

Result<Pixels> pull_pixels(VipsImage* image) {
  Pixels out{image->Xsize, image->Ysize, image->Bands, {}};
  out.samples.resize(out.row_bytes() * static_cast<size_t>(out.height));
  uint8_t* to = out.samples.data();
  auto pulled = pull_rows(image, [&](const uint8_t* row) {
    std::memcpy(to, row, out.row_bytes());
    to += out.row_bytes();
  });
  if (!pulled) return std::move(pulled).error();
  return out;
}

// The largest libjpeg scale (1/2, 1/4, 1/8) that still leaves at least the
// size asked for.
int jpeg_shrink_for(int width, int height, int want_width, int want_height) {
  for (int shrink : {8, 4, 2}) {
    if ((width + shrink - 1) / shrink >= want_width && (height + shrink - 1) / shrink >= want_height) return shrink;
  }
  return 1;
}

}  // namespace

std::optional<PictureFormat> picture_format_of(const fs::path& file) {
  auto extension = lowercase_extension(file.native());
  if (!extension) return std::nullopt;
  if (*extension == "png") return PictureFormat::Png;
  if (*extension == "jpg" || *extension == "jpeg") return PictureFormat::Jpeg;
  if (*extension == "gif") return PictureFormat::Gif;
  if (*extension == "bmp") return PictureFormat::Bmp;
  if (*extension == "webp") return PictureFormat::Webp;
  return std::nullopt;
}

namespace {

Result<PictureFormat> format_or_error(const fs::path& file) {
  auto format = picture_format_of(file);
  if (!format) return Error(ErrorKind::InvalidInput, "its name does not end in .png, .jpg, .jpeg, .gif, .bmp or .webp");
  return *format;
}

}  // namespace

Result<Pixels> decode_picture(const fs::path& file) {
  VipsCall call;
  auto format = format_or_error(file);
  if (!format) return std::move(format).error();
  auto opened = open_picture(file, *format);
  if (!opened) return std::move(opened).error();
  LF_RETURN_IF_ERROR(make_srgb8(opened->image));
  return pull_pixels(opened->image.get());
}

Result<Pixels> decode_scaled(const fs::path& file, const FitSize& fit) {
  VipsCall call;
  auto format = format_or_error(file);
  if (!format) return std::move(format).error();
  auto opened = open_picture(file, *format);
  if (!opened) return std::move(opened).error();
  const auto [width, height] = fit(opened->image->Xsize, opened->image->Ysize);
  if (*format == PictureFormat::Jpeg) {
    if (int shrink = jpeg_shrink_for(opened->image->Xsize, opened->image->Ysize, width, height); shrink > 1) {
      opened = open_picture(file, *format, shrink);
      if (!opened) return std::move(opened).error();
    }
  }
  ImageRef& image = opened->image;
  LF_RETURN_IF_ERROR(make_srgb8(image));
  LF_RETURN_IF_ERROR(drop_alpha(image));
  AreaResampler resampler(image->Xsize, image->Ysize, 3, width, height);
  auto pulled = pull_rows(image.get(), [&](const uint8_t* row) { resampler.add_row(row); });
  if (!pulled) return std::move(pulled).error();
  return resampler.finish();
}

Result<Pixels> lanczos3_resize(const Pixels& picture, int width, int height) {
  VipsCall call;
  LF_RETURN_IF_ERROR(vips_ready());
  ImageRef in(vips_image_new_from_memory(picture.samples.data(), picture.samples.size(), picture.width,
                                         picture.height, picture.bands, VIPS_FORMAT_UCHAR));
  if (!in) return library_error();
  VipsImage* out = nullptr;
  const double across = static_cast<double>(width) / picture.width;
  const double down = static_cast<double>(height) / picture.height;
  if (vips_resize(in.get(), &out, across, "vscale", down, "kernel", VIPS_KERNEL_LANCZOS3, nullptr) != 0) {
    return library_error();
  }
  ImageRef scaled(out);
  if (scaled->Xsize != width || scaled->Ysize != height) {
    return Error(fill("the picture came out at {} by {} pixels instead of {} by {}", scaled->Xsize, scaled->Ysize,
                      width, height));
  }
  return pull_pixels(scaled.get());
}

}  // namespace lf
