/*
 * Builds the smallest useful pictures in memory and returns each as the bytes of a complete file.
 * PNG and BMP are put together by hand from the byte-order helpers, JPEG and WebP come from their
 * libraries, and GIF is a fixed table. All but the GIF draw on the same shared pixels, and the
 * functions keep no state between calls.
 */
#include "fake_shops/pictures.h"

#include <zlib.h>

#include <cstdio>
#include <cstdint>
#include <cstdlib>

#include <jpeglib.h>
#include <webp/encode.h>

namespace lf::fake {
namespace {

// RGB lists exactly four pixels; with a larger SIDE the rest of the array would be zero, which is
// black.
constexpr int SIDE = 2;
// One orange pixel after another, SIDE by SIDE.
const unsigned char RGB[SIDE * SIDE * 3] = {240, 120, 40, 240, 120, 40, 240, 120, 40, 240, 120, 40};

// Highest byte first, as PNG wants its numbers: 2 becomes 00 00 00 02.
void put_be32(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// Lowest byte first, as BMP wants its numbers: 54 in 4 bytes becomes 36 00 00 00 in hex.
void put_le(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The length counts the data alone, while the checksum covers the type and the data. The type must
// have at least four characters.
std::string png_chunk(const char* type, const std::string& data) {
  std::string typed = std::string(type, 4) + data;
  std::string chunk;
  put_be32(chunk, static_cast<uint32_t>(data.size()));
  chunk += typed;
  put_be32(chunk, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), typed.size())));
  return chunk;
}

}  // namespace

std::string png_picture() {
  std::string header;
  put_be32(header, SIDE);
  put_be32(header, SIDE);
  // The explicit length keeps the zero bytes; without it the string would end after the second
  // byte.
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
  std::string rows;
  // Each row is a filter byte and 6 colour bytes, so 14 bytes go into the compressor.
  for (int y = 0; y < SIDE; ++y) {
    rows += '\0';  // filter: none
    rows.append(reinterpret_cast<const char*>(RGB) + y * SIDE * 3, SIDE * 3);
  }
  // compressBound gives the worst case to allocate; compress then sets packed_size to the bytes
  // really used, and the resize below cuts off the rest.
  uLongf packed_size = compressBound(rows.size());
  std::string packed(packed_size, '\0');
  if (compress(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(rows.data()),
               rows.size()) != Z_OK) {
    std::abort();
  }
  packed.resize(packed_size);
  return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) + png_chunk("IDAT", packed) +
         png_chunk("IEND", "");
}

std::string jpeg_picture() {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer libjpeg allocates one itself and leaves it to the caller, hence the free at
  // the end.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = SIDE;
  info.image_height = SIDE;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that has to be set before this call.
  jpeg_set_defaults(&info);
  jpeg_start_compress(&info, TRUE);
  for (int y = 0; y < SIDE; ++y) {
    JSAMPROW row = const_cast<JSAMPROW>(RGB + y * SIDE * 3);
    jpeg_write_scanlines(&info, &row, 1);
  }
  // Only now are the last bytes flushed and buffer and size final; copying earlier would give a
  // truncated picture.
  jpeg_finish_compress(&info);
  std::string bytes(reinterpret_cast<const char*>(buffer), size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return bytes;
}

std::string gif_picture() {
  // One transparent pixel: header, two-colour table, graphic control,
  // image descriptor, LZW data, trailer.
  static const unsigned char BYTES[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                                        0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x21, 0xF9, 0x04,
                                        0x01, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01,
                                        0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
  // The length comes from sizeof because the table holds zero bytes.
  return std::string(reinterpret_cast<const char*>(BYTES), sizeof BYTES);
}

std::string webp_picture() {
  uint8_t* out = nullptr;
  size_t size = WebPEncodeLosslessRGB(RGB, SIDE, SIDE, SIDE * 3, &out);
  // The encoder reports failure as size 0. Its buffer belongs to the WebP library and goes back
  // through WebPFree.
  if (size == 0) std::abort();
  std::string bytes(reinterpret_cast<const char*>(out), size);
  WebPFree(out);
  return bytes;
}

std::string bmp_picture() {
  // BMP rows are padded to a multiple of 4 bytes: 6 becomes 8, so the pixels take 16 bytes and the
  // file 14 + 40 + 16 = 70.
  constexpr uint32_t ROW = (SIDE * 3 + 3) / 4 * 4;
  constexpr uint32_t PIXELS = ROW * SIDE;
  std::string out = "BM";
  put_le(out, 14 + 40 + PIXELS, 4);
  put_le(out, 0, 4);
  put_le(out, 14 + 40, 4);
  put_le(out, 40, 4);  // BITMAPINFOHEADER
  put_le(out, SIDE, 4);
  // A positive height means that rows are stored from the bottom up, which the loop below follows.
  put_le(out, SIDE, 4);
  put_le(out, 1, 2);   // planes
  put_le(out, 24, 2);  // bits per pixel
  put_le(out, 0, 4);   // no compression
  put_le(out, PIXELS, 4);
  put_le(out, 2835, 4);
  put_le(out, 2835, 4);
  put_le(out, 0, 4);
  put_le(out, 0, 4);
  for (int y = SIDE - 1; y >= 0; --y) {  // bottom row first, blue-green-red
    std::string row;
    for (int x = 0; x < SIDE; ++x) {
      const unsigned char* pixel = RGB + (y * SIDE + x) * 3;
      row += static_cast<char>(pixel[2]);
      row += static_cast<char>(pixel[1]);
      row += static_cast<char>(pixel[0]);
    }
    row.resize(ROW, '\0');
    out += row;
  }
  return out;
}

}  // namespace lf::fake
