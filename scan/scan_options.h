// The scan's settings (mode, source, resolution, any backend option) and how they reach SANE.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <sane/sane.h>
#include <sane/saneopts.h>

#include "scan/scan_status.h"

namespace pushscan::scan {

enum class ColorMode { kBackendDefault, kColor, kGray, kLineart };
enum class PaperSource { kBackendDefault, kFlatbed, kAdf, kDuplex };

struct ScanSettings {
  ColorMode mode = ColorMode::kColor;
  bool modeGiven = false;  // false: colour when offered, else the backend's own mode
  PaperSource source = PaperSource::kBackendDefault;
  int resolution = 300;
  bool resolutionGiven = false;  // false: the nearest the scanner offers to 300
  std::vector<std::pair<std::string, std::string>> options;  // --option NAME=VALUE, in order
};

// The index in offered of the backend's string for a source or mode, -1 when
// none fits. Backends spell these freely ("Flatbed", "ADF Front", "Automatic
// Document Feeder", "ADF Duplex", "Lineart", "Binary"...).
int FindSourceChoice(PaperSource source, const std::vector<std::string>& offered);
int FindModeChoice(ColorMode mode, const std::vector<std::string>& offered);

// The value of a word option nearest to wanted that its constraint allows.
SANE_Word NearestAllowed(const SANE_Option_Descriptor& option, SANE_Word wanted);

// Sets mode, source and resolution, then every --option in order. A failure
// names the option and what the scanner offers in detail. An --option value
// the scanner took other than asked adds a line to notes.
ScanStatus ApplyScanSettings(SANE_Handle handle, const ScanSettings& settings, std::string* detail,
                             std::vector<std::string>* notes);

// The resolution the scanner will use, in dpi (0 when it has no such option).
int ReadResolution(SANE_Handle handle);

// True when the source option's current value is a document feeder (pages
// are read until the feeder is empty).
bool SourceIsFeeder(SANE_Handle handle);

}  // namespace pushscan::scan
