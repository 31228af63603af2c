// A page of known words for the OCR tests: lines of text drawn with cairo in DejaVu Sans, saved as a PGM file.
#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int Usage() {
  std::fprintf(stderr, "usage: render_words OUT.pgm WIDTH HEIGHT POINTS [LINE]...\n");
  return 2;
}

// The surface's grey pixels (its A8-like RGB24 red byte) as a binary PGM.
bool SavePgm(cairo_surface_t* surface, const char* path) {
  cairo_surface_flush(surface);
  int width = cairo_image_surface_get_width(surface);
  int height = cairo_image_surface_get_height(surface);
  int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr) return false;
  std::fprintf(out, "P5\n%d %d\n255\n", width, height);
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const unsigned int*>(data + static_cast<long>(y) * stride);
    for (int x = 0; x < width; ++x) std::fputc(static_cast<int>(row[x] & 0xff), out);
  }
  return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return Usage();
  int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
  double size = std::atof(argv[4]);
  if (width <= 0 || height <= 0 || size <= 0) return Usage();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  for (int i = 5; i < argc; ++i) {
    cairo_move_to(cr, size, size * 2 * (i - 4));
    cairo_show_text(cr, argv[i]);
  }
  bool saved = cairo_status(cr) == CAIRO_STATUS_SUCCESS && SavePgm(surface, argv[1]);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return saved ? 0 : 1;
}
