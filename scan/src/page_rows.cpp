// A page's rows as 8-bit samples whatever its depth.
#include "scan/src/page_rows.h"

#include <cstring>

namespace pushscan::scan {

// Turns one stored row into a byte per sample, picking by depth a plain copy, the high byte of
// native-order 16-bit words, or expanded bits.
void PageRow8(const ScanPage& page, int y, std::uint8_t* out) {
  const std::uint8_t* row = page.data.data() + static_cast<std::size_t>(y) * page.bytesPerLine;
  int samples = page.width * page.channels;
  if (page.depth == 8) {
    std::memcpy(out, row, static_cast<std::size_t>(samples));
  } else if (page.depth == 16) {
    for (int i = 0; i < samples; ++i) {
      std::uint16_t sample;
      std::memcpy(&sample, row + 2 * i, 2);
      out[i] = static_cast<std::uint8_t>(sample >> 8);
    }
  } else {
    // One-bit grey 0x80 gives 0 then seven 255s; in one-bit RGB a set bit is light.
    bool blackIsOne = page.channels == 1;
    for (int i = 0; i < samples; ++i) {
      bool bit = (row[i / 8] >> (7 - i % 8)) & 1;
      out[i] = bit != blackIsOne ? 255 : 0;
    }
  }
}

}  // namespace pushscan::scan
