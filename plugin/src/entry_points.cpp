// The exported entry points: Start opens the device and starts the worker, Stop ends it.
#include <pthread.h>

#include "plugin/monitor.h"
#include "plugin/plugin.h"
#include "plugin/src/monitor_state.h"
#include "pushscan_config.h"
#include "runtime/memory_text.h"
#include "usb/discovery.h"

namespace pushscan {
namespace {

// Empties the slot and frees a context that never got a worker.
void AbandonContext(MonitorContext* context) {
  ContextLock lock;
  CloseDeviceInterface(&context->link);
  FreeBlock(context);
  gSlot = nullptr;
}

// Steps 1 to 3 of Start: a new context in the slot, or null with the slot untouched.
MonitorContext* TakeSlot(std::int32_t* location, void* hostCookie, HostEventCallback callback) {
  ContextLock lock;
  if (gSlot != nullptr) return nullptr;
  JoinEndedWorker();
  auto* context = static_cast<MonitorContext*>(AllocZeroed(sizeof(MonitorContext)));
  if (context == nullptr) return nullptr;
  context->location = location;
  context->hostCookie = hostCookie;
  context->callback = callback;
  context->productId = kProductId;
  gSlot = context;
  gStopRequested = false;
  return context;
}

// Creates the worker under the lock, so its clean-up cannot free the context
// before the handle is stored.
bool StartWorker(MonitorContext* context) {
  ContextLock lock;
  return pthread_create(&context->worker, nullptr, MonitorThreadMain, context) == 0;
}

}  // namespace
}  // namespace pushscan

extern "C" __attribute__((visibility("default"))) std::int32_t TWAINButtonPluginStart(
    std::int32_t* location, void* hostCookie, void* /*unused*/, HostEventCallback callback) {
  using namespace pushscan;
  // Without a location there is no device to name.
  if (location == nullptr) return -1;
  MonitorContext* context = TakeSlot(location, hostCookie, callback);
  if (context == nullptr) return -1;
  if (VerifySingleDevice(context->productId) != 0) {
    AbandonContext(context);
    return 0;  // nothing to watch here; the host is told success
  }
  if (OpenDeviceInterface(*context->location, context->productId, &context->link) != 0 ||
      !StartWorker(context)) {
    AbandonContext(context);
    return -1;
  }
  return 0;
}

extern "C" __attribute__((visibility("default"))) std::int32_t TWAINButtonPluginStop(void) {
  using namespace pushscan;
  pthread_t worker;
  {
    ContextLock lock;
    if (gSlot == nullptr) {
      JoinEndedWorker();
      return 0;
    }
    worker = gSlot->worker;
    gStopRequested = true;
    // Closing ends the worker's waiting read and fails every later transfer;
    // the object itself is released by the worker's clean-up.
    UsbInterfaceObject object = gSlot->link.interface;
    if (object != nullptr) (*object)->USBInterfaceClose(object);
  }
  pthread_cancel(worker);
  pthread_join(worker, nullptr);
  ContextLock lock;
  gWorkerEnded = false;  // that was the worker just joined
  return 0;
}
