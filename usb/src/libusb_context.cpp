// The process's libusb context (libusb's own, counted default context) and the translation of libusb's codes.
#include "usb/src/libusb_context.h"

namespace pushscan {

// Every user in the process takes libusb's default context: the host's USB
// code, its hot-plug watch and the plug-in module's own copy of this file all
// reach the same one, which libusb counts and ends with its last user. So
// while a watch session holds it, listings and restarts never make a fresh
// context (a fresh one can lose a device that comes and goes while it starts).
UsbStatus AcquireLibusbContext(libusb_context** context) {
  *context = nullptr;
  const int rc = libusb_init(nullptr);
  return rc == LIBUSB_SUCCESS ? kUsbOk : FromLibusbError(rc);
}

void ReleaseLibusbContext() { libusb_exit(nullptr); }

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
