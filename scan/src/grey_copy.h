// A grey copy of a page at no more than OCR's resolution, made from its rows as they stream by (private to scan/).
#pragma once

#include <cstdint>
#include <vector>

#include "scan/src/page_sink.h"

namespace pushscan::scan {

// OCR reads pages at this resolution at most: finer scans only cost time.
constexpr int kOcrMaxDpi = 300;

struct GreyImage {
  int width = 0;
  int height = 0;
  int resolution = 0;                // dpi, 0 when the scan did not say
  std::vector<std::uint8_t> pixels;  // width * height, rows top to bottom
};

// Each block of factor x factor pixels (factor the smallest whole number that
// brings the resolution to kOcrMaxDpi or below) becomes its mean grey.
class GreyCopy final : public PageSink {
 public:
  ScanStatus Begin(const PageFormat& format) override;
  ScanStatus Row(const std::uint8_t* row) override;
  ScanStatus End() override { return kScanOk; }
  // The copy, moved out.
  GreyImage Take() { return std::move(image_); }

 private:
  void EmitBand();
  PageFormat format_;
  int factor_ = 1;
  int y_ = 0;
  int bandRows_ = 0;
  GreyImage image_;
  std::vector<std::uint32_t> sums_;
  std::vector<std::uint8_t> work_, grey_;
};

}  // namespace pushscan::scan
