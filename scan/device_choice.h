// Which scanner a scan uses: a SANE name given, or the one at the USB address handed over.
#pragma once

#include <string>
#include <vector>

#include "scan/scan_status.h"

namespace pushscan::scan {

// How a scanner is asked for: a name, or none ("" or "auto") for the one at
// the pressed device. settingPlace says where the owner names one when none
// can be chosen ("[profile.document] of ~/.config/pushscan/pushscan.toml");
// empty: the command line's --device.
struct DeviceWanted {
  std::string requested;
  std::string usbSuffix;  // "libusb:001:005", handed over by pushscan watch
  std::string settingPlace;
};

inline constexpr char kAutoDevice[] = "auto";

// A requested name wins and is used as given: SANE also opens a backend by
// its bare name ("test"). Else the first name in available that ends in
// usbSuffix; else the only scanner SANE sees. Else kScanNoDevice with a
// detail that says how to name one and lists what SANE sees.
ScanStatus PickDevice(const std::vector<std::string>& available, const DeviceWanted& wanted,
                      std::string* name, std::string* detail);

// The names sane_get_devices gives (sane_init done).
ScanStatus ListSaneDevices(std::vector<std::string>* names);

// sane_init, ListSaneDevices, sane_exit: for a caller that does not scan.
ScanStatus ListSaneScanners(std::vector<std::string>* names);

// "SANE has no scanner 'name' (SANE sees: a, b)", from SANE's list (sane_init done).
std::string UnknownDeviceDetail(const std::string& name);

// ListSaneDevices, then PickDevice; no listing when a name is requested.
ScanStatus ChooseDevice(const DeviceWanted& wanted, std::string* name, std::string* detail);

}  // namespace pushscan::scan
