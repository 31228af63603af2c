// The worker's timing: the one-second window before a press counts, and the five-second quiet period.
#include "plugin/monitor.h"

namespace pushscan {

const MonitorTiming kMonitorTiming = {1.0, 50, {0, 100'000'000}};

}  // namespace pushscan
