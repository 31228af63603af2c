// Event-file operations with a chosen directory and clock, for tools and tests.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "eventfile/eventfile.h"

namespace pushscan {

// WriteEventFileIn with the file named after the local time of now. On 0 the
// written path is copied into writtenPath (kEventPathLimit bytes) unless it is
// null; on -1 writtenPath holds an empty text.
std::int32_t WriteEventFileAt(const char* directory, std::string_view deviceName,
                              std::int32_t port, const std::uint8_t* eventBytes,
                              std::int32_t eventLength, std::time_t now, char* writtenPath);

// FindEventFileIn with the age of each name measured against now.
std::int32_t FindEventFileAt(const char* directory, const std::vector<std::string>& deviceNames,
                             EventFileRecord* record, std::time_t now);

}  // namespace pushscan
