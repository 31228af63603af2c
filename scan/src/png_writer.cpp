// One page as a PNG file through libpng, at the page's own depth.
#include <png.h>

#include <bit>
#include <csetjmp>

#include "scan/image_writers.h"
#include "scan/src/fd_write.h"

namespace pushscan::scan {
namespace {

struct PngSink {
  int fd;
};

void WriteToFd(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  if (!WriteAll(sink->fd, data, length)) png_error(png, "write failed");
}

void FlushNothing(png_structp) {}

// Everything that may longjmp lives here, with no object that has a destructor.
bool WriteRows(png_structp png, png_infop info, const ScanPage& page, PngSink* sink) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, sink, WriteToFd, FlushNothing);
  int type = page.channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
  png_set_IHDR(png, info, static_cast<png_uint_32>(page.width),
               static_cast<png_uint_32>(page.height), page.depth, type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (page.resolution > 0) {
    auto perMetre = static_cast<png_uint_32>(page.resolution / 0.0254 + 0.5);
    png_set_pHYs(png, info, perMetre, perMetre, PNG_RESOLUTION_METER);
  }
  png_write_info(png, info);
  if (page.depth == 1 && page.channels == 1)
    png_set_invert_mono(png);  // SANE's 1 is black, PNG's is white
  if (page.depth == 16 && std::endian::native == std::endian::little) png_set_swap(png);
  for (int y = 0; y < page.height; ++y) {
    png_write_row(png, page.data.data() + static_cast<std::size_t>(y) * page.bytesPerLine);
  }
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

ScanStatus WritePngPage(int fd, const ScanPage& page) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return kScanNoMemory;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return kScanNoMemory;
  }
  PngSink sink{fd};
  bool written = WriteRows(png, info, page, &sink);
  png_destroy_write_struct(&png, &info);
  return written ? kScanOk : kScanOutputFailed;
}

}  // namespace pushscan::scan
