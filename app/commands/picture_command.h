// The `picture` command: the small JPEG of a product's cover that the
// product card shows. The editor asks for one per card as cards scroll into
// view, so at most PICTURE_DECODES_AT_ONCE pictures (and no more than
// there are processors) decode at a time; further calls wait their turn
// rather than exhaust memory.
#pragma once

#include <string>

#include "lf/base/json.h"
#include "lf/base/result.h"

namespace lf::app {

inline constexpr int PICTURE_DECODES_AT_ONCE = 4;

// The picture's data URL as a JSON text.
Result<Json> picture(const std::string& root, const std::string& path);

}  // namespace lf::app
