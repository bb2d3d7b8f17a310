// Helpers of the product drafts: the user's paths in the form a
// draft keeps them, relative to the draft's root with "/" separators.
#pragma once

#include <string>
#include <string_view>

namespace lf {

// `path` relative to `root`, compared whole component by whole component,
// with the remaining components joined by "/" ("." for the root itself);
// a path outside the root comes back unchanged. Never fails.
std::string relative_display_path(std::string_view root, std::string_view path);

}  // namespace lf
