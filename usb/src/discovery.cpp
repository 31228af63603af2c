// Discovery: the attachment check, opening the device's interface with its pipes, closing it.
#include "usb/discovery.h"

#include "pushscan_config.h"

namespace pushscan {
namespace {

// Ends the platform's walk on every exit.
class ServiceWalk {
 public:
  ServiceWalk() { status_ = kUsbPlatform.BeginServiceWalk(&walk_); }
  ~ServiceWalk() { kUsbPlatform.EndServiceWalk(walk_); }
  ServiceWalk(const ServiceWalk&) = delete;
  ServiceWalk& operator=(const ServiceWalk&) = delete;
  bool ok() const { return status_ == kUsbOk && walk_ != nullptr; }
  UsbService* Next() { return kUsbPlatform.NextService(walk_); }

 private:
  UsbServiceWalk* walk_ = nullptr;
  UsbStatus status_ = kUsbErrGeneral;
};

bool Has(const UsbRegistryNumbers& n, std::uint32_t bit) { return (n.present & bit) != 0; }

enum class Verdict { kSkip, kAccept, kFail };

// One service of the attachment check. A vendor-specific interface of the
// maker whose product or location is missing cannot be shown to be the one
// supported device, so it fails the check like another model would.
Verdict JudgeForCheck(const UsbRegistryNumbers& n, std::uint32_t productId) {
  if (!Has(n, kHasIdVendor) || n.idVendor != kVendorId) return Verdict::kSkip;
  if (!Has(n, kHasInterfaceProtocol) || n.bInterfaceProtocol != kVendorSpecificProtocol) {
    return Verdict::kSkip;
  }
  if (!Has(n, kHasIdProduct) || n.idProduct != static_cast<std::int32_t>(productId)) {
    return Verdict::kFail;
  }
  if (!Has(n, kHasLocationId)) return Verdict::kFail;
  return Verdict::kAccept;
}

// Whether a service is the wanted interface at the host's location; a
// missing number matches nothing.
bool IsWantedService(const UsbRegistryNumbers& n, const MonitorContext* context) {
  return n.present == kHasAllNumbers && n.bInterfaceProtocol == kVendorSpecificProtocol &&
         n.bInterfaceNumber == kWantedInterfaceNumber && n.idVendor == kVendorId &&
         n.idProduct == static_cast<std::int32_t>(context->productId) &&
         n.bNumEndpoints == kWantedEndpointCount && n.locationID == *context->location;
}

void ClearPipes(MonitorContext* context) {
  context->bulkInPipe = 0;
  context->bulkOutPipe = 0;
  context->interruptInPipe = 0;
}

// Closing and giving up a service.
void GiveUpInterface(MonitorContext* context) {
  ClearPipes(context);
  UsbInterfaceObject object = context->interface;
  (*object)->USBInterfaceClose(object);
  (*object)->Release(object);
  context->interface = nullptr;
}

// Sorts pipes 1 to 3 of the open interface: each kind takes the lowest pipe
// that has it. True when all three kinds were found.
bool SortPipes(MonitorContext* context) {
  UsbInterfaceObject object = context->interface;
  ClearPipes(context);
  std::uint8_t count = 0;
  if ((*object)->GetNumEndpoints(object, &count) != kUsbOk || count != kWantedEndpointCount) {
    return false;
  }
  for (PipeRef pipe = 1; pipe <= kWantedEndpointCount; ++pipe) {
    std::uint8_t direction = 0, number = 0, type = 0, interval = 0;
    std::uint16_t maxPacket = 0;
    if ((*object)->GetPipeProperties(object, pipe, &direction, &number, &type, &maxPacket,
                                     &interval) != kUsbOk) {
      return false;
    }
    const bool in = direction == kUsbDirectionIn;
    const bool out = direction == kUsbDirectionOut;
    if (context->bulkInPipe == 0 && type == kUsbTransferBulk && in) {
      context->bulkInPipe = pipe;
    } else if (context->bulkOutPipe == 0 && type == kUsbTransferBulk && out) {
      context->bulkOutPipe = pipe;
    } else if (context->interruptInPipe == 0 && type == kUsbTransferInterrupt && in) {
      context->interruptInPipe = pipe;
    }
  }
  return context->bulkInPipe != 0 && context->bulkOutPipe != 0 && context->interruptInPipe != 0;
}

// Creates and opens the service's interface into the context, its pipes
// sorted. False with the interface closed, released and emptied.
bool TryService(UsbService* service, MonitorContext* context) {
  UsbInterfaceObject object = nullptr;
  if (kUsbPlatform.CreateInterface(service, &object) != kUsbOk || object == nullptr) return false;
  context->interface = object;
  if ((*object)->USBInterfaceOpen(object) != kUsbOk) {
    (*object)->Release(object);
    context->interface = nullptr;
    return false;
  }
  if (!SortPipes(context)) {
    GiveUpInterface(context);
    return false;
  }
  return true;
}

}  // namespace

std::int32_t VerifySingleDevice(MonitorContext* context) {
  ServiceWalk walk;
  if (!walk.ok()) return -1;
  bool haveLocation = false;
  std::int32_t location = 0;
  while (UsbService* service = walk.Next()) {
    UsbRegistryNumbers numbers{};
    if (kUsbPlatform.ReadRegistryNumbers(service, &numbers) != kUsbOk) return -1;
    const Verdict verdict = JudgeForCheck(numbers, context->productId);
    if (verdict == Verdict::kFail) return -1;
    if (verdict == Verdict::kSkip) continue;
    if (!haveLocation) {
      haveLocation = true;
      location = numbers.locationID;
    } else if (numbers.locationID != location) {
      return -1;
    }
  }
  return 0;
}

std::int32_t OpenDeviceInterface(MonitorContext* context) {
  context->interface = nullptr;
  ClearPipes(context);
  ServiceWalk walk;
  if (!walk.ok()) return -1;
  while (UsbService* service = walk.Next()) {
    UsbRegistryNumbers numbers{};
    if (kUsbPlatform.ReadRegistryNumbers(service, &numbers) != kUsbOk) continue;
    if (!IsWantedService(numbers, context)) continue;
    if (TryService(service, context)) return 0;
  }
  return -1;
}

void CloseDeviceInterface(MonitorContext* context) {
  UsbInterfaceObject object = context->interface;
  if (object == nullptr) return;
  (*object)->USBInterfaceClose(object);
  (*object)->Release(object);
  context->interface = nullptr;
}

}  // namespace pushscan
