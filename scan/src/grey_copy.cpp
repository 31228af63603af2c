// A page's grey copy for OCR: rows turned grey and averaged down to at most 300 dpi as they arrive.
#include "scan/src/grey_copy.h"

#include <algorithm>

#include "scan/src/page_rows.h"

namespace pushscan::scan {

// Shrinks a page to grey while its rows stream by, holding one row of column sums instead of the
// full-size page. Begin sets the sizes and clears the sums, Row adds each row to them, and
// EmitBand turns a finished band into one row of means. Take is for after the last row.
ScanStatus GreyCopy::Begin(const PageFormat& format) {
  format_ = format;
  // Rounded up: 400 dpi gives 699 / 300 = 2 and a copy at 200 dpi. An unknown resolution of 0
  // keeps factor 1.
  factor_ = format.resolution > kOcrMaxDpi ? (format.resolution + kOcrMaxDpi - 1) / kOcrMaxDpi : 1;
  image_ = GreyImage{};
  image_.width = (format.width + factor_ - 1) / factor_;
  image_.height = (format.height + factor_ - 1) / factor_;
  image_.resolution = format.resolution / factor_;
  image_.pixels.reserve(static_cast<std::size_t>(image_.width) * image_.height);
  sums_.assign(static_cast<std::size_t>(image_.width), 0);
  work_.assign(static_cast<std::size_t>(format.width) * format.channels, 0);
  grey_.assign(static_cast<std::size_t>(format.width), 0);
  y_ = bandRows_ = 0;
  return kScanOk;
}

ScanStatus GreyCopy::Row(const std::uint8_t* row) {
  PageRowGrey(format_, row, work_.data(), grey_.data());
  for (int x = 0; x < format_.width; ++x) sums_[static_cast<std::size_t>(x / factor_)] += grey_[x];
  ++bandRows_;
  // y_ counts the rows of the bands already made.
  if (bandRows_ == factor_ || y_ + bandRows_ == format_.height) EmitBand();
  return kScanOk;
}

void GreyCopy::EmitBand() {
  for (int column = 0; column < image_.width; ++column) {
    // The last column may be narrower: with width 5 and factor 2, column 2 covers one pixel.
    int across = std::min(factor_, format_.width - column * factor_);
    auto count = static_cast<std::uint32_t>(across * bandRows_);
    auto& sum = sums_[static_cast<std::size_t>(column)];
    // Adding half the count rounds to nearest: a sum of 10 over 4 pixels gives 12 / 4 = 3.
    image_.pixels.push_back(static_cast<std::uint8_t>((sum + count / 2) / count));
    sum = 0;
  }
  y_ += bandRows_;
  bandRows_ = 0;
}

}  // namespace pushscan::scan
