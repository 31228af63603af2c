// How much ink a page has, measured on its rows as they stream by (private to scan/).
#pragma once

#include <cstdint>
#include <vector>

#include "scan/src/page_sink.h"

namespace pushscan::scan {

// A pixel darker than half-way counts as ink. A margin of 2 % on each side is
// left out, where feeders show the page's edge and its shadow.
class BlankMeter final : public PageSink {
 public:
  ScanStatus Begin(const PageFormat& format) override;
  ScanStatus Row(const std::uint8_t* row) override;
  ScanStatus End() override { return kScanOk; }
  // Ink as a percentage of the measured area (0 for a page too small to measure).
  double InkPercent() const;

 private:
  PageFormat format_;
  int y_ = 0;
  int left_ = 0, right_ = 0, top_ = 0, bottom_ = 0;
  long long ink_ = 0;
  long long counted_ = 0;
  std::vector<std::uint8_t> work_, grey_;
};

}  // namespace pushscan::scan
