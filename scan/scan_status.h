// Result codes of the scanning library, and SANE's statuses translated into them once.
#pragma once

#include <sane/sane.h>

namespace pushscan::scan {

// 0 is success; every failure is a negative code. A SANE status becomes one of
// these in ScanStatusFromSane and nowhere else.
enum ScanStatus : int {
  kScanOk = 0,
  kScanCancelled = -1,  // SIGINT/SIGTERM or SANE_STATUS_CANCELLED
  kScanDeviceBusy = -2,
  kScanJammed = -3,
  kScanNoDocs = -4,
  kScanCoverOpen = -5,
  kScanIoError = -6,
  kScanNoMemory = -7,
  kScanAccessDenied = -8,
  kScanInvalid = -9,        // the backend refused a value or a request
  kScanUnsupported = -10,   // the backend or the frame format is not supported
  kScanNoDevice = -11,      // no scanner of the chosen name, or none chosen
  kScanBadOption = -12,     // an option or value the scanner does not offer
  kScanOutputFailed = -13,  // the file could not be written or placed
  kScanOutputExists = -14,  // --output names a file that is already there
  kScanLocked = -15,        // another scan of ours holds the device
  kScanEof = -16,           // SANE_STATUS_EOF where a frame was expected
  kScanStalled = -17,       // the scanner sent nothing for the time limit; cancelled
};

ScanStatus ScanStatusFromSane(SANE_Status status);

// One plain sentence for a person, with the fix where there is one.
const char* ScanStatusMessage(ScanStatus status);

// The code's constant name ("kScanJammed"), for scripts reading --json.
const char* ScanStatusName(ScanStatus status);

}  // namespace pushscan::scan
