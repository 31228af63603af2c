// Which event file belongs to a press: the plug-in's own file of the callback's second or the one before.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "eventfile/eventfile.h"

namespace pushscan::cli {

struct PressFile {
  bool found = false;
  EventFileRecord record{};           // the file's contents when found
  std::vector<std::string> refusals;  // one line for people per entry passed over
};

// The plug-in writes the file just before it calls back, so the file is named
// after the callback's second or the one before. Only a file that owner owns
// alone (see ReadEventFileWrittenAt) for the model at port location is taken;
// every other entry under those two names is refused with a line saying whose
// it was. Nothing else in the directory is looked at.
PressFile FindPressFile(const char* directory, uid_t owner, std::int32_t location,
                        std::time_t callbackTime);

}  // namespace pushscan::cli
