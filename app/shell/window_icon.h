// The program's icon: one square PNG (8-bit RGBA) for each of ICON_SIZES,
// rendered at build time from icon/lessonfair-uploader.svg and embedded in
// the executable. The window shows it; `cmake --install` puts the same files
// into the icon theme under ICON_NAME.
#pragma once

#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "app_identity.h"
#include "assets.h"

typedef struct _GdkPixbuf GdkPixbuf;
typedef struct _GtkWindow GtkWindow;

namespace lf::app {

inline constexpr int ICON_SIZES[] = {16, 24, 32, 48, 64, 256};
// The icon theme's name of the icon, which the desktop entry names.
inline constexpr std::string_view ICON_NAME = PACKAGE_NAME;

// The embedded PNGs, one per size ("/16.png" ...); generated at build time.
std::span<const EmbeddedFile> embedded_icons();

struct PixbufUnref {
  void operator()(GdkPixbuf* pixbuf) const;
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufUnref>;

// Decodes each PNG. One that cannot be decoded is left out, with a line on
// standard error, so a broken file costs only its own size.
std::vector<Pixbuf> decode_icons(std::span<const EmbeddedFile> pngs);

// Gives the window every size that decodes. With none the window keeps no
// icon of its own, and nothing else changes.
void set_window_icon(GtkWindow* window, std::span<const EmbeddedFile> pngs);

}  // namespace lf::app
