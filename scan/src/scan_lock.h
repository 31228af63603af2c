// One scan at a time per scanner: a lock file under $XDG_RUNTIME_DIR held for the scan's length.
#pragma once

#include <string>

#include "scan/scan_status.h"

namespace pushscan::scan {

struct ScanLock {
  int fd = -1;  // -1: not held (also when there is no runtime folder to hold it in)
};

// Takes $XDG_RUNTIME_DIR/pushscan/scan-<device>.lock without waiting. Held by
// another process: kScanLocked, and holderPid names it when the file says.
// Without $XDG_RUNTIME_DIR no lock is taken and the scan goes on: SANE still
// refuses a second open of a busy USB device.
ScanStatus AcquireScanLock(const std::string& device, ScanLock* lock, long* holderPid);

void ReleaseScanLock(ScanLock* lock);

}  // namespace pushscan::scan
