// A page's rows handed to several sinks at once.
#include "scan/src/page_sink.h"

namespace pushscan::scan {

// Passes each call to the sinks in the order they were added and stops at the first failure. Sinks
// before the failing one have already taken that call and later ones miss it, so they no longer
// agree.
ScanStatus PageTee::Begin(const PageFormat& format) {
  for (int i = 0; i < count_; ++i) {
    ScanStatus status = sinks_[i]->Begin(format);
    if (status != kScanOk) return status;
  }
  return kScanOk;
}

ScanStatus PageTee::Row(const std::uint8_t* row) {
  for (int i = 0; i < count_; ++i) {
    ScanStatus status = sinks_[i]->Row(row);
    if (status != kScanOk) return status;
  }
  return kScanOk;
}

ScanStatus PageTee::End() {
  for (int i = 0; i < count_; ++i) {
    ScanStatus status = sinks_[i]->End();
    if (status != kScanOk) return status;
  }
  return kScanOk;
}

}  // namespace pushscan::scan
