// pushscan doctor's look at this computer: the device, its node, who holds it, SANE, the action, the unit.
#pragma once

#include "host/doctor/checks.h"

namespace pushscan::cli {

// Fills every fact of DoctorFacts from the system as it is now.
void GatherDoctorFacts(DoctorFacts* facts);

}  // namespace pushscan::cli
