// One page as JPEG bytes through libjpeg, for a JPEG file or a PDF page.
#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <vector>

#include "scan/image_writers.h"
#include "scan/src/fd_write.h"
#include "scan/src/page_rows.h"

namespace pushscan::scan {
namespace {

// libjpeg's own handler exits the process; ours jumps back to the encoder.
struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void JumpBack(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }

// Everything that may longjmp lives here, with no object that has a destructor;
// row is width * channels bytes, the output buffer is libjpeg's (freed by the caller).
bool Compress(jpeg_compress_struct* info, const ScanPage& page, int quality, std::uint8_t* row,
              unsigned char** out, unsigned long* size) {
  if (setjmp(reinterpret_cast<JpegError*>(info->err)->jump)) return false;
  jpeg_create_compress(info);
  jpeg_mem_dest(info, out, size);
  info->image_width = static_cast<JDIMENSION>(page.width);
  info->image_height = static_cast<JDIMENSION>(page.height);
  info->input_components = page.channels;
  info->in_color_space = page.channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(info);
  jpeg_set_quality(info, quality, TRUE);
  if (page.resolution > 0 && page.resolution <= 65535) {
    info->density_unit = 1;  // dots per inch
    info->X_density = info->Y_density = static_cast<UINT16>(page.resolution);
  }
  jpeg_start_compress(info, TRUE);
  for (int y = 0; y < page.height; ++y) {
    PageRow8(page, y, row);
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(info, rows, 1);
  }
  jpeg_finish_compress(info);
  return true;
}

}  // namespace

ScanStatus EncodeJpegPage(const ScanPage& page, int quality, unsigned char** jpeg,
                          std::size_t* size) {
  *jpeg = nullptr;
  *size = 0;
  if (page.width > JPEG_MAX_DIMENSION || page.height > JPEG_MAX_DIMENSION) return kScanUnsupported;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(page.width) * page.channels);
  JpegError error{};
  jpeg_compress_struct info{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JumpBack;
  unsigned char* out = nullptr;
  unsigned long length = 0;
  bool encoded = Compress(&info, page, quality, row.data(), &out, &length);
  jpeg_destroy_compress(&info);
  if (!encoded) {
    std::free(out);
    return kScanNoMemory;
  }
  *jpeg = out;
  *size = length;
  return kScanOk;
}

ScanStatus WriteJpegPage(int fd, const ScanPage& page, int quality) {
  unsigned char* jpeg = nullptr;
  std::size_t size = 0;
  ScanStatus status = EncodeJpegPage(page, quality, &jpeg, &size);
  if (status == kScanOk && !WriteAll(fd, jpeg, size)) status = kScanOutputFailed;
  std::free(jpeg);
  return status;
}

}  // namespace pushscan::scan
