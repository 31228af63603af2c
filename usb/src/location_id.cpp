// The locationID of a device from its bus number and port chain.
#include "usb/location_id.h"

namespace pushscan {

bool MakeLocationId(std::uint8_t bus, const std::uint8_t* ports, int depth,
                    std::uint32_t* location) {
  if (depth < 0 || depth > kMaxLocationDepth || (depth > 0 && ports == nullptr)) return false;
  std::uint32_t value = static_cast<std::uint32_t>(bus) << 24;
  for (int level = 0; level < depth; ++level) {
    const std::uint8_t port = ports[level];
    if (port == 0 || port > 15) return false;
    value |= static_cast<std::uint32_t>(port) << (20 - 4 * level);
  }
  *location = value;
  return true;
}

}  // namespace pushscan
