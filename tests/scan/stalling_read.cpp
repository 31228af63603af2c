// Preloaded by the stall test: after a scan's first read, sane_read gives nothing until sane_cancel.
#include <sane/sane.h>

#include <condition_variable>
#include <mutex>

#include "real_sane.h"

namespace {

// Stands in for sane_read and sane_cancel: the process's first read goes to the real one, later
// reads wait on gWake until sane_cancel sets gCancelled. That flag stays set, so reads after it
// return at once.
std::mutex gLock;
std::condition_variable gWake;
bool gCancelled = false;
int gReads = 0;

}  // namespace

extern "C" SANE_Status sane_read(SANE_Handle handle, SANE_Byte* data, SANE_Int max,
                                 SANE_Int* length) {
  static auto real =
      RealSane<SANE_Status (*)(SANE_Handle, SANE_Byte*, SANE_Int, SANE_Int*)>("sane_read");
  std::unique_lock<std::mutex> hold(gLock);
  if (gReads++ == 0) {
    // Let go before the real read, so that a sane_cancel arriving meanwhile need not wait for it.
    hold.unlock();
    return real(handle, data, max, length);
  }
  gWake.wait(hold, [] { return gCancelled; });
  *length = 0;
  return SANE_STATUS_CANCELLED;
}

extern "C" void sane_cancel(SANE_Handle handle) {
  static auto real = RealSane<void (*)(SANE_Handle)>("sane_cancel");
  {
    std::lock_guard<std::mutex> hold(gLock);
    gCancelled = true;
  }
  gWake.notify_all();
  real(handle);
}
