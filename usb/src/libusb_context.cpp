// The process's libusb context (libusb's counted default one), a device's locationID, libusb's codes as ours.
#include "usb/src/libusb_context.h"

#include "usb/location_id.h"

namespace pushscan {

// Every user in the process takes libusb's default context: the host's USB
// code and the plug-in module's own copy of this file reach the same one,
// which libusb counts and ends with its last user. The host's hot-plug watch
// holds it for a whole watch session, so listings and restarts after hot-plug
// events never make a fresh context (one that is still starting can lose a
// device that comes and goes meanwhile).
UsbStatus AcquireLibusbContext(libusb_context** context) {
  *context = nullptr;
  const int rc = libusb_init(nullptr);
  return rc == LIBUSB_SUCCESS ? kUsbOk : FromLibusbError(rc);
}

void ReleaseLibusbContext() { libusb_exit(nullptr); }

bool LibusbDeviceLocation(libusb_device* device, std::uint32_t* location) {
  std::uint8_t ports[kMaxLocationDepth + 1];
  const int depth = libusb_get_port_numbers(device, ports, sizeof ports);
  if (depth < 0) return false;
  return MakeLocationId(libusb_get_bus_number(device), ports, depth, location);
}

UsbStatus FromLibusbError(int error) {
  switch (error) {
    case LIBUSB_SUCCESS: return kUsbOk;
    case LIBUSB_ERROR_NO_DEVICE: return kUsbErrNoDevice;
    case LIBUSB_ERROR_NOT_FOUND: return kUsbErrNoDevice;
    case LIBUSB_ERROR_ACCESS: return kUsbErrAccess;
    case LIBUSB_ERROR_BUSY: return kUsbErrBusy;
    case LIBUSB_ERROR_INVALID_PARAM: return kUsbErrBadArgument;
    case LIBUSB_ERROR_NO_MEM: return kUsbErrNoMemory;
    case LIBUSB_ERROR_PIPE: return kUsbErrStall;
    case LIBUSB_ERROR_OVERFLOW: return kUsbErrOverrun;
    case LIBUSB_ERROR_TIMEOUT: return kUsbErrTimeout;
    case LIBUSB_ERROR_INTERRUPTED: return kUsbErrAborted;
    default: return kUsbErrGeneral;
  }
}

UsbStatus FromTransferStatus(libusb_transfer_status status) {
  switch (status) {
    case LIBUSB_TRANSFER_COMPLETED: return kUsbOk;
    case LIBUSB_TRANSFER_CANCELLED: return kUsbErrAborted;
    case LIBUSB_TRANSFER_NO_DEVICE: return kUsbErrNoDevice;
    case LIBUSB_TRANSFER_STALL: return kUsbErrStall;
    case LIBUSB_TRANSFER_OVERFLOW: return kUsbErrOverrun;
    case LIBUSB_TRANSFER_TIMED_OUT: return kUsbErrTimeout;
    default: return kUsbErrGeneral;
  }
}

}  // namespace pushscan
