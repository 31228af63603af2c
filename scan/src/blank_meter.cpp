// Ink counted on a page's rows as they stream by, inside a margin.
#include "scan/src/blank_meter.h"

#include "scan/src/page_rows.h"

namespace pushscan::scan {
namespace {

constexpr int kInkLevel = 128;     // darker than this is ink
constexpr int kMarginPercent = 2;  // of each side, not measured

}  // namespace

ScanStatus BlankMeter::Begin(const PageFormat& format) {
  format_ = format;
  y_ = 0;
  ink_ = counted_ = 0;
  left_ = format.width * kMarginPercent / 100;
  right_ = format.width - left_;
  top_ = format.height * kMarginPercent / 100;
  bottom_ = format.height - top_;
  work_.assign(static_cast<std::size_t>(format.width) * format.channels, 0);
  grey_.assign(static_cast<std::size_t>(format.width), 0);
  return kScanOk;
}

ScanStatus BlankMeter::Row(const std::uint8_t* row) {
  int y = y_++;
  if (y < top_ || y >= bottom_) return kScanOk;
  PageRowGrey(format_, row, work_.data(), grey_.data());
  for (int x = left_; x < right_; ++x) ink_ += grey_[static_cast<std::size_t>(x)] < kInkLevel;
  counted_ += right_ - left_;
  return kScanOk;
}

double BlankMeter::InkPercent() const {
  return counted_ > 0 ? 100.0 * static_cast<double>(ink_) / static_cast<double>(counted_) : 0;
}

}  // namespace pushscan::scan
