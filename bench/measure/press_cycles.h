// Press-and-exchange cycles, one at a time, through the fake USB backend and the plug-in's harness copy.
//
// A cycle is the device's request (the ModeShift exchange and the clock
// packet) followed by a press (an event file in /tmp and the host callback).
// The harness copy of the plug-in takes a press at once and has no quiet
// period, so cycles run as fast as the worker can go. The callback removes
// the event file it was told of (only a file naming this harness's own port)
// so that the next press in the same second can make its file again, and
// empties the fake's record of calls so that the fake does not grow.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace pushscan::measure {

// Bus 15, port 7: a location no test or emulated device uses, so the event
// files of this harness are told apart from everyone else's in /tmp.
inline constexpr std::int32_t kCycleLocation = 0x0F700000;

struct CycleCounts {
  long callbacks = 0;
  long exchangesSeen = 0;      // callbacks that followed a ModeShift write and a clock packet
  long filesRemoved = 0;       // own event files removed in the callback
  long timeouts = 0;           // cycles whose callback did not come (a press dropped)
  double callbackSeconds = 0;  // spent in the callback: the harness's own work
};

class PressCycles {
 public:
  PressCycles() = default;
  PressCycles(const PressCycles&) = delete;
  PressCycles& operator=(const PressCycles&) = delete;
  ~PressCycles();

  // Starts the plug-in on a fresh fake device; false with a message in *error.
  bool Start(std::string* error);
  // One cycle (without the request: a press alone); false when the callback
  // did not come within a second.
  bool RunCycle(bool withRequest = true);
  // Waits until the worker waits on the interrupt pipe again, so that what
  // the process holds is the same at every look; false after 3 s.
  bool WaitUntilWaiting();
  // Stops the plug-in; false when an interface object was left behind.
  bool Stop();
  CycleCounts Counts();

 private:
  static void OnScan(std::uint32_t event, std::int32_t* location, void* cookie);
  void Scanned();

  std::mutex mutex_;
  std::condition_variable changed_;
  CycleCounts counts_;
  std::int32_t location_ = kCycleLocation;
  bool started_ = false;
};

// Removes the event files of the last two seconds in /tmp that name port;
// returns how many it removed.
int RemoveOwnEventFiles(std::int32_t port);

}  // namespace pushscan::measure
