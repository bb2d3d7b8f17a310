/*
 * Turns a picture file into a small JPEG data URL: preview_size picks the target size,
 * decode_scaled calls it with the picture's full size, and the three-band result goes to
 * encode_jpeg.
 */
#include "lf/drafts/picture_preview.h"

#include <algorithm>
#include <cmath>

#include "lf/base/digest.h"
#include "lf/base/text.h"
#include "lf/drafts/draft_files.h"
#include "picture_codec.h"
#include "picture_encoders.h"

namespace lf {

namespace {

// At a factor of 0.1 a side of 3 rounds to 0, which is raised to 1 so that no side vanishes.
int scaled_side(int side, double factor) { return std::max(1, static_cast<int>(std::round(side * factor))); }

}  // namespace

std::pair<int, int> preview_size(int width, int height) {
  // The smaller ratio makes the longer side PREVIEW_SIDE and keeps the other within it. It may
  // exceed 1, which enlarges a small picture.
  const double factor = std::min(static_cast<double>(PREVIEW_SIDE) / width, static_cast<double>(PREVIEW_SIDE) / height);
  return {scaled_side(width, factor), scaled_side(height, factor)};
}

Result<std::string> picture_data_url(std::string_view root, std::string_view path) {
  auto scaled = decode_scaled(join_draft_path(std::filesystem::path(root), path), preview_size);
  if (!scaled) return Error(scaled.error().kind(), fill("could not read the picture ({})", scaled.error().message()));
  auto jpeg = encode_jpeg(*scaled, PREVIEW_QUALITY);
  if (!jpeg) return std::move(jpeg).error();
  return "data:image/jpeg;base64," + base64_encode(*jpeg);
}

}  // namespace lf
