// The small picture of a product's cover that the product editor shows:
// the teacher's picture scaled to fit 320 by 320 pixels (small ones are
// enlarged) and answered as a JPEG data URL. Reads the file only.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "lf/base/result.h"

namespace lf {

inline constexpr int PREVIEW_SIDE = 320;
inline constexpr int PREVIEW_QUALITY = 80;

// Width and height of the preview of a `width` by `height` picture: both
// scaled by the smaller of PREVIEW_SIDE / width and PREVIEW_SIDE / height,
// rounded half away from zero and at least 1.
std::pair<int, int> preview_size(int width, int height);

// "data:image/jpeg;base64,..." of the picture at `path` (joined onto
// `root`): scaled by area averaging, 8-bit RGB with any alpha dropped
// unblended, JPEG quality PREVIEW_QUALITY. A picture that cannot be opened
// or decoded fails with "could not read the picture ({})"; an encoder
// failure with the encoder's words alone.
Result<std::string> picture_data_url(std::string_view root, std::string_view path);

}  // namespace lf
