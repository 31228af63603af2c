// The libusb backend's interface object: claim, pipe properties, blocking transfers, close.
//
// A transfer is submitted asynchronously and waited for with the calling
// thread's own event handling. A close from another thread wakes that handling,
// and the waiting thread cancels its own transfer: the waiting call then fails
// at once, and every later one fails too.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>

#include "usb/src/libusb_context.h"

namespace pushscan {
namespace {

struct LibusbInterface {
  LibusbInterface(const IOUSBInterfaceInterface* t, libusb_context* c, libusb_device* d,
                  std::uint8_t n)
      : table(t), context(c), device(d), number(n) {}

  const IOUSBInterfaceInterface* table;  // first: the object is a pointer to this
  libusb_context* context;
  libusb_device* device;
  libusb_device_handle* handle = nullptr;
  std::uint8_t number;
  std::vector<EndpointInfo> endpoints;
  std::mutex mutex;  // guards claimed, and pairs the check of closed with a submission
  bool claimed = false;
  std::atomic<bool> closed{false};
};

LibusbInterface* Self(UsbInterfaceObject object) {
  return reinterpret_cast<LibusbInterface*>(object);
}

UsbStatus Open(UsbInterfaceObject object) {
  LibusbInterface* self = Self(object);
  std::lock_guard<std::mutex> lock(self->mutex);
  if (self->claimed || self->closed) return kUsbErrBusy;
  int rc = libusb_open(self->device, &self->handle);
  if (rc == LIBUSB_SUCCESS) rc = libusb_claim_interface(self->handle, self->number);
  if (rc != LIBUSB_SUCCESS) {
    if (self->handle != nullptr) libusb_close(self->handle);
    self->handle = nullptr;
    return FromLibusbError(rc);
  }
  self->claimed = true;
  return kUsbOk;
}

UsbStatus NumEndpoints(UsbInterfaceObject object, std::uint8_t* count) {
  LibusbInterface* self = Self(object);
  std::lock_guard<std::mutex> lock(self->mutex);
  if (!self->claimed || self->closed) return kUsbErrNotOpen;
  *count = static_cast<std::uint8_t>(self->endpoints.size());
  return kUsbOk;
}

UsbStatus PipeProperties(UsbInterfaceObject object, PipeRef pipe, std::uint8_t* direction,
                         std::uint8_t* number, std::uint8_t* transferType,
                         std::uint16_t* maxPacketSize, std::uint8_t* interval) {
  LibusbInterface* self = Self(object);
  std::lock_guard<std::mutex> lock(self->mutex);
  if (!self->claimed || self->closed) return kUsbErrNotOpen;
  if (pipe == 0 || pipe > self->endpoints.size()) return kUsbErrBadArgument;
  const EndpointInfo& e = self->endpoints[pipe - 1u];
  if (direction != nullptr)
    *direction = (e.address & 0x80) != 0 ? kUsbDirectionIn : kUsbDirectionOut;
  if (number != nullptr) *number = e.address & 0x0F;
  if (transferType != nullptr) *transferType = e.attributes & 0x03;
  if (maxPacketSize != nullptr) *maxPacketSize = e.maxPacketSize;
  if (interval != nullptr) *interval = e.interval;
  return kUsbOk;
}

void LIBUSB_CALL TransferDone(libusb_transfer* transfer) {
  *static_cast<int*>(transfer->user_data) = 1;
}

// Submits a transfer on pipe in the wanted direction, unless the interface is
// closed: the check and the submission share the lock that close takes.
UsbStatus Submit(LibusbInterface* self, PipeRef pipe, bool in, unsigned char* buffer, int length,
                 unsigned int timeout, int* completed, libusb_transfer** made) {
  std::lock_guard<std::mutex> lock(self->mutex);
  if (self->closed) return kUsbErrAborted;
  if (!self->claimed) return kUsbErrNotOpen;
  if (pipe == 0 || pipe > self->endpoints.size()) return kUsbErrBadArgument;
  const EndpointInfo& e = self->endpoints[pipe - 1u];
  const std::uint8_t type = e.attributes & 0x03;
  if (((e.address & 0x80) != 0) != in) return kUsbErrBadArgument;
  if (type != kUsbTransferBulk && type != kUsbTransferInterrupt) return kUsbErrBadArgument;
  libusb_transfer* transfer = libusb_alloc_transfer(0);
  if (transfer == nullptr) return kUsbErrNoMemory;
  if (type == kUsbTransferBulk) {
    libusb_fill_bulk_transfer(transfer, self->handle, e.address, buffer, length, TransferDone,
                              completed, timeout);
  } else {
    libusb_fill_interrupt_transfer(transfer, self->handle, e.address, buffer, length, TransferDone,
                                   completed, timeout);
  }
  const int rc = libusb_submit_transfer(transfer);
  if (rc != LIBUSB_SUCCESS) {
    libusb_free_transfer(transfer);
    return FromLibusbError(rc);
  }
  *made = transfer;
  return kUsbOk;
}

// Runs one transfer to its end on this thread; *actual gets the bytes moved.
// timeout in milliseconds, 0 for none: libusb ends the transfer from its own
// timer, so the wait still blocks rather than polls.
UsbStatus Transfer(LibusbInterface* self, PipeRef pipe, bool in, unsigned char* buffer, int length,
                   unsigned int timeout, int* actual) {
  *actual = 0;
  int completed = 0;
  libusb_transfer* transfer = nullptr;
  const UsbStatus submitted =
      Submit(self, pipe, in, buffer, length, timeout, &completed, &transfer);
  if (submitted != kUsbOk) return submitted;
  bool cancelled = false;
  while (completed == 0) {
    // Closed: cancel here rather than in the closing thread, whose cancel could
    // wait behind this thread's event handling for as long as it runs (the
    // emulated device's ioctls all pass one lock, held while a reap waits).
    if (!cancelled && self->closed.load()) {
      libusb_cancel_transfer(transfer);
      cancelled = true;
    }
    const int rc = libusb_handle_events_completed(self->context, &completed);
    // Event handling itself failing: end the transfer rather than wait on.
    if (rc < 0 && rc != LIBUSB_ERROR_INTERRUPTED) libusb_cancel_transfer(transfer);
  }
  UsbStatus status = FromTransferStatus(transfer->status);
  *actual = transfer->actual_length;
  if (status == kUsbOk && !in && transfer->actual_length != length) status = kUsbErrGeneral;
  libusb_free_transfer(transfer);
  return status;
}

// One read; timeout in milliseconds, 0 for none.
UsbStatus Read(UsbInterfaceObject object, PipeRef pipe, void* buffer, std::uint32_t* size,
               unsigned int timeout) {
  const int capacity = static_cast<int>(std::min<std::uint32_t>(*size, 0x7FFFFFFF));
  int actual = 0;
  const UsbStatus status = Transfer(Self(object), pipe, true, static_cast<unsigned char*>(buffer),
                                    capacity, timeout, &actual);
  *size = status == kUsbOk ? static_cast<std::uint32_t>(actual) : 0;
  return status;
}

UsbStatus ReadPipe(UsbInterfaceObject object, PipeRef pipe, void* buffer, std::uint32_t* size) {
  return Read(object, pipe, buffer, size, 0);
}

UsbStatus ReadPipeTO(UsbInterfaceObject object, PipeRef pipe, void* buffer, std::uint32_t* size,
                     std::uint32_t timeout) {
  return Read(object, pipe, buffer, size,
              std::max<std::uint32_t>(timeout, 1));  // 0: none to libusb
}

UsbStatus WritePipe(UsbInterfaceObject object, PipeRef pipe, const void* buffer,
                    std::uint32_t size) {
  if (size > 0x7FFFFFFF) return kUsbErrBadArgument;
  int actual = 0;
  // libusb takes a non-const buffer for both directions; an out transfer only reads it.
  auto* bytes = static_cast<unsigned char*>(const_cast<void*>(buffer));
  return Transfer(Self(object), pipe, false, bytes, static_cast<int>(size), 0, &actual);
}

UsbStatus Close(UsbInterfaceObject object) {
  LibusbInterface* self = Self(object);
  {
    std::lock_guard<std::mutex> lock(self->mutex);
    self->closed = true;
  }
  // Wakes a transfer's waiting thread, which then cancels its transfer (Transfer).
  libusb_interrupt_event_handler(self->context);
  return kUsbOk;
}

std::uint32_t Release(UsbInterfaceObject object) {
  LibusbInterface* self = Self(object);
  Close(object);
  // Released only once no transfer runs; the handle is never closed under one.
  if (self->claimed) libusb_release_interface(self->handle, self->number);
  if (self->handle != nullptr) libusb_close(self->handle);
  libusb_unref_device(self->device);
  delete self;
  ReleaseLibusbContext();
  return 0;
}

constexpr IOUSBInterfaceInterface kLibusbInterfaceTable = {
    Open, NumEndpoints, PipeProperties, ReadPipe, WritePipe, Close, Release, ReadPipeTO,
};

}  // namespace

UsbStatus MakeLibusbInterface(libusb_device* device, std::uint8_t number,
                              const std::vector<EndpointInfo>& endpoints,
                              UsbInterfaceObject* object) {
  *object = nullptr;
  libusb_context* context = nullptr;
  const UsbStatus status = AcquireLibusbContext(&context);
  if (status != kUsbOk) return status;
  auto* made = new (std::nothrow) LibusbInterface(&kLibusbInterfaceTable, context, device, number);
  if (made == nullptr) {
    ReleaseLibusbContext();
    return kUsbErrNoMemory;
  }
  try {
    made->endpoints = endpoints;
  } catch (const std::bad_alloc&) {
    delete made;
    ReleaseLibusbContext();
    return kUsbErrNoMemory;
  }
  libusb_ref_device(device);
  *object = reinterpret_cast<UsbInterfaceObject>(made);
  return kUsbOk;
}

}  // namespace pushscan
