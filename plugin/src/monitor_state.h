// The plug-in's process-wide state: the context slot, its lock, and the worker to be joined.
#pragma once

#include <pthread.h>

#include "plugin/monitor_context.h"

namespace pushscan {

// The context lock lives as long as the module is loaded (static
// initialisation), so it is never used uninitialised, destroyed while live or
// initialised twice, whatever order the host calls in.
extern pthread_mutex_t gContextLock;

// All guarded by gContextLock, except that the worker reads gSlot without it
// (only Start before a worker exists, and the worker's own clean-up, change it).
extern MonitorContext* gSlot;
// Set by Stop before it closes the interface: a press seen after that is dropped.
extern bool gStopRequested;
// A worker whose clean-up has run and which nobody has joined yet.
extern bool gWorkerEnded;
extern pthread_t gEndedWorker;

class ContextLock {
 public:
  ContextLock() { pthread_mutex_lock(&gContextLock); }
  ~ContextLock() { pthread_mutex_unlock(&gContextLock); }
  ContextLock(const ContextLock&) = delete;
  ContextLock& operator=(const ContextLock&) = delete;
};

// Joins a worker that ended by itself, so no thread is ever left behind.
// Called with the lock held; that worker no longer needs it.
void JoinEndedWorker();

// Whether Stop has begun, read under the lock.
bool StopRequested();

}  // namespace pushscan
