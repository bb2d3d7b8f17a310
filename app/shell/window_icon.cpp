/*
 * Turns the embedded PNGs into pixbufs and hands them to the window as its icon list. Each file
 * goes through a loader of its own, so a failure is reported and dropped without touching the
 * others.
 */
#include "window_icon.h"

#include <cstdio>

#include <gtk/gtk.h>

namespace lf::app {

void PixbufUnref::operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }

namespace {

Pixbuf decode_png(const EmbeddedFile& png) {
  GError* error = nullptr;
  Pixbuf pixbuf;
  if (GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error)) {
    // An empty file is never written to the loader and sets no error, so the message below says
    // "no image".
    bool read = png.size > 0 && gdk_pixbuf_loader_write(loader, png.data, png.size, &error);
    // A loader is always closed; after a failed write its error adds nothing.
    read = gdk_pixbuf_loader_close(loader, read ? &error : nullptr) && read;
    if (read && gdk_pixbuf_loader_get_pixbuf(loader) != nullptr) {
      // The pixbuf belongs to the loader; the extra reference keeps it alive once the loader is
      // released.
      pixbuf.reset(GDK_PIXBUF(g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader))));
    }
    g_object_unref(loader);
  }
  if (!pixbuf) {
    // The path is printed by its length, so it need not end in a zero.
    std::fprintf(stderr, "lessonfair-uploader: the window icon %.*s cannot be read: %s\n",
                 static_cast<int>(png.path.size()), png.path.data(), error != nullptr ? error->message : "no image");
  }
  if (error != nullptr) g_error_free(error);
  return pixbuf;
}

}  // namespace

std::vector<Pixbuf> decode_icons(std::span<const EmbeddedFile> pngs) {
  std::vector<Pixbuf> icons;
  for (const EmbeddedFile& png : pngs) {
    if (Pixbuf icon = decode_png(png)) icons.push_back(std::move(icon));
  }
  return icons;
}

void set_window_icon(GtkWindow* window, std::span<const EmbeddedFile> pngs) {
  std::vector<Pixbuf> icons = decode_icons(pngs);
  if (icons.empty()) return;
  // The window takes its own references; the list only lends ours.
  GList* list = nullptr;
  for (const Pixbuf& icon : icons) list = g_list_append(list, icon.get());
  gtk_window_set_icon_list(window, list);
  // This frees only the list's links; the pixbufs are released when `icons` goes out of scope.
  g_list_free(list);
}

}  // namespace lf::app
