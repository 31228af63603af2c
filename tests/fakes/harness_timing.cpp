// The measuring harness's worker timing: a press counts at once and no quiet period follows.
//
// Linked into the benchmarks' own build of the monitor sources in place of
// plugin/src/monitor_timing.cpp, so that one process can drive thousands of
// presses a second; the module and the tests' library never see it.
#include "plugin/monitor.h"

namespace pushscan {

const MonitorTiming kMonitorTiming = {0.0, 0, {0, 0}};

}  // namespace pushscan
