// The end of a USB scanner's SANE name, "libusb:BBB:DDD": written for an action, read back from a name.
#include "host/device/sane_usb_name.h"

#include <cstdio>

namespace pushscan::cli {
namespace {

constexpr std::string_view kPrefix = "libusb:";
constexpr std::size_t kLength = kPrefix.size() + 7;  // "BBB:DDD"

// Three decimal digits at text[at] as a number up to 255.
bool ReadByte(std::string_view text, std::size_t at, std::uint8_t* value) {
  unsigned number = 0;
  for (std::size_t i = at; i < at + 3; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    number = number * 10 + static_cast<unsigned>(text[i] - '0');
  }
  if (number > 255) return false;
  *value = static_cast<std::uint8_t>(number);
  return true;
}

}  // namespace

std::string SaneUsbName(unsigned bus, unsigned address) {
  char text[32];
  std::snprintf(text, sizeof text, "libusb:%03u:%03u", bus, address);
  return text;
}

bool ParseSaneUsbName(std::string_view deviceName, std::uint8_t* bus, std::uint8_t* address) {
  if (deviceName.size() < kLength) return false;
  std::string_view tail = deviceName.substr(deviceName.size() - kLength);
  if (tail.substr(0, kPrefix.size()) != kPrefix || tail[kPrefix.size() + 3] != ':') return false;
  return ReadByte(tail, kPrefix.size(), bus) && ReadByte(tail, kPrefix.size() + 4, address);
}

}  // namespace pushscan::cli
