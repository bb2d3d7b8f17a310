// Encoding pictures into memory: JPEG through libjpeg-turbo and PNG through
// libpng, on the calling thread. (libvips' own savers run on its thread
// pool, whose idle threads stay alive for a while after each call.)
#pragma once

#include <string>

#include "lf/base/result.h"
#include "pixels.h"

namespace lf {

// Baseline JPEG at `quality` (1 to 100) of the picture's three bands; a
// picture with alpha is refused.
Result<std::string> encode_jpeg(const Pixels& picture, int quality);

// PNG with fast compression and adaptive row filters (each row picks the
// filter that suits it), with alpha when the picture has it.
Result<std::string> encode_png(const Pixels& picture);

}  // namespace lf
