// How a page's rows travel from the reader to the writers: the page's format and a sink of rows (private to scan/).
#pragma once

#include <cstdint>

#include "scan/scan_status.h"

namespace pushscan::scan {

// The rows a sink gets: grey (channels 1) or RGB (channels 3), depth 1, 8 or
// 16 bits per sample (16-bit samples in host byte order, as SANE gives them),
// rows of bytesPerLine bytes of which the first width pixels count. One-bit
// grey is SANE's: a set bit is black.
struct PageFormat {
  int channels = 0;
  int depth = 0;
  int width = 0;
  int height = 0;
  int bytesPerLine = 0;
  int resolution = 0;  // dpi, 0 when the scanner does not say
};

// Gets Begin once, then exactly format.height rows, then End. A failure
// anywhere stops the page: the sink's owner throws away what it made.
class PageSink {
 public:
  virtual ~PageSink() = default;
  virtual ScanStatus Begin(const PageFormat& format) = 0;
  virtual ScanStatus Row(const std::uint8_t* row) = 0;
  virtual ScanStatus End() = 0;
};

// Hands every call to each of its sinks in turn; the first failure wins.
class PageTee final : public PageSink {
 public:
  void Add(PageSink* sink) {
    if (count_ < kMostSinks) sinks_[count_++] = sink;
  }
  ScanStatus Begin(const PageFormat& format) override;
  ScanStatus Row(const std::uint8_t* row) override;
  ScanStatus End() override;

 private:
  static constexpr int kMostSinks = 4;
  PageSink* sinks_[kMostSinks] = {};
  int count_ = 0;
};

}  // namespace pushscan::scan
