/*
 * Copies a four-band picture into a new three-band one by skipping each pixel's fourth byte; a
 * picture without alpha is returned as a plain copy.
 */
#include "pixels.h"

namespace lf {

Pixels without_alpha(const Pixels& picture) {
  if (!picture.has_alpha()) return picture;
  Pixels out{picture.width, picture.height, 3, {}};
  const size_t pixels = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
  out.samples.resize(pixels * 3);
  const uint8_t* in = picture.samples.data();
  uint8_t* to = out.samples.data();
  for (size_t i = 0; i < pixels; ++i, in += 4, to += 3) {
    to[0] = in[0];
    to[1] = in[1];
    to[2] = in[2];
  }
  return out;
}

}  // namespace lf
