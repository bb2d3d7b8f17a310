/*
 * Encodes generated samples into picture files and decodes picture files back into samples. One
 * generator feeds both paths: BMP bytes are laid out by hand, while the other formats go through a
 * libvips image and its savers. The samples depend only on the TestPicture, so equal settings give
 * equal input to the encoder. Both functions that use libvips start it first, and its failures
 * become exceptions.
 */
#include "test_pictures.h"

#include <vips/vips.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace lf::test {

namespace {

void start_vips() {
  static std::once_flag once;
  // If the start throws, call_once leaves the flag unset and the next caller tries again.
  std::call_once(once, [] {
    if (VIPS_INIT("lf-test") != 0) throw std::runtime_error("libvips did not start");
  });
}

[[noreturn]] void failed(const char* what) {
  // The text is copied before the clear, because libvips keeps adding to one buffer and a later
  // failure would otherwise repeat this one.
  std::string message = std::string(what) + ": " + vips_error_buffer();
  vips_error_clear();
  throw std::runtime_error(message);
}

// Fills the buffer byte by byte, interleaved by band. A given colour wins over noise, and noise
// over the smooth pattern, which is the only one that grain changes.
std::vector<uint8_t> samples_of(const TestPicture& picture, size_t sample_bytes) {
  const size_t count = size_t(picture.width) * picture.height * picture.bands * sample_bytes;
  std::vector<uint8_t> samples(count);
  uint32_t state = 12345;
  for (size_t i = 0; i < count; ++i) {
    if (!picture.colour.empty()) {
      // Dividing by sample_bytes gives both bytes of a 16-bit sample the same value, so 0x12
      // becomes 0x1212. The colour needs one entry per band for every pixel to be alike.
      samples[i] = picture.colour[(i / sample_bytes) % picture.colour.size()];
    } else if (picture.noise) {
      state = state * 1664525u + 1013904223u;
      samples[i] = uint8_t(state >> 24);
    } else {
      const size_t pixel = i / (picture.bands * sample_bytes);
      // The pattern rises by 3 per column, 5 per row and 60 per band, wrapping at 256. In an 8-bit
      // RGB picture, column 1 of row 0 has 3, 63 and 123.
      int value = int((pixel % picture.width) * 3 + (pixel / picture.width) * 5 + i % picture.bands * 60) & 0xff;
      if (picture.grain) {
        state = state * 1664525u + 1013904223u;
        // The top four bits give 0 to 15, so the grain moves a value by -8 to 7, and the clamp
        // stops it from wrapping between black and white.
        value = std::clamp(value + int(state >> 28) - 8, 0, 255);
      }
      samples[i] = uint8_t(value);
    }
  }
  return samples;
}

std::string bmp_bytes(const TestPicture& picture) {
  // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes 16,
  // while a width of 8 needs 24 and takes 24.
  const uint32_t row = (uint32_t(picture.width) * 3 + 3) / 4 * 4;
  const uint32_t data = row * uint32_t(picture.height);
  std::string out;
  auto put = [&](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 0xff);
  };
  out += "BM";
  // The pixels start at byte 54, after a 14-byte file header and a 40-byte info header; put writes
  // the low byte first.
  put(54 + data, 4), put(0, 4), put(54, 4);
  put(40, 4), put(uint32_t(picture.width), 4), put(uint32_t(picture.height), 4), put(1, 2), put(24, 2);
  put(0, 4), put(data, 4), put(2835, 4), put(2835, 4), put(0, 4), put(0, 4);
  TestPicture rgb = picture;
  rgb.bands = 3;
  const std::vector<uint8_t> samples = samples_of(rgb, 1);
  for (int y = picture.height - 1; y >= 0; --y) {  // bottom row first, blue before red
    for (int x = 0; x < picture.width; ++x) {
      const uint8_t* pixel = &samples[(size_t(y) * picture.width + x) * 3];
      out += char(pixel[2]), out += char(pixel[1]), out += char(pixel[0]);
    }
    out.append(row - uint32_t(picture.width) * 3, '\0');
  }
  return out;
}

// A PNG chunk: the length counts the data alone, but the CRC covers the type and the data. The
// type must have four characters.
std::string chunk(const char* type, const std::string& data) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) out += char((data.size() >> shift) & 0xff);
  std::string body = std::string(type, 4) + data;
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
  out += body;
  for (int shift = 24; shift >= 0; shift -= 8) out += char((crc >> shift) & 0xff);
  return out;
}

std::string big_endian(uint32_t value) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) out += char((value >> shift) & 0xff);
  return out;
}

}  // namespace

std::string encode_test_picture(const TestPicture& picture, std::string_view format) {
  if (format == "bmp") return bmp_bytes(picture);
  start_vips();
  const size_t sample_bytes = picture.sixteen_bits ? 2 : 1;
  std::vector<uint8_t> samples = samples_of(picture, sample_bytes);
  VipsImage* image = vips_image_new_from_memory_copy(samples.data(), samples.size(), picture.width, picture.height,
                                                     picture.bands,
                                                     picture.sixteen_bits ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR);
  if (image == nullptr) failed("image");
  image->Type = picture.bands < 3 ? (picture.sixteen_bits ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_B_W)
                                  : (picture.sixteen_bits ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB);
  void* buffer = nullptr;
  size_t length = 0;
  // An unknown format matches no branch, keeps -1 and ends as a failed save.
  int status = -1;
  if (format == "png") {
    status = vips_pngsave_buffer(image, &buffer, &length, "compression", picture.png_compression, nullptr);
  } else if (format == "jpg") {
    status = vips_jpegsave_buffer(image, &buffer, &length, "Q", 90, nullptr);
  } else if (format == "gif") {
    status = vips_gifsave_buffer(image, &buffer, &length, nullptr);
  } else if (format == "webp") {
    status = vips_webpsave_buffer(image, &buffer, &length, nullptr);
  }
  // Released before the status is checked, so a failed save does not leak the image.
  g_object_unref(image);
  if (status != 0) failed("save");
  std::string bytes(static_cast<const char*>(buffer), length);
  g_free(buffer);
  return bytes;
}

std::string picture_header(std::string_view format, uint32_t width, uint32_t height) {
  if (format == "png") {
    // The explicit lengths keep the zero bytes, at which a plain C string would end.
    std::string header = big_endian(width) + big_endian(height) + std::string("\x08\x02\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", std::string(16, 'x')) +
           chunk("IEND", "");
  }
  // A real small JPEG whose frame header is made to declare the size.
  std::string jpeg = encode_test_picture(TestPicture{}, "jpg");
  // Height sits 5 bytes after the start of the frame marker and width 7, past the marker, the
  // length and the precision. Each is two bytes, so sizes must not exceed 65535.
  const size_t frame = jpeg.find("\xFF\xC0");
  if (frame == std::string::npos) throw std::runtime_error("no frame header");
  jpeg[frame + 5] = char(height >> 8), jpeg[frame + 6] = char(height & 0xff);
  jpeg[frame + 7] = char(width >> 8), jpeg[frame + 8] = char(width & 0xff);
  return jpeg;
}

SeenPicture look_at_picture(std::string_view bytes) {
  start_vips();
  // The image refers to the caller's bytes without copying them, and pixels may be decoded only
  // when written to memory below, so the bytes must live until then.
  VipsImage* image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
  if (image == nullptr) failed("load");
  SeenPicture seen{image->Xsize, image->Ysize, image->Bands, "", {}};
  const char* loader = nullptr;
  if (vips_image_get_string(image, VIPS_META_LOADER, &loader) == 0) seen.format = loader;
  VipsImage* eight = nullptr;
  if (vips_cast_uchar(image, &eight, nullptr) != 0) failed("cast");
  size_t size = 0;
  void* memory = vips_image_write_to_memory(eight, &size);
  if (memory == nullptr) failed("read");
  seen.samples.assign(static_cast<uint8_t*>(memory), static_cast<uint8_t*>(memory) + size);
  g_free(memory);
  g_object_unref(eight);
  g_object_unref(image);
  return seen;
}

std::string data_url_bytes(std::string_view url) {
  const size_t comma = url.find(";base64,");
  if (!url.starts_with("data:") || comma == std::string_view::npos) return "";
  // Skips the 8 characters of the marker; in data:image/png;base64,QUJD it is found at 14, and the
  // text from 22 decodes to ABC. The copy gives GLib the terminated string it needs.
  const std::string text(url.substr(comma + 8));
  gsize length = 0;
  guchar* bytes = g_base64_decode(text.c_str(), &length);
  std::string out(reinterpret_cast<const char*>(bytes), length);
  g_free(bytes);
  return out;
}

}  // namespace lf::test
