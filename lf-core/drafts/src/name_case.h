// Lower-casing file names, which the scan does for nearly every entry: an
// ASCII name, the usual case, skips the full Unicode mapping that gives the
// same answer for it.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "lf/base/unicode.h"

namespace lf {

inline std::string lower_name(std::string_view name) {
  const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) return to_lower(lossy_utf8(name));
  std::string out(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The name's extension lower-cased; empty when it has none.
inline std::string lower_extension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return lower_name(name.substr(dot + 1));
}

}  // namespace lf
