// The worked clock packet ("12/10/15 09:30", checksum 0x52), byte for byte as the device takes it.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace pushscan::testsupport {

inline constexpr char kWorkedClockText[] = "12/10/15 09:30";

// 36 bytes: the frame EB 80, zeros, the length 0x14 at 15, the time text at
// 16, zero padding, and at 35 the checksum that makes bytes 16..35 sum to 0.
inline std::vector<std::uint8_t> WorkedClockPacket() {
  std::vector<std::uint8_t> p(36, 0);
  p[0] = 0xEB;
  p[1] = 0x80;
  p[15] = 0x14;
  std::memcpy(p.data() + 16, kWorkedClockText, sizeof kWorkedClockText - 1);
  p[35] = 0x52;
  return p;
}

}  // namespace pushscan::testsupport
