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
std::int32_t WriteEventFileAt(const char* directory, std::string_view deviceName, std::int32_t port,
                              const std::uint8_t* eventBytes, std::int32_t eventLength,
                              std::time_t now, char* writtenPath);

// FindEventFileIn with the age of each name measured against now.
std::int32_t FindEventFileAt(const char* directory, const std::vector<std::string>& deviceNames,
                             EventFileRecord* record, std::time_t now);

// How long an event file is kept: far beyond the minute in which readers take it.
inline constexpr std::int32_t kEventKeepSeconds = 24 * 60 * 60;

// Removes from directory the event-shaped names that are regular files of this
// process's effective user, last modified maxAgeSeconds or more before now. Links,
// directories and other users' files stay. The number removed, or -1 when the
// directory cannot be read or an argument is bad.
std::int32_t RemoveOldEventFiles(const char* directory, std::time_t now,
                                 std::int32_t maxAgeSeconds);

}  // namespace pushscan
