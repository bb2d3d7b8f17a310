// Decoding the teacher's pictures with libvips and scaling them. The
// decoder is the one the file's extension names (the content is never
// sniffed, so a PNG named ".jpg" fails as a JPEG), a picture whose header
// declares more than MAX_DECODED_BYTES of pixels is refused before any
// pixel is decoded, and only plain files are opened.
//
// libvips runs every pipeline here on the calling thread: pixels are pulled
// through regions, never through its thread pool, so no thread of it runs
// or waits after a call returns. It is set up once per process with its
// operation cache off (a picture edited on disk must be read afresh).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "lf/base/result.h"
#include "pixels.h"

namespace lf {

inline constexpr uint64_t MAX_DECODED_BYTES = 512ull << 20;

enum class PictureFormat { Png, Jpeg, Gif, Bmp, Webp };

// By the lower-cased extension: "png", "jpg" and "jpeg", "gif", "bmp",
// "webp"; none for any other or no extension.
std::optional<PictureFormat> picture_format_of(const std::filesystem::path& file);

// The whole picture at full size, alpha kept when it has one. Errors are
// the decoder's words (the caller frames them).
Result<Pixels> decode_picture(const std::filesystem::path& file);

// The size a picture of `width` by `height` is scaled to.
using FitSize = std::function<std::pair<int, int>(int width, int height)>;

// The picture scaled to `fit(width, height)` by area averaging, in 8-bit
// RGB without alpha. A JPEG is decoded at a half, quarter or eighth of its
// size when that is still at least the size asked for (libjpeg then
// averages the blocks itself), so a camera picture is never decoded whole.
Result<Pixels> decode_scaled(const std::filesystem::path& file, const FitSize& fit);

// `picture` scaled to `width` by `height` with a Lanczos filter of window 3.
Result<Pixels> lanczos3_resize(const Pixels& picture, int width, int height);

}  // namespace lf
