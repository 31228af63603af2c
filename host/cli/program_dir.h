// Where this running program lives, for the modules that are installed relative to it.
#pragma once

#include <string>

namespace pushscan::cli {

// The folder of this process's executable (/proc/self/exe); empty when it cannot be read.
std::string ExecutableDirectory();

}  // namespace pushscan::cli
