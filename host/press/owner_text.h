// A user id as people read it: "uid 1001 (alice)", the name when the system knows one.
#pragma once

#include <sys/types.h>

#include <string>

namespace pushscan::cli {

std::string OwnerText(uid_t uid);

}  // namespace pushscan::cli
