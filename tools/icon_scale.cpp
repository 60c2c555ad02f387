// Build-time tool: writes a square PNG of the given size scaled from a picture, for the icon
// theme's sizes of the menu entry.
//   tovenal_icon_scale INPUT SIZE OUTPUT
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s INPUT SIZE OUTPUT\n", argv[0]);
    return 2;
  }
  const int size = std::atoi(argv[2]);
  if (size <= 0) {
    std::fprintf(stderr, "SIZE must be a positive whole number\n");
    return 2;
  }
  GError* err = nullptr;
  // The picture is scaled to fit and centred on a transparent square: the theme wants squares.
  GdkPixbuf* in = gdk_pixbuf_new_from_file_at_scale(argv[1], size, size, TRUE, &err);
  if (!in) {
    std::fprintf(stderr, "cannot read %s: %s\n", argv[1], err->message);
    g_error_free(err);
    return 1;
  }
  GdkPixbuf* out = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
  gdk_pixbuf_fill(out, 0);
  const int w = gdk_pixbuf_get_width(in), h = gdk_pixbuf_get_height(in);
  gdk_pixbuf_composite(in, out, (size - w) / 2, (size - h) / 2, w, h, (size - w) / 2, (size - h) / 2, 1, 1,
                       GDK_INTERP_BILINEAR, 255);
  const bool saved = gdk_pixbuf_save(out, argv[3], "png", &err, nullptr);
  if (!saved) {
    std::fprintf(stderr, "cannot write %s: %s\n", argv[3], err->message);
    g_error_free(err);
  }
  g_object_unref(out);
  g_object_unref(in);
  return saved ? 0 : 1;
}
