// pushscan doctor's look at this computer: the device, its node, who holds it, SANE, the action, the unit.
#pragma once

#include "host/cmd_doctor_checks.h"

namespace pushscan::cli {

// Fills every fact of DoctorFacts from the system as it is now.
void GatherDoctorFacts(DoctorFacts* facts);

// The processes other than this one with path open, as "process 42 (name)",
// comma-separated; *onlyPushscan says whether all of them are pushscan.
std::string ProcessesHolding(const std::string& path, bool* onlyPushscan);

}  // namespace pushscan::cli
