// Hot-plug events through libusb: a context and an event thread of the watch's own, and the process's context held.
#include "usb/hotplug.h"

#include <libusb.h>

#include <atomic>
#include <new>
#include <thread>

#include "usb/src/libusb_context.h"

namespace pushscan {

struct HotplugWatch {
  bool holdsProcessContext = false;
  libusb_context* context = nullptr;  // the watch's own, for its events
  libusb_hotplug_callback_handle callback = 0;
  HotplugHandler handler = nullptr;
  void* cookie = nullptr;
  std::atomic<bool> stopping{false};
  std::thread thread;
};

namespace {

std::int32_t LocationOf(libusb_device* device) {
  std::uint32_t location = 0;
  return LibusbDeviceLocation(device, &location) ? static_cast<std::int32_t>(location) : 0;
}

int LIBUSB_CALL OnHotplug(libusb_context*, libusb_device* device, libusb_hotplug_event event,
                          void* data) {
  auto* watch = static_cast<HotplugWatch*>(data);
  libusb_device_descriptor descriptor{};
  if (watch->stopping.load() || libusb_get_device_descriptor(device, &descriptor) != 0) return 0;
  HotplugEvent report{event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED ? kHotplugArrived : kHotplugLeft,
                      descriptor.idVendor, descriptor.idProduct, LocationOf(device)};
  watch->handler(&report, watch->cookie);
  return 0;  // stay registered
}

void EventLoop(HotplugWatch* watch) {
  // StopHotplugWatch wakes the loop with libusb_interrupt_event_handler, so the wait
  // needs no timeout; libusb_handle_events_completed would wake every 60 s for nothing.
  timeval day{24 * 60 * 60, 0};
  while (!watch->stopping.load())
    libusb_handle_events_timeout_completed(watch->context, &day, nullptr);
}

void Destroy(HotplugWatch* watch) {
  if (watch->context != nullptr) libusb_exit(watch->context);
  if (watch->holdsProcessContext) ReleaseLibusbContext();
  delete watch;
}

// The watch holds the process's libusb context (the one the USB link, the
// listings and the plug-in module use) for as long as it lives, so that in a
// watch session its count never drops to zero while the device is away: the
// listings and plug-in starts after hot-plug events never make it afresh (a
// context that is still starting can lose a device that comes and goes). The
// watch's events run on a context of its own, made once per watch, so that
// its thread never competes with the plug-in's worker for the process
// context's events.
bool HoldProcessContext(HotplugWatch* watch) {
  libusb_context* unused = nullptr;
  watch->holdsProcessContext = AcquireLibusbContext(&unused) == kUsbOk;
  return watch->holdsProcessContext;
}

}  // namespace

std::int32_t StartHotplugWatch(std::uint16_t idVendor, std::int32_t idProduct,
                               HotplugHandler handler, void* cookie, HotplugWatch** watch) {
  *watch = nullptr;
  if (handler == nullptr) return kHotplugFailed;
  auto* made = new (std::nothrow) HotplugWatch;
  if (made == nullptr) return kHotplugFailed;
  made->handler = handler;
  made->cookie = cookie;
  if (!HoldProcessContext(made) || libusb_init(&made->context) != 0) {
    made->context = nullptr;
    Destroy(made);
    return kHotplugFailed;
  }
  if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) == 0) {
    Destroy(made);
    return kHotplugUnsupported;
  }
  auto events = static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED |
                                                  LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT);
  int product = idProduct == kHotplugAnyProduct ? LIBUSB_HOTPLUG_MATCH_ANY : idProduct;
  if (libusb_hotplug_register_callback(made->context, events, LIBUSB_HOTPLUG_NO_FLAGS, idVendor,
                                       product, LIBUSB_HOTPLUG_MATCH_ANY, OnHotplug, made,
                                       &made->callback) != 0) {
    Destroy(made);
    return kHotplugFailed;
  }
  try {
    made->thread = std::thread(EventLoop, made);
  } catch (...) {
    libusb_hotplug_deregister_callback(made->context, made->callback);
    Destroy(made);
    return kHotplugFailed;
  }
  *watch = made;
  return kHotplugOk;
}

void StopHotplugWatch(HotplugWatch* watch) {
  if (watch == nullptr) return;
  watch->stopping.store(true);
  libusb_interrupt_event_handler(watch->context);
  watch->thread.join();
  libusb_hotplug_deregister_callback(watch->context, watch->callback);
  Destroy(watch);
}

}  // namespace pushscan
