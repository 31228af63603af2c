// The context slot, its lock, the clean-up handler and the joining of an ended worker.
#include "plugin/src/monitor_state.h"

#include "plugin/monitor.h"
#include "runtime/memory_text.h"
#include "usb/discovery.h"

namespace pushscan {

pthread_mutex_t gContextLock = PTHREAD_MUTEX_INITIALIZER;
MonitorContext* gSlot = nullptr;
bool gStopRequested = false;
bool gWorkerEnded = false;
pthread_t gEndedWorker;

void JoinEndedWorker() {
  if (!gWorkerEnded) return;
  pthread_join(gEndedWorker, nullptr);
  gWorkerEnded = false;
}

bool StopRequested() {
  ContextLock lock;
  return gStopRequested;
}

void MonitorCleanup(void*) {
  ContextLock lock;
  if (gSlot == nullptr) return;
  if (gSlot->link.interface != nullptr) CloseDeviceInterface(&gSlot->link);
  FreeBlock(gSlot);
  gSlot = nullptr;
  // Runs on the worker: whoever comes next (Stop or Start) joins it.
  gEndedWorker = pthread_self();
  gWorkerEnded = true;
}

}  // namespace pushscan
