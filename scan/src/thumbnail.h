// A small RGB picture of a page, built from its rows as they arrive (private to scan/).
#pragma once

#include <cstdint>
#include <vector>

#include "scan/scan_job.h"
#include "scan/src/page_sink.h"

namespace pushscan::scan {

// A page's rows as SANE gives them: channels 1 (grey) or 3 (RGB), depth 1, 8
// or 16 bits per sample (16-bit in host byte order), width pixels a row.
// height is the page's rows, or 0 or less when the scanner does not know it.
struct ThumbnailFormat {
  int channels = 0;
  int depth = 0;
  int width = 0;
  int height = 0;
};

// Keeps only a downscaled copy, at most kThumbnailSide pixels on its longer
// side, each pixel the mean of a square box of the page's pixels. The copy is
// whole after every row, so a page that ends early still has its picture.
class ThumbnailBuilder {
 public:
  static constexpr int kThumbnailSide = 128;

  // The next row of the page, starting over when the format changes. A format
  // it cannot show (another depth or channel count, no width) is ignored.
  void AddRow(const ThumbnailFormat& format, const std::uint8_t* row);

  int width() const { return outWidth_; }
  int height() const { return outRows_; }
  int rowstride() const { return outWidth_ * 3; }
  // rowstride() * height() bytes of 8-bit RGB, top row first.
  const std::vector<std::uint8_t>& rgb() const { return rgb_; }
  // Hands the picture to result (thumbnailRgb, thumbnailWidth,
  // thumbnailHeight) and starts empty.
  void MoveInto(ScanResult* result);
  // Starts empty again (a page dropped as blank has no picture).
  void Clear() { *this = ThumbnailBuilder{}; }

 private:
  void Start(const ThumbnailFormat& format);
  void Accumulate(int outRow, const std::uint8_t* row);
  void Render(int outRow);
  void Halve();

  ThumbnailFormat format_;
  bool started_ = false;
  int factor_ = 1;  // page pixels a thumbnail pixel's side
  int outWidth_ = 0;
  int outRows_ = 0;    // the last one possibly still filling
  long pageRows_ = 0;  // page rows added so far
  // Per thumbnail sample, the sum of its page samples; kept for every row so
  // that a page taller than said can be halved again exactly.
  std::vector<std::uint64_t> sums_;
  std::vector<int> rowCounts_;         // page rows in each thumbnail row
  std::vector<std::uint8_t> samples_;  // one page row as 8-bit samples
  std::vector<std::uint8_t> rgb_;
};

// A page's rows, as they stream to the writers, also into a thumbnail.
class ThumbnailSink final : public PageSink {
 public:
  explicit ThumbnailSink(ThumbnailBuilder* builder) : builder_(builder) {}
  ScanStatus Begin(const PageFormat& format) override {
    format_ = {format.channels, format.depth, format.width, format.height};
    return kScanOk;
  }
  ScanStatus Row(const std::uint8_t* row) override {
    builder_->AddRow(format_, row);
    return kScanOk;
  }
  ScanStatus End() override { return kScanOk; }

 private:
  ThumbnailBuilder* builder_;
  ThumbnailFormat format_;
};

}  // namespace pushscan::scan
