// Small real pictures for tests, made on the spot: PNG, JPEG, GIF and WebP
// through libvips, BMP written by hand (libvips writes none). Also the
// reverse, for looking at what the code under test encoded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lf::test {

struct TestPicture {
  int width = 8;
  int height = 8;
  int bands = 3;  // 1 grey, 2 grey and alpha, 3 RGB, 4 RGB and alpha
  bool sixteen_bits = false;  // PNG only
  bool noise = false;         // samples that do not compress, for large files
  bool grain = false;         // the smooth pattern with a little noise, as in a photograph
  std::vector<uint8_t> colour = {};  // when given, every pixel has these samples
  int png_compression = 6;      // 0 stores the rows as they are
};

// The picture encoded as `format`: "png", "jpg", "gif", "webp" or "bmp"
// (24-bit, alpha and depth ignored). Throws when libvips fails.
std::string encode_test_picture(const TestPicture& picture, std::string_view format);

// A file of `format` ("png" or "jpg") whose header declares `width` by
// `height` pixels, though it holds far fewer.
std::string picture_header(std::string_view format, uint32_t width, uint32_t height);

struct SeenPicture {
  int width = 0;
  int height = 0;
  int bands = 0;
  std::string format;            // libvips' loader: "jpegload", "pngload", ...
  std::vector<uint8_t> samples;  // 8-bit, interleaved
  uint8_t at(int x, int y, int band) const { return samples[(size_t(y) * width + x) * bands + band]; }
};

// Decodes any picture libvips reads, sniffing its content.
SeenPicture look_at_picture(std::string_view bytes);

// The bytes a "data:...;base64," address carries; empty when it is none.
std::string data_url_bytes(std::string_view url);

}  // namespace lf::test
