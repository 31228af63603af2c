// Where scans go and what they are called: the documents folder, names by date and time.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "scan/scan_status.h"

namespace pushscan::scan {

// The documents folder named by XDG_DOCUMENTS_DIR in the text of a
// user-dirs.dirs file ("$HOME/..." or absolute), else home + "/Documents".
std::string DocumentsDirFromUserDirs(const std::string& text, const std::string& home);

// The documents folder (from $XDG_CONFIG_HOME or ~/.config user-dirs.dirs)
// plus "/Scans". kScanOutputFailed when there is no home to start from.
ScanStatus DefaultScanDir(std::string* dir);

// Creates dir and its missing parents (mode 0755 before the umask).
ScanStatus MakeDirs(const std::string& dir);

// "scan-2026-12-18-192501": the local date and time of when.
std::string ScanStem(std::time_t when);

// The names for pages files of one job: base + ext for one file, else
// base + "-p01" + ext and so on. Attempt n > 0 puts "-(n+1)" after base, the
// way to find free names without replacing a file.
std::vector<std::string> OutputPaths(const std::string& base, const std::string& ext, int files,
                                     int attempt);

}  // namespace pushscan::scan
