// A picture as plain 8-bit samples in memory, what the decoders hand over
// and the encoders take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lf {

// Interleaved sRGB samples, row after row without padding: 3 bands (red,
// green, blue) or 4 (with alpha, not premultiplied).
struct Pixels {
  int width = 0;
  int height = 0;
  int bands = 3;
  std::vector<uint8_t> samples;

  bool has_alpha() const { return bands == 4; }
  size_t row_bytes() const { return static_cast<size_t>(width) * static_cast<size_t>(bands); }
  const uint8_t* row(int y) const { return samples.data() + static_cast<size_t>(y) * row_bytes(); }
  uint8_t* row(int y) { return samples.data() + static_cast<size_t>(y) * row_bytes(); }
};

// The same picture with its alpha band dropped, not blended: transparent
// parts keep the colour stored under them.
Pixels without_alpha(const Pixels& picture);

}  // namespace lf
