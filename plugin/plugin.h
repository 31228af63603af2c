// The plug-in's two exported entry points and the host's callback type.
//
// The host loads the module, calls Start and Stop one at a time on its own
// thread (never from inside the callback), and receives the callback on the
// plug-in's worker thread.
#pragma once

#include <cstdint>

extern "C" {

// The host's notification: the event code (always kScanEvent), the very
// location pointer given to Start, and the host's cookie.
typedef void (*HostEventCallback)(std::uint32_t event, std::int32_t* location, void* hostCookie);

// Begins watching the device at *location (its USB locationID, read at every
// use). 0 when watching, and also when the attachment check finds a setup the
// plug-in does not watch (another model of the maker, or two devices); -1 when
// already watching or the device cannot be opened.
std::int32_t TWAINButtonPluginStart(std::int32_t* location, void* hostCookie, void* unused,
                                    HostEventCallback callback);

// Ends the watching, if any; returns after the worker has ended. Always 0.
std::int32_t TWAINButtonPluginStop(void);

}  // extern "C"

namespace pushscan {

// The four-character code scan.
inline constexpr std::uint32_t kScanEvent = 0x7363616E;

}  // namespace pushscan
