// Options of pushscan scan, read through the options convention into the scanning library's request.
#pragma once

#include <optional>
#include <string>

#include "host/cli/options.h"
#include "scan/document_batch.h"
#include "scan/scan_job.h"

namespace pushscan::cli {

struct ScanCommandOptions {
  scan::ScanRequest request;
  scan::DocumentJoin join;   // a profile's batch and manual duplex, for a PDF
  bool formatGiven = false;  // --format
  bool formatKnown = false;  // --format, or the extension of --output
  bool sourceGiven = false;
  std::string profile;  // --profile NAME
  bool profileForPress = false;
  bool json = false;
  bool notify = false;
};

// Reads argv (argv[0] is "scan"). nullopt to go on with *options filled, or
// the exit code once --help was shown or a usage error told.
// $PUSHSCAN_SANE_USB is read by the caller.
std::optional<int> ParseScanOptions(int argc, char** argv, const CommandHelp& help,
                                    ScanCommandOptions* options);

}  // namespace pushscan::cli
