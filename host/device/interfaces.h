// The maker's USB interfaces as the platform's service walk shows them, and what they mean for the plug-in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "usb/platform.h"

namespace pushscan::cli {

struct MakerInterface {
  UsbRegistryNumbers numbers;  // idVendor is the maker's
  bool supported;              // the interface the plug-in opens (IsWantedInterface)
};

// Every USB interface of the maker (kVendorId), in the walk's order. kUsbOk,
// or the walk's failure (the system's USB cannot be reached).
UsbStatus CollectMakerInterfaces(std::vector<MakerInterface>* interfaces);

// The distinct locations of the supported interfaces, in first-seen order.
std::vector<std::int32_t> SupportedLocations(const std::vector<MakerInterface>& interfaces);

// Why the plug-in's attachment check would watch nothing with these
// interfaces attached ("" when it would pass), in words; the rule itself is
// usb/attachment.h's.
std::string AttachmentProblem(const std::vector<MakerInterface>& interfaces);

// text with the build settings in place of @VENDOR@, @PRODUCT@ (as 0x1234)
// and @MODEL@: the help texts speak of the device this build supports.
std::string FillSettings(const char* text);

// "0x01300000": a locationID as people read it.
std::string LocationText(std::int32_t location);

}  // namespace pushscan::cli
