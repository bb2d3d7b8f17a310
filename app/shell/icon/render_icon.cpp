// Build tool: renders the program's icon, drawn once as a square SVG, as a
// PNG of one size: 8-bit RGBA with transparency and no metadata, so the
// same SVG always gives the same bytes.
//   lf-render-icon ICON.svg SIZE OUT.png
#include <vips/vips.h>

#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace {

struct ImageUnref {
  void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, ImageUnref>;

int fail(const std::string& what) {
  std::fprintf(stderr, "lf-render-icon: %s%s\n", what.c_str(), vips_error_buffer());
  return 1;
}

bool parse_size(std::string_view text, int& size) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
  return error == std::errc() && end == text.data() + text.size() && size > 0 && size <= 1024;
}

Image load_svg(const char* path, double scale) {
  VipsImage* image = nullptr;
  if (vips_svgload(path, &image, "scale", scale, nullptr) != 0) return nullptr;
  return Image(image);
}

}  // namespace

int main(int argc, char** argv) {
  int size = 0;
  if (argc != 4 || !parse_size(argv[2], size)) {
    std::fprintf(stderr, "usage: lf-render-icon ICON.svg SIZE OUT.png\n");
    return 2;
  }
  if (VIPS_INIT(argv[0]) != 0) return fail("cannot start libvips: ");
  const char* svg = argv[1];
  const std::string out = argv[3];

  // The drawing's own width gives the scale; the icon is square.
  Image natural = load_svg(svg, 1.0);
  if (!natural) return fail(std::string("cannot read ") + svg + ": ");
  const double scale = static_cast<double>(size) / vips_image_get_width(natural.get());

  Image icon = load_svg(svg, scale);
  if (!icon) return fail(std::string("cannot render ") + svg + ": ");
  if (vips_image_get_width(icon.get()) != size || vips_image_get_height(icon.get()) != size ||
      vips_image_get_bands(icon.get()) != 4 || vips_image_get_format(icon.get()) != VIPS_FORMAT_UCHAR) {
    return fail(std::string(svg) + " is not a square drawing that renders as RGBA at " + argv[2] + " pixels");
  }
  if (vips_pngsave(icon.get(), out.c_str(), "compression", 9, "strip", TRUE, nullptr) != 0) {
    return fail("cannot write " + out + ": ");
  }
  return 0;
}
