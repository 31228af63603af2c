// The kernel's bus number and device address of the device at a locationID, straight from libusb.
#include "usb/device_probe.h"
#include "usb/src/libusb_context.h"

namespace pushscan {

// Scans libusb's device list for the first device whose computed locationID matches and reports
// its bus number and address; on failure *out is left untouched.
UsbStatus FindUsbDeviceAddress(std::int32_t locationID, UsbDeviceAddress* out) {
  libusb_context* context = nullptr;
  UsbStatus status = AcquireLibusbContext(&context);
  if (status != kUsbOk) return status;
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(context, &list);
  // kUsbErrNoDevice doubles as the "still searching" state: the loop runs only while it holds, and
  // it is the answer when nothing matches.
  status = count < 0 ? FromLibusbError(static_cast<int>(count)) : kUsbErrNoDevice;
  for (ssize_t i = 0; i < count && status == kUsbErrNoDevice; ++i) {
    std::uint32_t location = 0;
    if (!LibusbDeviceLocation(list[i], &location) ||
        static_cast<std::int32_t>(location) != locationID) {
      continue;
    }
    *out = UsbDeviceAddress{libusb_get_bus_number(list[i]), libusb_get_device_address(list[i])};
    status = kUsbOk;
  }
  if (count >= 0) libusb_free_device_list(list, 1);
  ReleaseLibusbContext();
  return status;
}

}  // namespace pushscan
