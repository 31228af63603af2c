// Hot-plug events through libusb: arrivals and departures of one maker's USB devices.
//
// A watch has its own libusb context and its own thread, on which the handler
// is called for every event that matches; while it lives it also holds the
// process's libusb context (the one usb/'s and the plug-in module's USB code
// use), so that a watch session never sets that one up afresh. The host uses
// it to stop the plug-in when the device goes and start it again when the
// device returns.
#pragma once

#include <cstdint>

namespace pushscan {

inline constexpr std::int32_t kHotplugOk = 0;
inline constexpr std::int32_t kHotplugFailed = -1;       // libusb could not be set up
inline constexpr std::int32_t kHotplugUnsupported = -2;  // this system has no hot-plug events

inline constexpr std::int32_t kHotplugArrived = 1;
inline constexpr std::int32_t kHotplugLeft = 2;

inline constexpr std::int32_t kHotplugAnyProduct = -1;

struct HotplugEvent {
  std::int32_t kind;  // kHotplugArrived or kHotplugLeft
  std::uint16_t idVendor;
  std::uint16_t idProduct;
  std::int32_t locationID;  // as the USB layer computes it; 0 when the device cannot be named
};

// Called on the watch's thread, one event at a time. It must return soon and
// must not stop the watch.
typedef void (*HotplugHandler)(const HotplugEvent* event, void* cookie);

struct HotplugWatch;

// Begins watching devices of idVendor (and of idProduct, unless it is
// kHotplugAnyProduct). Devices present now are not reported. kHotplugOk with
// *watch set, or a failure code with *watch null.
std::int32_t StartHotplugWatch(std::uint16_t idVendor, std::int32_t idProduct,
                               HotplugHandler handler, void* cookie, HotplugWatch** watch);

// Ends the watch: after it returns the handler is never called again. watch
// may be null.
void StopHotplugWatch(HotplugWatch* watch);

}  // namespace pushscan
