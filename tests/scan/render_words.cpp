// A page of known words for the OCR tests and the quality measure: lines of text drawn with cairo in DejaVu Sans, saved as PGM or PPM.
#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Draws the LINE arguments down a white page and writes its pixels as a binary PGM or PPM. After
// checking the sizes, main draws on a cairo surface and hands it to SavePnm; the ending of OUT
// decides between grey and colour. The exit code is 2 for a bad call, 1 when drawing or saving
// failed, and 0 otherwise.
int Usage() {
  std::fprintf(stderr,
               "usage: render_words OUT.pgm|OUT.ppm WIDTH HEIGHT POINTS [LINE]...\n"
               "  (a .ppm page has every third line in dark blue and every fifth in red)\n");
  return 2;
}

// The surface's pixels as a binary PGM (its red byte: the page is grey) or PPM.
bool SavePnm(cairo_surface_t* surface, const char* path, bool colour) {
  // Cairo may hold drawing back, so the flush has to come before the pixels are read directly.
  cairo_surface_flush(surface);
  int width = cairo_image_surface_get_width(surface);
  int height = cairo_image_surface_get_height(surface);
  int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr) return false;
  std::fprintf(out, "P%d\n%d %d\n255\n", colour ? 6 : 5, width, height);
  for (int y = 0; y < height; ++y) {
    // Rows lie stride bytes apart, which can be more than width * 4. A pixel is one 32-bit word
    // with red in bits 16 to 23, so the shifts below work in either byte order.
    const auto* row = reinterpret_cast<const unsigned int*>(data + static_cast<long>(y) * stride);
    for (int x = 0; x < width; ++x) {
      if (colour) std::fputc(static_cast<int>((row[x] >> 16) & 0xff), out);
      if (colour) std::fputc(static_cast<int>((row[x] >> 8) & 0xff), out);
      // The low byte is blue. In a PGM it goes out alone, which is enough because black on white
      // has three equal channels.
      std::fputc(static_cast<int>(row[x] & 0xff), out);
    }
  }
  return std::fclose(out) == 0;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return Usage();
  int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
  double size = std::atof(argv[4]);
  // Text that is no number becomes 0 in atoi and atof, so this test refuses it too.
  if (width <= 0 || height <= 0 || size <= 0) return Usage();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  bool colour = EndsWith(argv[1], ".ppm");
  for (int i = 5; i < argc; ++i) {
    int line = i - 5;
    // Red is tested first, so the 15th line (index 14), both a third and a fifth one, is red.
    if (colour && line % 5 == 4) {
      cairo_set_source_rgb(cr, 0.8, 0.1, 0.1);
    } else if (colour && line % 3 == 2) {
      cairo_set_source_rgb(cr, 0.1, 0.2, 0.6);
    } else {
      cairo_set_source_rgb(cr, 0, 0, 0);
    }
    // This sets the baseline: at size 20 the lines stand at 40, 80, 120 and so on, 20 in from the
    // left.
    cairo_move_to(cr, size, size * 2 * (line + 1));
    cairo_show_text(cr, argv[i]);
  }
  // A cairo context keeps its first error, so one check covers all the drawing, and no file is
  // written after a failure.
  bool saved = cairo_status(cr) == CAIRO_STATUS_SUCCESS && SavePnm(surface, argv[1], colour);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return saved ? 0 : 1;
}
