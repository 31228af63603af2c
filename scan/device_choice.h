// Which scanner a scan uses: a SANE name given, or the one at the USB address handed over.
#pragma once

#include <string>
#include <vector>

#include "scan/scan_status.h"

namespace pushscan::scan {

// requested (--device) wins and is used as given: SANE also opens a backend by
// its bare name ("test"). Else usbSuffix (as "libusb:001:005") picks the first
// name in available that ends in it. Else, or when nothing matches,
// kScanNoDevice with a detail that names what SANE sees.
ScanStatus PickDevice(const std::vector<std::string>& available, const std::string& requested,
                      const std::string& usbSuffix, std::string* name, std::string* detail);

// The names sane_get_devices gives (sane_init done).
ScanStatus ListSaneDevices(std::vector<std::string>* names);

// sane_init, ListSaneDevices, sane_exit: for a caller that does not scan.
ScanStatus ListSaneScanners(std::vector<std::string>* names);

// "SANE has no scanner 'name' (SANE sees: a, b)", from SANE's list (sane_init done).
std::string UnknownDeviceDetail(const std::string& name);

// ListSaneDevices, then PickDevice; no listing when a name is requested.
ScanStatus ChooseDevice(const std::string& requested, const std::string& usbSuffix,
                        std::string* name, std::string* detail);

}  // namespace pushscan::scan
