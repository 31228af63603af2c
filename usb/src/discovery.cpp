// Discovery: the attachment check, opening the device's interface with its pipes, closing it.
#include "usb/discovery.h"

#include "usb/src/service_walk.h"

namespace pushscan {
namespace {

void ClearPipes(DeviceLink* link) {
  link->bulkInPipe = 0;
  link->bulkOutPipe = 0;
  link->interruptInPipe = 0;
}

// Closing and giving up a service.
void GiveUpInterface(DeviceLink* link) {
  ClearPipes(link);
  UsbInterfaceObject object = link->interface;
  (*object)->USBInterfaceClose(object);
  (*object)->Release(object);
  link->interface = nullptr;
}

// Sorts pipes 1 to 3 of the open interface: each kind takes the lowest pipe
// that has it. True when all three kinds were found.
bool SortPipes(DeviceLink* link) {
  UsbInterfaceObject object = link->interface;
  ClearPipes(link);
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
    if (link->bulkInPipe == 0 && type == kUsbTransferBulk && in) {
      link->bulkInPipe = pipe;
    } else if (link->bulkOutPipe == 0 && type == kUsbTransferBulk && out) {
      link->bulkOutPipe = pipe;
    } else if (link->interruptInPipe == 0 && type == kUsbTransferInterrupt && in) {
      link->interruptInPipe = pipe;
    }
  }
  return link->bulkInPipe != 0 && link->bulkOutPipe != 0 && link->interruptInPipe != 0;
}

// Creates and opens the service's interface into the link, its pipes
// sorted. False with the interface closed, released and emptied.
bool TryService(UsbService* service, DeviceLink* link) {
  UsbInterfaceObject object = nullptr;
  if (kUsbPlatform.CreateInterface(service, &object) != kUsbOk || object == nullptr) return false;
  link->interface = object;
  if ((*object)->USBInterfaceOpen(object) != kUsbOk) {
    (*object)->Release(object);
    link->interface = nullptr;
    return false;
  }
  if (!SortPipes(link)) {
    GiveUpInterface(link);
    return false;
  }
  return true;
}

}  // namespace

std::int32_t VerifySingleDevice(std::uint32_t productId) {
  ServiceWalk walk;
  if (!walk.ok()) return -1;
  AttachmentVerdict verdict = BeginAttachmentVerdict();
  while (UsbService* service = walk.Next()) {
    UsbRegistryNumbers numbers{};
    if (kUsbPlatform.ReadRegistryNumbers(service, &numbers) != kUsbOk) return -1;
    if (!AddToAttachmentVerdict(numbers, productId, &verdict)) return -1;
  }
  return 0;
}

std::int32_t OpenDeviceInterface(std::int32_t location, std::uint32_t productId, DeviceLink* link) {
  link->interface = nullptr;
  ClearPipes(link);
  ServiceWalk walk;
  if (!walk.ok()) return -1;
  while (UsbService* service = walk.Next()) {
    UsbRegistryNumbers numbers{};
    if (kUsbPlatform.ReadRegistryNumbers(service, &numbers) != kUsbOk) continue;
    // A missing number matches nothing.
    if (!IsWantedInterface(numbers, productId) || numbers.locationID != location) continue;
    if (TryService(service, link)) return 0;
  }
  return -1;
}

void CloseDeviceInterface(DeviceLink* link) {
  UsbInterfaceObject object = link->interface;
  if (object == nullptr) return;
  (*object)->USBInterfaceClose(object);
  (*object)->Release(object);
  link->interface = nullptr;
}

}  // namespace pushscan
