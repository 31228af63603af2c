// The attachment rule: the wanted interface, and the verdict over a list of interfaces.
#include "usb/attachment.h"

#include "pushscan_config.h"

namespace pushscan {
namespace {

bool Has(const UsbRegistryNumbers& n, std::uint32_t bits) { return (n.present & bits) == bits; }

bool IsMakersVendorSpecific(const UsbRegistryNumbers& n) {
  return Has(n, kHasIdVendor) && n.idVendor == kVendorId && Has(n, kHasInterfaceProtocol) &&
         n.bInterfaceProtocol == kVendorSpecificProtocol;
}

bool Fail(AttachmentVerdict* verdict, AttachmentReason reason) {
  verdict->watchable = false;
  verdict->reason = reason;
  return false;
}

}  // namespace

bool IsWantedInterface(const UsbRegistryNumbers& n, std::uint32_t productId) {
  return Has(n, kHasAllNumbers) && n.idVendor == kVendorId &&
         n.idProduct == static_cast<std::int32_t>(productId) &&
         n.bInterfaceProtocol == kVendorSpecificProtocol &&
         n.bInterfaceNumber == kWantedInterfaceNumber && n.bNumEndpoints == kWantedEndpointCount;
}

AttachmentVerdict BeginAttachmentVerdict() {
  return AttachmentVerdict{true, AttachmentReason::kNoDevice, 0, 0, 0};
}

// A vendor-specific interface of the maker whose product or location is
// missing cannot be shown to be the one supported device, so it counts
// against the check like another model would.
bool AddToAttachmentVerdict(const UsbRegistryNumbers& n, std::uint32_t productId,
                            AttachmentVerdict* verdict) {
  if (!verdict->watchable) return false;
  if (!IsMakersVendorSpecific(n)) return true;
  if (!Has(n, kHasIdProduct) || !Has(n, kHasLocationId)) {
    return Fail(verdict, AttachmentReason::kUnidentified);
  }
  if (n.idProduct != static_cast<std::int32_t>(productId)) {
    verdict->otherProduct = n.idProduct;
    return Fail(verdict, AttachmentReason::kOtherModel);
  }
  if (verdict->reason == AttachmentReason::kNoDevice) {
    verdict->reason = AttachmentReason::kOneDevice;
    verdict->location = n.locationID;
  } else if (n.locationID != verdict->location) {
    verdict->otherLocation = n.locationID;
    return Fail(verdict, AttachmentReason::kSeveralDevices);
  }
  return true;
}

AttachmentVerdict JudgeAttachment(const UsbRegistryNumbers* interfaces, std::size_t count,
                                  std::uint32_t productId) {
  AttachmentVerdict verdict = BeginAttachmentVerdict();
  for (std::size_t i = 0; i < count; ++i) {
    if (!AddToAttachmentVerdict(interfaces[i], productId, &verdict)) break;
  }
  return verdict;
}

}  // namespace pushscan
