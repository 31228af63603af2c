// Options of pushscan scan, parsed into the scanning library's request.
#pragma once

#include <string>

#include "scan/scan_job.h"

namespace pushscan::cli {

struct ScanCommandOptions {
  scan::ScanRequest request;
  bool formatGiven = false;
  bool json = false;
  bool notify = false;
  bool help = false;
};

// Parses argv[1..argc-1] (argv[0] is "scan"). False with a message for
// people in *error. $PUSHSCAN_SANE_USB is read by the caller.
bool ParseScanOptions(int argc, char** argv, ScanCommandOptions* options, std::string* error);

}  // namespace pushscan::cli
