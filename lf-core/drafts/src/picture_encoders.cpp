/*
 * Compresses a picture held in memory to JPEG or PNG bytes. The two public functions own the
 * Failure and the output and hand them to a writer, which sets a jump point and drives the
 * library. On a library error the matching callback stores the message in Failure and jumps back
 * into the writer, which frees the library's structs and returns false. The public function then
 * turns the message into an Error.
 */
#include "picture_encoders.h"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE declared first
#include <jpeglib.h>
// clang-format on
#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace lf {

namespace {

// Both libraries report a failure by calling back, and the callback leaves
// through longjmp. The code between setjmp and the callback holds no C++
// object with a destructor, so nothing is skipped on the way out.
struct Failure {
  std::jmp_buf jump;
  // libjpeg's format_message is not told the buffer's size and may write up to JMSG_LENGTH_MAX
  // bytes, so this must not be smaller. png_failed cuts its text to fit.
  char message[JMSG_LENGTH_MAX > 200 ? JMSG_LENGTH_MAX : 200] = {};
};

struct JpegErrors {
  jpeg_error_mgr manager;  // first, so libjpeg's pointer is also ours
  Failure* failure;
};

[[noreturn]] void jpeg_failed(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  (*info->err->format_message)(info, errors->failure->message);
  std::longjmp(errors->failure->jump, 1);
}

// Writes the JPEG into memory that libjpeg allocates (freed by the caller).
bool write_jpeg(const Pixels& picture, int quality, Failure& failure, unsigned char** out, unsigned long* size) {
  jpeg_compress_struct info {};
  JpegErrors errors {};
  // Fills in the default handlers, so error_exit has to be replaced after this call; the default
  // one ends the process.
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jpeg_failed;
  errors.failure = &failure;
  // Set before jpeg_create_compress because that call can fail too. `info` starts zeroed, so
  // destroying it is valid even then.
  if (setjmp(failure.jump) != 0) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, out, size);
  info.image_width = static_cast<JDIMENSION>(picture.width);
  info.image_height = static_cast<JDIMENSION>(picture.height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  // Has to follow jpeg_set_defaults, which sets tables for its own default quality. TRUE keeps the
  // table entries within baseline JPEG's 8 bits.
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(picture.row(static_cast<int>(info.next_scanline)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  // Flushes what is still buffered and stores the final address and length in `out` and `size`.
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

struct PngOutput {
  Failure* failure;
  std::string* bytes;
};

[[noreturn]] void png_failed(png_structp png, png_const_charp message) {
  auto* output = static_cast<PngOutput*>(png_get_error_ptr(png));
  std::snprintf(output->failure->message, sizeof output->failure->message, "%s", message);
  std::longjmp(output->failure->jump, 1);
}

// Given to libpng so that warnings are dropped instead of going to its default handler, which
// prints them to stderr.
void png_warned(png_structp, png_const_charp) {}

void png_append(png_structp png, png_bytep data, png_size_t length) {
  auto* output = static_cast<PngOutput*>(png_get_io_ptr(png));
  bool kept = true;
  try {
    output->bytes->append(reinterpret_cast<const char*>(data), length);
  } catch (...) {
    kept = false;  // no exception may cross libpng; leave by its own way instead
  }
  // Raised outside the catch block, because a longjmp out of a handler would skip the end of the
  // caught exception.
  if (!kept) png_error(png, "there was not enough memory for the picture");
}

// The bytes are already in the string. A null flush callback would make libpng use its default,
// which takes the io pointer for a FILE.
void png_flushed(png_structp) {}

bool write_png(const Pixels& picture, PngOutput& output) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &output, png_failed, png_warned);
  if (png == nullptr) {
    std::snprintf(output.failure->message, sizeof output.failure->message, "libpng could not start");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (setjmp(output.failure->jump) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  // Checked only after setjmp, so that png_error has a place to jump to; the clean-up there
  // accepts a null `info`.
  if (info == nullptr) png_error(png, "libpng could not start");
  png_set_write_fn(png, &output, png_append, png_flushed);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 8,
               picture.has_alpha() ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  for (int y = 0; y < picture.height; ++y) png_write_row(png, picture.row(y));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

Result<std::string> encode_jpeg(const Pixels& picture, int quality) {
  // write_jpeg tells libjpeg to expect 3 samples per pixel. With 4, the first pixel's alpha would
  // be read as the second pixel's red.
  if (picture.bands != 3) return Error(ErrorKind::InvalidInput, "a JPEG has no alpha channel");
  Failure failure;
  unsigned char* memory = nullptr;
  unsigned long size = 0;
  const bool written = write_jpeg(picture, quality, failure, &memory, &size);
  std::string bytes = written ? std::string(reinterpret_cast<const char*>(memory), size) : std::string();
  std::free(memory);
  if (!written) return Error(ErrorKind::InvalidData, failure.message);
  return bytes;
}

Result<std::string> encode_png(const Pixels& picture) {
  Failure failure;
  std::string bytes;
  PngOutput output{&failure, &bytes};
  if (!write_png(picture, output)) return Error(ErrorKind::InvalidData, failure.message);
  return bytes;
}

}  // namespace lf
