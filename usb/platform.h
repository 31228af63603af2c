// The USB platform layer: the service walk, registry numbers and the interface's table of operations.
//
// Discovery and the exchanges reach the device only through these two tables.
// A backend defines kUsbPlatform once and makes the interface objects; every
// binary links exactly one backend (the product the libusb one, the unit tests
// a fake). Nothing here names a backend's own types.
//
// Results: a UsbStatus is 0 for success; every failure is one of the kUsbErr
// codes below, whose low 16 bits are never zero (a command exchange reports a
// failed write in those 16 bits alone).
#pragma once

#include <cstdint>

namespace pushscan {

using UsbStatus = std::int32_t;
// The 8-bit index of a pipe of an open interface, from 1; 0 means none.
using PipeRef = std::uint8_t;

inline constexpr UsbStatus kUsbOk = 0;
inline constexpr UsbStatus kUsbErrGeneral = static_cast<UsbStatus>(0xE0004001u);
inline constexpr UsbStatus kUsbErrNoDevice = static_cast<UsbStatus>(0xE0004002u);  // unplugged
inline constexpr UsbStatus kUsbErrAborted = static_cast<UsbStatus>(0xE0004003u);   // closed
inline constexpr UsbStatus kUsbErrNotOpen = static_cast<UsbStatus>(0xE0004004u);
inline constexpr UsbStatus kUsbErrBadArgument = static_cast<UsbStatus>(0xE0004005u);
inline constexpr UsbStatus kUsbErrNoMemory = static_cast<UsbStatus>(0xE0004006u);
inline constexpr UsbStatus kUsbErrStall = static_cast<UsbStatus>(0xE0004007u);
inline constexpr UsbStatus kUsbErrOverrun = static_cast<UsbStatus>(0xE0004008u);
inline constexpr UsbStatus kUsbErrAccess = static_cast<UsbStatus>(0xE0004009u);
inline constexpr UsbStatus kUsbErrBusy = static_cast<UsbStatus>(0xE000400Au);
inline constexpr UsbStatus kUsbErrTimeout = static_cast<UsbStatus>(0xE000400Bu);

// Pipe properties.
inline constexpr std::uint8_t kUsbDirectionOut = 0;
inline constexpr std::uint8_t kUsbDirectionIn = 1;
inline constexpr std::uint8_t kUsbTransferControl = 0;
inline constexpr std::uint8_t kUsbTransferIsochronous = 1;
inline constexpr std::uint8_t kUsbTransferBulk = 2;
inline constexpr std::uint8_t kUsbTransferInterrupt = 3;

// The six registry numbers of a service, each a signed 32-bit value. A number
// the service does not have is 0 with its bit clear in `present`.
struct UsbRegistryNumbers {
  std::int32_t idVendor;
  std::int32_t idProduct;
  std::int32_t bInterfaceProtocol;
  std::int32_t bInterfaceNumber;
  std::int32_t bNumEndpoints;
  std::int32_t locationID;
  std::uint32_t present;  // kHas* bits
};
inline constexpr std::uint32_t kHasIdVendor = 1u << 0;
inline constexpr std::uint32_t kHasIdProduct = 1u << 1;
inline constexpr std::uint32_t kHasInterfaceProtocol = 1u << 2;
inline constexpr std::uint32_t kHasInterfaceNumber = 1u << 3;
inline constexpr std::uint32_t kHasNumEndpoints = 1u << 4;
inline constexpr std::uint32_t kHasLocationId = 1u << 5;
inline constexpr std::uint32_t kHasAllNumbers = 0x3Fu;

// The interface object: a pointer to its table pointer, so a call reads
// (*object)->ReadPipe(object, ...). Every member takes the object first.
//
// Threads: one thread (the monitor's worker, or the host's thread inside
// Start before a worker exists) makes every call on an object, except
// USBInterfaceClose, which the host's thread may make while that thread waits
// in ReadPipe or WritePipe.
struct IOUSBInterfaceInterface;
using UsbInterfaceObject = IOUSBInterfaceInterface**;

struct IOUSBInterfaceInterface {
  // Claims the interface for this process. Called once after creation.
  // 0, or a failure (another process or driver holds it, device gone).
  UsbStatus (*USBInterfaceOpen)(UsbInterfaceObject self);
  // The interface's endpoint count, control endpoint not counted, into *count.
  // 0, or a failure with *count untouched. Needs an open interface.
  UsbStatus (*GetNumEndpoints)(UsbInterfaceObject self, std::uint8_t* count);
  // The properties of pipe `pipe` (1 = the first endpoint): direction
  // (kUsbDirectionOut/In), endpoint number, transfer type (kUsbTransfer*),
  // max packet size, interval. 0, or a failure (no such pipe, not open) with
  // the outputs untouched. Any output may be null.
  UsbStatus (*GetPipeProperties)(UsbInterfaceObject self, PipeRef pipe, std::uint8_t* direction,
                                 std::uint8_t* number, std::uint8_t* transferType,
                                 std::uint16_t* maxPacketSize, std::uint8_t* interval);
  // Reads one transfer from an in pipe (bulk or interrupt) into buffer; *size
  // is the capacity in and the bytes received out (0 on failure). Blocks
  // without a time limit until data arrives, the interface is closed (from any
  // thread: kUsbErrAborted at once) or the device goes (kUsbErrNoDevice).
  UsbStatus (*ReadPipe)(UsbInterfaceObject self, PipeRef pipe, void* buffer, std::uint32_t* size);
  // Writes size bytes to an out pipe and blocks until they are sent, the
  // interface is closed or the device goes; the same failures as ReadPipe.
  UsbStatus (*WritePipe)(UsbInterfaceObject self, PipeRef pipe, const void* buffer,
                         std::uint32_t size);
  // Closes the interface: a transfer in flight fails at once, and every later
  // transfer fails. May come from another thread than the transfers; a second
  // close is harmless. 0 (also for a second close) or a failure.
  UsbStatus (*USBInterfaceClose)(UsbInterfaceObject self);
  // Ends the object and frees everything it holds (an interface still open is
  // closed first). Called once, on the thread of the transfers, when none is
  // in flight; the object is gone afterwards. Returns the references left (0).
  std::uint32_t (*Release)(UsbInterfaceObject self);
  // ReadPipe with a time limit: when nothing has arrived after timeout
  // milliseconds the transfer is ended and the read fails with kUsbErrTimeout
  // (*size 0); otherwise as ReadPipe. For answers that a device may never
  // give; the interrupt pipe's wait for status packets has no limit.
  UsbStatus (*ReadPipeTO)(UsbInterfaceObject self, PipeRef pipe, void* buffer, std::uint32_t* size,
                          std::uint32_t timeout);
};

// An opaque walk over every USB interface service of the system, and one
// service of it; the backend defines both.
struct UsbServiceWalk;
struct UsbService;

// The system's service registry. Called on the host's thread (Start) and on
// the worker (the attachment check before each notification); each call stands
// alone, and walks on different threads may run at once.
struct UsbPlatform {
  // Begins a walk over every USB interface service: 0 with *walk set, or a
  // failure with *walk null (the system's USB cannot be reached).
  UsbStatus (*BeginServiceWalk)(UsbServiceWalk** walk);
  // The next service of the walk, or null when the walk is done. A service
  // stays valid until the next NextService or EndServiceWalk of its walk.
  UsbService* (*NextService)(UsbServiceWalk* walk);
  // Ends the walk and frees it; walk may be null.
  void (*EndServiceWalk)(UsbServiceWalk* walk);
  // Reads the service's registry numbers into *numbers: 0, or a failure when
  // the service's registry entry cannot be read at all.
  UsbStatus (*ReadRegistryNumbers)(UsbService* service, UsbRegistryNumbers* numbers);
  // Makes an interface object for the service, not yet open: 0 with *object
  // set, or a failure with *object null. The caller ends it with Release.
  UsbStatus (*CreateInterface)(UsbService* service, UsbInterfaceObject* object);
};

// Defined by the one backend linked into the binary.
extern const UsbPlatform kUsbPlatform;

}  // namespace pushscan
