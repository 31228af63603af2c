// Hot-plug events through libusb: the process's libusb context, held for the watch, and an event thread.
#include "usb/hotplug.h"

#include <libusb.h>

#include <atomic>
#include <map>
#include <mutex>
#include <new>
#include <thread>

#include "usb/location_id.h"
#include "usb/src/libusb_context.h"

namespace pushscan {

struct HotplugWatch {
  std::uintptr_t id = 0;  // its name to libusb (see OnHotplug)
  bool holdsContext = false;
  libusb_context* context = nullptr;
  libusb_hotplug_callback_handle callback = 0;
  HotplugHandler handler = nullptr;
  void* cookie = nullptr;
  std::atomic<bool> stopping{false};
  std::thread thread;
};

namespace {

std::int32_t LocationOf(libusb_device* device) {
  std::uint8_t ports[kMaxLocationDepth + 1];
  int depth = libusb_get_port_numbers(device, ports, sizeof ports);
  std::uint32_t location = 0;
  if (depth < 0 || !MakeLocationId(libusb_get_bus_number(device), ports, depth, &location)) return 0;
  return static_cast<std::int32_t>(location);
}

// The live watches by id. Another thread handling the shared context's events
// may be about to call a watch's callback while it is stopped, so libusb is
// given the id, never the pointer; a handler runs under the lock, and a watch
// leaves the table before it is freed.
std::mutex gWatchesMutex;
std::map<std::uintptr_t, HotplugWatch*> gWatches;
std::uintptr_t gLastId = 0;

int LIBUSB_CALL OnHotplug(libusb_context*, libusb_device* device, libusb_hotplug_event event, void* data) {
  std::lock_guard<std::mutex> lock(gWatchesMutex);
  const auto found = gWatches.find(reinterpret_cast<std::uintptr_t>(data));
  libusb_device_descriptor descriptor{};
  if (found == gWatches.end() || libusb_get_device_descriptor(device, &descriptor) != 0) return 0;
  HotplugWatch* watch = found->second;
  HotplugEvent report{event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED ? kHotplugArrived : kHotplugLeft,
                      descriptor.idVendor, descriptor.idProduct, LocationOf(device)};
  watch->handler(&report, watch->cookie);
  return 0;  // stay registered
}

bool Enter(HotplugWatch* watch) {
  std::lock_guard<std::mutex> lock(gWatchesMutex);
  watch->id = ++gLastId;
  try {
    gWatches.emplace(watch->id, watch);
  } catch (...) {
    return false;
  }
  return true;
}

void Leave(HotplugWatch* watch) {
  std::lock_guard<std::mutex> lock(gWatchesMutex);
  gWatches.erase(watch->id);
}

void EventLoop(HotplugWatch* watch) {
  // No timeout: StopHotplugWatch wakes the loop with libusb_interrupt_event_handler.
  while (!watch->stopping.load()) libusb_handle_events_completed(watch->context, nullptr);
}

void Destroy(HotplugWatch* watch) {
  Leave(watch);
  if (watch->holdsContext) ReleaseLibusbContext();
  delete watch;
}

}  // namespace

std::int32_t StartHotplugWatch(std::uint16_t idVendor, std::int32_t idProduct, HotplugHandler handler,
                               void* cookie, HotplugWatch** watch) {
  *watch = nullptr;
  if (handler == nullptr) return kHotplugFailed;
  auto* made = new (std::nothrow) HotplugWatch;
  if (made == nullptr) return kHotplugFailed;
  made->handler = handler;
  made->cookie = cookie;
  // The watch holds the process's context while it lives, so the listings
  // and plug-in starts of a watch session all share that one.
  if (AcquireLibusbContext(&made->context) != kUsbOk) {
    Destroy(made);
    return kHotplugFailed;
  }
  made->holdsContext = true;
  if (!Enter(made)) {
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
  if (libusb_hotplug_register_callback(made->context, events, LIBUSB_HOTPLUG_NO_FLAGS, idVendor, product,
                                       LIBUSB_HOTPLUG_MATCH_ANY, OnHotplug, reinterpret_cast<void*>(made->id),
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
  Leave(watch);  // from here no handler call runs or begins
  libusb_interrupt_event_handler(watch->context);
  watch->thread.join();
  libusb_hotplug_deregister_callback(watch->context, watch->callback);
  Destroy(watch);
}

}  // namespace pushscan
