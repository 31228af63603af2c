// The worker thread: waiting for status packets, notifying the host, the quiet period.
//
// The worker runs with cancellation disabled except at its named cancellation
// points, so a Stop never tears a file write, a plist or a USB call in half.
#include <pthread.h>

#include <cstring>
#include <ctime>

#include "eventfile/eventfile.h"
#include "plugin/monitor.h"
#include "plugin/src/monitor_state.h"
#include "pushscan_config.h"
#include "runtime/files.h"
#include "usb/discovery.h"
#include "usb/exchanges.h"

namespace pushscan {
namespace {

// The frames that a cancellation unwinds keep no locals in memory (the old
// state is not asked for, the pause is static): stack instrumentation is not
// told of a forced unwind and would see the stale frames as still in use.
void CancellationPoint() {
  pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
  pthread_testcancel();
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
}

// Five seconds without reading, in 50 sleeps each followed by a cancellation
// point; a sleep cut short is not resumed. The sleep itself is not one, so a
// cancellation always unwinds from the same, plain call.
void QuietPeriod() {
  for (int i = 0; i < kMonitorTiming.quietSleeps; ++i) {
    nanosleep(&kMonitorTiming.quietPause, nullptr);
    CancellationPoint();
  }
}

bool IsRequest(const std::uint8_t* packet) { return packet[2] == 0 && packet[3] == 1; }

// A press: a fresh attachment check, the event file, then the host's callback.
// False when the press was dropped.
bool ReportPress(MonitorContext* context) {
  if (VerifySingleDevice(context->productId) != 0) return false;
  if (StopRequested()) return false;
  if (WriteEventFile(kModelName, *context->location, context->eventData, kEventDataLength) != 0) {
    return false;
  }
  if (StopRequested()) return false;
  if (context->callback != nullptr) {
    context->callback(kScanEvent, context->location, context->hostCookie);
  }
  return true;
}

}  // namespace

std::int32_t ReadStatusPacket(MonitorContext* context, std::uint8_t* buffer, std::uint32_t* size) {
  UsbInterfaceObject object = context->link.interface;
  return (*object)->ReadPipe(object, context->link.interruptInPipe, buffer, size);
}

std::int32_t WaitForButtonEvent() {
  MonitorContext* context = gSlot;
  // On the monotonic clock: a step of the wall clock neither drops presses
  // for as long as it went back nor lets one through early.
  const double start = MonotonicSeconds();
  std::uint8_t packet[kStatusBufferLength];
  for (;;) {
    std::uint32_t size = kStatusBufferLength;
    if (ReadStatusPacket(context, packet, &size) != 0) return -1;
    if (size > kStatusBufferLength) size = kStatusBufferLength;
    // Bytes past a short packet read as zero.
    std::memset(context->eventData, 0, kEventDataLength);
    std::memcpy(context->eventData, packet, size < kEventDataLength ? size : kEventDataLength);
    const std::uint8_t* data = context->eventData;
    if (data[4] != 0) {
      if (MonotonicSeconds() - start < kMonitorTiming.eventWindowSeconds) continue;
      return data[4];
    }
    if (IsRequest(data) && RunModeShiftExchange(&context->link) == kStatusOk) {
      SendClockPacket(&context->link);
    }
  }
}

void* MonitorThreadMain(void*) {
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
  pthread_cleanup_push(MonitorCleanup, gSlot);
  for (;;) {
    CancellationPoint();
    const std::int32_t event = WaitForButtonEvent();
    if (event == 0) continue;
    if (event < 0) break;
    if (!ReportPress(gSlot)) continue;
    QuietPeriod();
  }
  pthread_cleanup_pop(1);
  return nullptr;
}

}  // namespace pushscan
