// Pages into one PDF through cairo: JPEG data attached to each page image, line art as a one-bit mask.
#include "scan/pdf_writer.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "scan/image_writers.h"
#include "scan/src/fd_write.h"
#include "scan/src/page_rows.h"

namespace pushscan::scan {

struct PdfWriter {
  int fd = -1;
  bool writeFailed = false;
  cairo_surface_t* surface = nullptr;
  // The last page's image, kept until the next page or the document's end:
  // destroyed while cairo still holds a snapshot of it, it is copied whole
  // first, and after the document's end no copy is made (one page: one image
  // fewer in memory).
  cairo_surface_t* lastImage = nullptr;
};

namespace {

constexpr int kJpegQuality = 85;

cairo_status_t WriteToFd(void* closure, const unsigned char* data, unsigned int length) {
  auto* writer = static_cast<PdfWriter*>(closure);
  if (WriteAll(writer->fd, data, length)) return CAIRO_STATUS_SUCCESS;
  writer->writeFailed = true;
  return CAIRO_STATUS_WRITE_ERROR;
}

// The image cairo places on the page. cairo's PDF surface writes the JPEG
// attached to it as the image's data and never reads these pixels, so they are
// left untouched: the kernel gives their pages memory only once written, which
// keeps a colour A4 page at 300 dpi some 35 MB smaller. The tests render the
// PDF back and compare it with the scan, which would show a page left black.
cairo_surface_t* JpegSurface(const ScanPage& page) {
  return cairo_image_surface_create(CAIRO_FORMAT_RGB24, page.width, page.height);
}

// The page's JPEG, owned by the image from here on (cairo frees it with it).
ScanStatus AttachJpeg(const ScanPage& page, cairo_surface_t* image) {
  unsigned char* jpeg = nullptr;
  std::size_t size = 0;
  ScanStatus status = EncodeJpegPage(page, kJpegQuality, &jpeg, &size);
  if (status != kScanOk) return status;
  if (cairo_surface_set_mime_data(image, CAIRO_MIME_TYPE_JPEG, jpeg, size, std::free, jpeg) !=
      CAIRO_STATUS_SUCCESS) {
    std::free(jpeg);
    return kScanNoMemory;
  }
  return kScanOk;
}

// One-bit grey as cairo's A1 (set bit = ink), painted in black through it.
cairo_surface_t* MaskSurface(const ScanPage& page) {
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A1, page.width, page.height);
  if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) return mask;
  cairo_surface_flush(mask);
  unsigned char* bits = cairo_image_surface_get_data(mask);
  int stride = cairo_image_surface_get_stride(mask);
  for (int y = 0; y < page.height; ++y) {
    const std::uint8_t* row = page.data.data() + static_cast<std::size_t>(y) * page.bytesPerLine;
    auto* out = reinterpret_cast<std::uint32_t*>(bits + static_cast<std::size_t>(y) * stride);
    std::memset(out, 0, static_cast<std::size_t>(stride));
    for (int x = 0; x < page.width; ++x) {
      bool ink = (row[x / 8] >> (7 - x % 8)) & 1;
      std::uint32_t bit = (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) ? (1u << (x % 32))
                                                                      : (0x80000000u >> (x % 32));
      if (ink) out[x / 32] |= bit;
    }
  }
  cairo_surface_mark_dirty(mask);
  return mask;
}

// Paints the page and ends it; *image is its image, for the caller to release.
ScanStatus PaintPage(cairo_t* cr, const ScanPage& page, cairo_surface_t** made) {
  bool lineart = IsLineart(page);
  cairo_surface_t* image = lineart ? MaskSurface(page) : JpegSurface(page);
  *made = image;
  ScanStatus status = cairo_surface_status(image) == CAIRO_STATUS_SUCCESS ? kScanOk : kScanNoMemory;
  if (status == kScanOk && !lineart) status = AttachJpeg(page, image);
  if (status == kScanOk) {
    double scale = 72.0 / (page.resolution > 0 ? page.resolution : 72);
    cairo_scale(cr, scale, scale);
    if (lineart) {
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_paint(cr);
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_mask_surface(cr, image, 0, 0);
    } else {
      cairo_set_source_surface(cr, image, 0, 0);
      cairo_paint(cr);
    }
    cairo_show_page(cr);
  }
  return status;
}

}  // namespace

ScanStatus OpenPdfWriter(int fd, PdfWriter** writer) {
  *writer = nullptr;
  auto* made = new (std::nothrow) PdfWriter;
  if (made == nullptr) return kScanNoMemory;
  made->fd = fd;
  // The real size is set per page; this one is only cairo's starting value.
  made->surface = cairo_pdf_surface_create_for_stream(WriteToFd, made, 595, 842);
  if (cairo_surface_status(made->surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(made->surface);
    delete made;
    return kScanNoMemory;
  }
  cairo_pdf_surface_set_metadata(made->surface, CAIRO_PDF_METADATA_CREATOR, "pushscan");
  *writer = made;
  return kScanOk;
}

ScanStatus AddPdfPage(PdfWriter* writer, const ScanPage& page) {
  double dpi = page.resolution > 0 ? page.resolution : 72;
  cairo_pdf_surface_set_size(writer->surface, page.width * 72.0 / dpi, page.height * 72.0 / dpi);
  cairo_surface_destroy(writer->lastImage);
  writer->lastImage = nullptr;
  cairo_t* cr = cairo_create(writer->surface);
  cairo_surface_t* image = nullptr;
  ScanStatus status = PaintPage(cr, page, &image);
  writer->lastImage = image;
  if (status == kScanOk && cairo_status(cr) != CAIRO_STATUS_SUCCESS) status = kScanOutputFailed;
  cairo_destroy(cr);
  if (status == kScanOk &&
      (writer->writeFailed || cairo_surface_status(writer->surface) != CAIRO_STATUS_SUCCESS)) {
    status = kScanOutputFailed;
  }
  return status;
}

ScanStatus ClosePdfWriter(PdfWriter* writer) {
  if (writer == nullptr) return kScanOk;
  cairo_surface_finish(writer->surface);
  bool failed =
      writer->writeFailed || cairo_surface_status(writer->surface) != CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(writer->surface);
  cairo_surface_destroy(writer->lastImage);
  delete writer;
  return failed ? kScanOutputFailed : kScanOk;
}

}  // namespace pushscan::scan
