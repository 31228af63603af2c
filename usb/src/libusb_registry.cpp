// The libusb backend's registry: one service per interface of each device's active configuration.
#include <memory>
#include <new>

#include "usb/src/libusb_context.h"

namespace pushscan {

// Takes a snapshot of the attached devices as a flat list of interface services and serves it
// through the kUsbPlatform table. BeginWalk fills the list, NextService hands out its entries in
// order, and ReadNumbers and CreateInterface work on one entry. EndWalk gives back the device
// references and the context reference that the walk holds, so a service pointer must not be used
// after it.
struct UsbService {
  libusb_device* device;  // referenced while the walk lives
  std::uint8_t interfaceNumber;
  UsbRegistryNumbers numbers;
  std::vector<EndpointInfo> endpoints;
};

struct UsbServiceWalk {
  std::vector<UsbService> services;
  std::size_t next = 0;
};

namespace {

// Keeps the descriptor's order, which fixes the pipe numbers: pipe 1 is the first endpoint here,
// pipe 3 the third.
std::vector<EndpointInfo> Endpoints(const libusb_interface_descriptor& setting) {
  std::vector<EndpointInfo> endpoints;
  for (int i = 0; i < setting.bNumEndpoints; ++i) {
    const libusb_endpoint_descriptor& e = setting.endpoint[i];
    endpoints.push_back(
        EndpointInfo{e.bEndpointAddress, e.bmAttributes, e.wMaxPacketSize, e.bInterval});
  }
  return endpoints;
}

// Adds one service per interface (its first alternate setting) of device.
void AddDeviceServices(libusb_device* device, UsbServiceWalk* walk) {
  libusb_device_descriptor descriptor{};
  std::uint32_t location = 0;
  // A device whose descriptors or location cannot be had adds no services, and the walk goes on
  // with the others.
  if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS) return;
  if (!LibusbDeviceLocation(device, &location)) return;
  libusb_config_descriptor* config = nullptr;
  if (libusb_get_active_config_descriptor(device, &config) != LIBUSB_SUCCESS) return;
  for (int i = 0; i < config->bNumInterfaces; ++i) {
    if (config->interface[i].num_altsetting < 1) continue;
    const libusb_interface_descriptor& setting = config->interface[i].altsetting[0];
    UsbRegistryNumbers numbers{descriptor.idVendor,
                               descriptor.idProduct,
                               setting.bInterfaceProtocol,
                               setting.bInterfaceNumber,
                               setting.bNumEndpoints,
                               static_cast<std::int32_t>(location),
                               kHasAllNumbers};
    // Each service takes its own device reference, so a device with two interfaces is referenced
    // twice and EndWalk drops both.
    walk->services.push_back(UsbService{libusb_ref_device(device), setting.bInterfaceNumber,
                                        numbers, Endpoints(setting)});
  }
  libusb_free_config_descriptor(config);
}

void EndWalk(UsbServiceWalk* walk) {
  // Null after a failed BeginWalk, since ServiceWalk's destructor calls this either way.
  if (walk == nullptr) return;
  for (UsbService& service : walk->services) libusb_unref_device(service.device);
  delete walk;
  ReleaseLibusbContext();
}

UsbStatus BeginWalk(UsbServiceWalk** walk) {
  *walk = nullptr;
  libusb_context* context = nullptr;
  const UsbStatus status = AcquireLibusbContext(&context);
  if (status != kUsbOk) return status;
  auto* made = new (std::nothrow) UsbServiceWalk;
  libusb_device** list = nullptr;
  // A failed allocation is turned into a libusb error count, so both failures share the branch
  // below.
  const ssize_t count =
      made == nullptr ? ssize_t{LIBUSB_ERROR_NO_MEM} : libusb_get_device_list(context, &list);
  if (count < 0) {
    delete made;
    ReleaseLibusbContext();
    return FromLibusbError(static_cast<int>(count));
  }
  bool complete = true;
  try {
    for (ssize_t i = 0; i < count; ++i) AddDeviceServices(list[i], made);
  } catch (const std::bad_alloc&) {
    complete = false;
  }
  // Drops the list's own references; the devices of collected services stay alive through theirs.
  libusb_free_device_list(list, 1);
  if (!complete) {
    EndWalk(made);
    return kUsbErrNoMemory;
  }
  *walk = made;  // keeps its context reference until EndWalk
  return kUsbOk;
}

UsbService* NextService(UsbServiceWalk* walk) {
  if (walk->next >= walk->services.size()) return nullptr;
  // The vector no longer grows once BeginWalk returns, so earlier pointers stay valid while the
  // walk advances.
  return &walk->services[walk->next++];
}

UsbStatus ReadNumbers(UsbService* service, UsbRegistryNumbers* numbers) {
  *numbers = service->numbers;
  return kUsbOk;
}

UsbStatus CreateInterface(UsbService* service, UsbInterfaceObject* object) {
  // The object takes its own device and context references and copies the endpoints, so it may
  // outlive the walk.
  return MakeLibusbInterface(service->device, service->interfaceNumber, service->endpoints, object);
}

}  // namespace

// Entries are matched by position, so their order must follow UsbPlatform's members.
const UsbPlatform kUsbPlatform = {BeginWalk, NextService, EndWalk, ReadNumbers, CreateInterface};

}  // namespace pushscan
