// A page's rows as 8-bit samples or grey levels, and white rows, whatever the page's depth.
#include "scan/src/page_rows.h"

#include <cstring>

namespace pushscan::scan {

// Brings a row of any depth to 8-bit samples, and PageRowGrey builds on that to weigh RGB down to
// one level per pixel. Nothing is allocated here, so the caller sizes out and work from the
// format.
void PageRow8(const PageFormat& format, const std::uint8_t* row, std::uint8_t* out) {
  int samples = format.width * format.channels;
  if (format.depth == 8) {
    std::memcpy(out, row, static_cast<std::size_t>(samples));
  } else if (format.depth == 16) {
    for (int i = 0; i < samples; ++i) {
      std::uint16_t sample;
      std::memcpy(&sample, row + 2 * i, 2);
      out[i] = static_cast<std::uint8_t>(sample >> 8);
    }
  } else {
    bool blackIsOne = format.channels == 1;
    for (int i = 0; i < samples; ++i) {
      bool bit = (row[i / 8] >> (7 - i % 8)) & 1;
      // Only grey bits are inverted: a set bit gives 0 in grey and 255 in RGB.
      out[i] = bit != blackIsOne ? 255 : 0;
    }
  }
}

void PageRowGrey(const PageFormat& format, const std::uint8_t* row, std::uint8_t* work,
                 std::uint8_t* out) {
  if (format.channels == 1) {
    PageRow8(format, row, out);
    return;
  }
  PageRow8(format, row, work);
  for (int x = 0; x < format.width; ++x) {
    const std::uint8_t* rgb = work + 3 * x;
    // The weights add up to 1000 and the 500 rounds to nearest: white gives 255500 / 1000 = 255,
    // so the byte cannot overflow.
    out[x] = static_cast<std::uint8_t>((299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2] + 500) / 1000);
  }
}

void WhiteRow(const PageFormat& format, std::uint8_t* row) {
  bool blackIsOne = format.depth == 1 && format.channels == 1;
  std::memset(row, blackIsOne ? 0 : 0xff, static_cast<std::size_t>(format.bytesPerLine));
}

}  // namespace pushscan::scan
