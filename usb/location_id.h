// The locationID of a USB device, made from its bus number and port chain.
#pragma once

#include <cstdint>

namespace pushscan {

inline constexpr int kMaxLocationDepth = 6;

// Bus number in bits 31..24, then each port of the chain (first the root
// hub's) as one 4-bit digit from bit 23 down. False, with *location untouched,
// when the chain is longer than six levels or a port is 0 or above 15: such a
// device cannot be named. depth 0 (a root hub itself) gives the bus alone.
bool MakeLocationId(std::uint8_t bus, const std::uint8_t* ports, int depth,
                    std::uint32_t* location);

}  // namespace pushscan
