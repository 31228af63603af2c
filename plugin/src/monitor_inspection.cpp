// The tests' window on the context slot; built into the tests' library of the plug-in only.
#include "plugin/monitor.h"
#include "plugin/src/monitor_state.h"

namespace pushscan {

MonitorContext* CurrentMonitorContext() {
  ContextLock lock;
  return gSlot;
}

}  // namespace pushscan
