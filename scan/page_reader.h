// One page read from SANE into memory: its frame parameters and bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <sane/sane.h>

#include "scan/scan_status.h"

namespace pushscan::scan {

// A whole page: SANE_FRAME_GRAY (channels 1) or SANE_FRAME_RGB (channels 3),
// depth 1, 8 or 16 bits per sample (16-bit samples in host byte order, as SANE
// gives them), rows of bytesPerLine bytes of which the first width pixels count.
struct ScanPage {
  int channels = 0;
  int depth = 0;
  int width = 0;
  int height = 0;
  int bytesPerLine = 0;
  int resolution = 0;  // dpi, 0 when the scanner does not say
  std::vector<std::uint8_t> data;
};

// Called as bytes arrive: done of expected (expected 0 when the height is not
// known in advance, as with hand scanners).
using PageProgress = void (*)(void* cookie, long long done, long long expected);

// After sane_start has succeeded: reads the frame (three frames for a
// three-pass colour scanner, each after its own sane_start) to its end.
// A frame that ends early keeps its whole rows; one that ends before a row
// is a failure.
ScanStatus ReadPage(SANE_Handle handle, PageProgress progress, void* cookie, ScanPage* page);

}  // namespace pushscan::scan
