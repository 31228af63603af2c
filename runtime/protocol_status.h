// ProtocolStatus: the command protocol's 16-bit result, shared by the path engine's builders and the USB exchanges.
#pragma once

#include <cstdint>

namespace pushscan {

// 0 for success; a path engine code -n arrives as 65536 - n.
using ProtocolStatus = std::uint16_t;
inline constexpr ProtocolStatus kStatusOk = 0;
inline constexpr ProtocolStatus kStatusNoMemory = 0x0100;
inline constexpr ProtocolStatus kStatusFailed = 0x0200;

}  // namespace pushscan
