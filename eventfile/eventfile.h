// Push-scan event file: the property list in /tmp that records one button press.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pushscan {

inline constexpr mode_t kEventFileMode = 0644;
inline constexpr int kEventTextLimit = 8192;
inline constexpr int kEventPathLimit = 1024;
inline constexpr int kEventMaxAge = 60;
inline constexpr char kEventDirectory[] = "/tmp";

struct EventFileRecord {
  char path[kEventPathLimit];
  char deviceName[16];
  std::uint8_t eventData[32];
  std::int32_t port;
};

// Writes "/tmp/BTNE.<local time>.plist"; 0 when written whole with its mode, else -1.
std::int32_t WriteEventFile(std::string_view deviceName, std::int32_t port,
                            const std::uint8_t* eventBytes, std::int32_t eventLength);

// Picks up the newest fresh event file in /tmp for one of deviceNames; 0 or -1.
std::int32_t FindEventFile(const std::vector<std::string>& deviceNames, EventFileRecord* record);

// The same operations on another directory (tests and tools).
std::int32_t WriteEventFileIn(const char* directory, std::string_view deviceName, std::int32_t port,
                              const std::uint8_t* eventBytes, std::int32_t eventLength);
std::int32_t FindEventFileIn(const char* directory, const std::vector<std::string>& deviceNames,
                             EventFileRecord* record);

}  // namespace pushscan
