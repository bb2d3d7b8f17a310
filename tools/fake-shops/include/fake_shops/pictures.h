// Tiny real pictures for the fake picture host, each made afresh in its
// format (a few pixels of one colour).
#pragma once

#include <string>

namespace lf::fake {

std::string png_picture();
std::string jpeg_picture();
std::string gif_picture();
std::string webp_picture();
std::string bmp_picture();

}  // namespace lf::fake
