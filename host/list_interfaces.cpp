// The maker's USB interfaces as the platform's service walk shows them, and what they mean for the plug-in.
#include "host/list_interfaces.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "pushscan_config.h"

namespace pushscan::cli {
namespace {

// Walks the platform's USB services once, keeps the maker's interfaces and marks those that match
// the supported model in full. SupportedLocations and AttachmentProblem then work on that list
// without asking USB again: the first goes by the strict mark, the second by looser tests, so that
// it can say what is wrong. The remaining functions only turn constants and locations into text.
constexpr std::int32_t kVendorSpecificProtocol = 255;

bool Has(const UsbRegistryNumbers& n, std::uint32_t bits) { return (n.present & bits) == bits; }

bool IsSupported(const UsbRegistryNumbers& n) {
  return Has(n, kHasAllNumbers) && n.idProduct == kProductId && n.bInterfaceProtocol == kVendorSpecificProtocol &&
         n.bInterfaceNumber == 0 && n.bNumEndpoints == 3;
}

}  // namespace

UsbStatus CollectMakerInterfaces(std::vector<MakerInterface>* interfaces) {
  interfaces->clear();
  UsbServiceWalk* walk = nullptr;
  UsbStatus status = kUsbPlatform.BeginServiceWalk(&walk);
  if (status != kUsbOk) return status;
  while (UsbService* service = kUsbPlatform.NextService(walk)) {
    UsbRegistryNumbers numbers{};
    // An entry whose numbers cannot be read is passed over and leaves the status kUsbOk.
    if (kUsbPlatform.ReadRegistryNumbers(service, &numbers) != kUsbOk) continue;
    if (!Has(numbers, kHasIdVendor) || numbers.idVendor != kVendorId) continue;
    interfaces->push_back({numbers, IsSupported(numbers)});
  }
  // Reached after every walk that began, as the loop only skips entries; a return added inside it
  // would miss this call.
  kUsbPlatform.EndServiceWalk(walk);
  return kUsbOk;
}

std::vector<std::int32_t> SupportedLocations(const std::vector<MakerInterface>& interfaces) {
  std::vector<std::int32_t> locations;
  for (const MakerInterface& i : interfaces) {
    if (i.supported && std::find(locations.begin(), locations.end(), i.numbers.locationID) == locations.end()) {
      locations.push_back(i.numbers.locationID);
    }
  }
  return locations;
}

std::string AttachmentProblem(const std::vector<MakerInterface>& interfaces) {
  std::vector<std::int32_t> locations;
  for (const MakerInterface& i : interfaces) {
    const UsbRegistryNumbers& n = i.numbers;
    if (!Has(n, kHasInterfaceProtocol) || n.bInterfaceProtocol != kVendorSpecificProtocol) continue;
    if (!Has(n, kHasIdProduct) || n.idProduct != kProductId) {
      char text[96];
      std::snprintf(text, sizeof text, "another model of the maker (product 0x%04x) is attached",
                    static_cast<unsigned>(n.idProduct));
      return text;
    }
    // Interface number and endpoint count are not tested here, so a device can count that
    // SupportedLocations leaves out. Several interfaces at one location count once.
    if (Has(n, kHasLocationId) && std::find(locations.begin(), locations.end(), n.locationID) == locations.end()) {
      locations.push_back(n.locationID);
    }
  }
  if (locations.size() > 1) return "more than one " + std::string(kModelName) + " is attached";
  return "";
}

std::string FillSettings(const char* text) {
  char vendor[8], product[8];
  std::snprintf(vendor, sizeof vendor, "0x%04x", kVendorId);
  std::snprintf(product, sizeof product, "0x%04x", kProductId);
  const std::pair<const char*, const char*> fills[] = {
      {"@VENDOR@", vendor}, {"@PRODUCT@", product}, {"@MODEL@", kModelName}};
  std::string result = text;
  for (const auto& [mark, value] : fills) {
    const std::size_t markLength = std::strlen(mark), valueLength = std::strlen(value);
    // The search goes on behind the inserted value, so that value is not scanned again: six
    // characters put in at 10 resume it at 16.
    for (std::size_t at = result.find(mark); at != std::string::npos; at = result.find(mark, at + valueLength)) {
      result.replace(at, markLength, value);
    }
  }
  return result;
}

std::string LocationText(std::int32_t location) {
  char text[16];
  // The cast prints a negative location by its bits: -1 gives 0xffffffff.
  std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(location));
  return text;
}

}  // namespace pushscan::cli
