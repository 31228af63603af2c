// A page's rows as 8-bit samples, for the writers that take nothing else (private to scan/).
#pragma once

#include <cstdint>
#include <vector>

#include "scan/page_reader.h"

namespace pushscan::scan {

// Row y as width * channels samples of 8 bits, 0 dark to 255 light. One-bit
// grey (1 is black in SANE) becomes 0 or 255; 16-bit keeps its high byte.
void PageRow8(const ScanPage& page, int y, std::uint8_t* out);

// True for one-bit grey pages, which the writers keep as one bit.
inline bool IsLineart(const ScanPage& page) { return page.depth == 1 && page.channels == 1; }

}  // namespace pushscan::scan
