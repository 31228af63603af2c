// A page's rows as 8-bit samples or grey levels, whatever their depth (private to scan/).
#pragma once

#include <cstdint>

#include "scan/src/page_sink.h"

namespace pushscan::scan {

// The row as width * channels samples of 8 bits, 0 dark to 255 light.
// One-bit grey (1 is black in SANE) becomes 0 or 255; 16-bit keeps its high byte.
void PageRow8(const PageFormat& format, const std::uint8_t* row, std::uint8_t* out);

// The row as width grey levels of 8 bits (RGB weighted as Rec. 601 luma).
// work holds width * channels bytes.
void PageRowGrey(const PageFormat& format, const std::uint8_t* row, std::uint8_t* work,
                 std::uint8_t* out);

// Fills row (bytesPerLine bytes) with white, paper's colour, in the format's own coding.
void WhiteRow(const PageFormat& format, std::uint8_t* row);

// True for one-bit grey pages, which the writers keep as one bit.
inline bool IsLineart(const PageFormat& format) {
  return format.depth == 1 && format.channels == 1;
}

}  // namespace pushscan::scan
