// The one pipe into pushscan watch's main loop, fed by the plug-in's worker, the hot-plug thread and signals.
#pragma once

#include <cstdint>
#include <functional>

#include "plugin/plugin.h"
#include "usb/hotplug.h"

namespace pushscan::cli {

enum class LoopMessageKind : std::int32_t { kPress = 1, kSignal, kDeviceArrived, kDeviceLeft };

// Small enough to be written to the pipe in one atomic piece.
struct LoopMessage {
  LoopMessageKind kind;
  std::uint32_t event;    // kPress: the plug-in's event code
  std::int32_t location;  // kPress: *location at the callback; kDevice*: the device's locationID
  std::int32_t detail;    // kSignal: the signal number; kDevice*: the product id
  std::int64_t time =
      0;  // kPress: the wall-clock second of the callback, which names the event file
};

// Opens the pipe (non-blocking, close-on-exec). False with errno set.
bool OpenLoopChannel();
void CloseLoopChannel();
// The end the main loop polls and reads.
int LoopChannelFd();
// One message from the pipe; false when none is waiting.
bool ReadLoopMessage(LoopMessage* message);

// The plug-in's HostEventCallback: on the worker thread it only writes the
// press into the pipe and returns.
HostEventCallback PluginCallback();
// The cookie to give Start along with PluginCallback().
void* PluginCookie();

// The hot-plug watch's handler: departures and arrivals into the pipe.
void PostHotplugEvent(const HotplugEvent* event, void* cookie);

// SIGINT, SIGTERM and SIGCHLD become kSignal messages. False with errno set.
bool InstallSignalHandlers();

// Runs body with SIGINT, SIGTERM and SIGCHLD blocked on this thread, so that
// the threads body starts (the plug-in's worker, libusb's, the hot-plug
// thread) never run the handlers.
void WithSignalsBlocked(const std::function<void()>& body);

}  // namespace pushscan::cli
