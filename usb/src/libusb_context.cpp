// The shared libusb context (counted) and the translation of libusb's codes.
#include "usb/src/libusb_context.h"

#include <mutex>

namespace pushscan {
namespace {

std::mutex contextMutex;
libusb_context* sharedContext = nullptr;
int contextUsers = 0;

}  // namespace

UsbStatus AcquireLibusbContext(libusb_context** context) {
  std::lock_guard<std::mutex> lock(contextMutex);
  *context = nullptr;
  if (contextUsers == 0) {
    const int rc = libusb_init(&sharedContext);
    if (rc != LIBUSB_SUCCESS) {
      sharedContext = nullptr;
      return FromLibusbError(rc);
    }
  }
  ++contextUsers;
  *context = sharedContext;
  return kUsbOk;
}

void ReleaseLibusbContext() {
  std::lock_guard<std::mutex> lock(contextMutex);
  if (contextUsers == 0) return;
  if (--contextUsers == 0) {
    libusb_exit(sharedContext);
    sharedContext = nullptr;
  }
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
