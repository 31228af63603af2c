// One page as a PNG or JPEG file, and a page's JPEG bytes for the PDF writer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scan/page_reader.h"
#include "scan/scan_status.h"

namespace pushscan::scan {

// The page at its own depth (1, 8 or 16 bits; one-bit grey stays one bit) with
// its resolution, written to fd. kScanOutputFailed when a write fails.
ScanStatus WritePngPage(int fd, const ScanPage& page);

// The page as a baseline JPEG (8 bits per sample) of the given quality, 1..100,
// in a buffer of malloc's that the caller frees with std::free (null on failure).
ScanStatus EncodeJpegPage(const ScanPage& page, int quality, unsigned char** jpeg,
                          std::size_t* size);
ScanStatus WriteJpegPage(int fd, const ScanPage& page, int quality);

}  // namespace pushscan::scan
