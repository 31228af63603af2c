// Encoders that take a page's rows as they arrive: JPEG and PNG written to a file descriptor (private to scan/).
#pragma once

#include <memory>

#include "scan/src/page_sink.h"

namespace pushscan::scan {

struct JpegSettings {
  int quality = 85;         // 1..100
  bool fullChroma = false;  // true: 4:4:4, no colour subsampling
};

// The page as a baseline JPEG (8 bits per sample) with its resolution, written
// to fd while the rows come: libjpeg holds a band of 16 rows, never the page
// (no optimised Huffman tables, which would keep the whole page). kScanOutputFailed
// when a write fails, kScanUnsupported beyond JPEG's 65500 pixels a side.
class JpegEncoder final : public PageSink {
 public:
  JpegEncoder(int fd, const JpegSettings& settings);
  ~JpegEncoder() override;
  JpegEncoder(const JpegEncoder&) = delete;
  JpegEncoder& operator=(const JpegEncoder&) = delete;
  ScanStatus Begin(const PageFormat& format) override;
  ScanStatus Row(const std::uint8_t* row) override;
  ScanStatus End() override;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// The page as a PNG at its own depth (1, 8 or 16 bits; one-bit grey stays one
// bit) with its resolution, written to fd row by row.
class PngEncoder final : public PageSink {
 public:
  explicit PngEncoder(int fd);
  ~PngEncoder() override;
  PngEncoder(const PngEncoder&) = delete;
  PngEncoder& operator=(const PngEncoder&) = delete;
  ScanStatus Begin(const PageFormat& format) override;
  ScanStatus Row(const std::uint8_t* row) override;
  ScanStatus End() override;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace pushscan::scan
