// A trial claim of the vendor-specific interface at a locationID, over the platform table.
#include "usb/device_probe.h"

#include "pushscan_config.h"
#include "usb/attachment.h"
#include "usb/src/service_walk.h"

namespace pushscan {
namespace {

// False also when the numbers cannot be read, so the probe passes over that service and goes on.
// The present bit is tested because a missing location reads as 0 and would otherwise match a
// locationID of 0.
bool ReadNumbersAt(UsbService* service, std::int32_t locationID, UsbRegistryNumbers* numbers) {
  *numbers = UsbRegistryNumbers{};
  return kUsbPlatform.ReadRegistryNumbers(service, numbers) == kUsbOk &&
         (numbers->present & kHasLocationId) != 0 && numbers->locationID == locationID;
}

DeviceAccess FromOpenStatus(UsbStatus status) {
  switch (status) {
    case kUsbOk: return DeviceAccess::kOk;
    case kUsbErrAccess: return DeviceAccess::kNoPermission;
    case kUsbErrBusy: return DeviceAccess::kBusy;
    // The device can go between the walk and the open; that gives the same answer as finding no
    // interface.
    case kUsbErrNoDevice: return DeviceAccess::kNotAttached;
    default: return DeviceAccess::kFailed;
  }
}

DeviceAccess TryClaim(UsbService* service) {
  UsbInterfaceObject object = nullptr;
  const UsbStatus created = kUsbPlatform.CreateInterface(service, &object);
  if (created != kUsbOk || object == nullptr) {
    return created == kUsbErrNoDevice ? DeviceAccess::kNotAttached : DeviceAccess::kFailed;
  }
  // The verdict is taken from the open alone; the results of closing and releasing do not change
  // it.
  const DeviceAccess access = FromOpenStatus((*object)->USBInterfaceOpen(object));
  (*object)->USBInterfaceClose(object);
  (*object)->Release(object);
  return access;
}

}  // namespace

DeviceAccess ProbeDeviceAccess(std::int32_t locationID) {
  ServiceWalk walk;
  if (!walk.ok()) return DeviceAccess::kFailed;
  while (UsbService* service = walk.Next()) {
    UsbRegistryNumbers numbers{};
    if (!ReadNumbersAt(service, locationID, &numbers)) continue;
    // The first match decides, even when its claim fails, whereas OpenDeviceInterface would try
    // the next service. The claim is made here because service is valid only until the next step
    // of the walk.
    if (IsWantedInterface(numbers, kProductId)) return TryClaim(service);
  }
  return DeviceAccess::kNotAttached;
}

}  // namespace pushscan
