// The maker's USB interfaces as the platform's service walk shows them, and what they mean for the plug-in.
#include "host/device/interfaces.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "pushscan_config.h"
#include "usb/attachment.h"

namespace pushscan::cli {
namespace {

bool Has(const UsbRegistryNumbers& n, std::uint32_t bits) { return (n.present & bits) == bits; }

// The mask keeps the low 16 bits, so a negative value does not print as eight digits: -1 gives
// "0xffff". Six characters and the NUL fit the buffer.
std::string Hex16(std::int32_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(value) & 0xFFFF);
  return text;
}

}  // namespace

UsbStatus CollectMakerInterfaces(std::vector<MakerInterface>* interfaces) {
  interfaces->clear();
  UsbServiceWalk* walk = nullptr;
  UsbStatus status = kUsbPlatform.BeginServiceWalk(&walk);
  // The list was cleared first, so a failure here leaves it empty rather than holding an earlier
  // walk's entries.
  if (status != kUsbOk) return status;
  while (UsbService* service = kUsbPlatform.NextService(walk)) {
    UsbRegistryNumbers numbers{};
    // A service whose numbers cannot be read is passed over and does not fail the walk; the result
    // is still kUsbOk.
    if (kUsbPlatform.ReadRegistryNumbers(service, &numbers) != kUsbOk) continue;
    // The presence bit is tested before the value, since a number that was not reported says
    // nothing about the vendor.
    if (!Has(numbers, kHasIdVendor) || numbers.idVendor != kVendorId) continue;
    interfaces->push_back({numbers, IsWantedInterface(numbers, kProductId)});
  }
  kUsbPlatform.EndServiceWalk(walk);
  return kUsbOk;
}

std::vector<std::int32_t> SupportedLocations(const std::vector<MakerInterface>& interfaces) {
  std::vector<std::int32_t> locations;
  for (const MakerInterface& i : interfaces) {
    // Several supported interfaces can share one location, so each location is added only once;
    // the linear search keeps first-seen order.
    if (i.supported &&
        std::find(locations.begin(), locations.end(), i.numbers.locationID) == locations.end()) {
      locations.push_back(i.numbers.locationID);
    }
  }
  return locations;
}

std::string AttachmentProblem(const std::vector<MakerInterface>& interfaces) {
  std::vector<UsbRegistryNumbers> numbers;
  // Unsupported interfaces are passed on as well: the verdict needs them to tell another model or
  // an unidentified device from no device.
  for (const MakerInterface& i : interfaces) numbers.push_back(i.numbers);
  const AttachmentVerdict verdict = JudgeAttachment(numbers.data(), numbers.size(), kProductId);
  switch (verdict.reason) {
    case AttachmentReason::kNoDevice:
    case AttachmentReason::kOneDevice: return "";
    case AttachmentReason::kOtherModel:
      return "another model of the maker (product " + Hex16(verdict.otherProduct) + ") is attached";
    case AttachmentReason::kUnidentified:
      return "a device of the maker without a product id or location is attached";
    case AttachmentReason::kSeveralDevices:
      return "more than one " + std::string(kModelName) + " is attached";
  }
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
    // The search resumes after the inserted value, so a value that held its own mark could not
    // loop forever. In "id @VENDOR@" the mark at 3 becomes a six-character value such as 0x1234,
    // and the next search starts at 9.
    for (std::size_t at = result.find(mark); at != std::string::npos;
         at = result.find(mark, at + valueLength)) {
      result.replace(at, markLength, value);
    }
  }
  return result;
}

std::string LocationText(std::int32_t location) {
  char text[16];
  // The cast shows a location with its top bit set as its bit pattern, 0x80000000 for the lowest
  // int32, with no minus sign.
  std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(location));
  return text;
}

}  // namespace pushscan::cli
