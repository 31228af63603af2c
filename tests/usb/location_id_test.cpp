// Tests of the locationID made from a bus number and a port chain.
#include "usb/location_id.h"

#include <gtest/gtest.h>

#include <vector>

namespace pushscan {
namespace {

// Checks MakeLocationId from both sides: a chain that fits is packed with the bus in the top byte
// and one hex digit per port below it, and a chain that does not fit is refused with the output
// left as it was.
TEST(LocationId, PortsFillDigitsFromBit23Down) {
  struct Case {
    std::uint8_t bus;
    std::vector<std::uint8_t> ports;
    std::uint32_t expected;
  };
  // For bus 2 and ports 1, 2, 3 the digits land in bits 23..20, 19..16 and 15..12, giving
  // 0x02123000. Six ports use up all 24 bits.
  const Case cases[] = {
      {1, {}, 0x01000000u},
      {1, {3}, 0x01300000u},
      {2, {1, 2, 3}, 0x02123000u},
      {255, {15, 15, 15, 15, 15, 15}, 0xFFFFFFFFu},
      {20, {4, 1, 7, 2, 9, 1}, 0x14417291u},
  };
  for (const Case& c : cases) {
    std::uint32_t location = 0;
    ASSERT_TRUE(MakeLocationId(c.bus, c.ports.data(), static_cast<int>(c.ports.size()), &location));
    EXPECT_EQ(location, c.expected) << "bus " << int(c.bus) << " depth " << c.ports.size();
  }
}

TEST(LocationId, DevicesThatCannotBeNamedAreRefused) {
  const std::vector<std::vector<std::uint8_t>> chains = {
      {1, 2, 3, 4, 5, 6, 7},  // seven levels
      {16},                   // a port above 15
      {1, 2, 200},
      {0},  // port numbers start at 1
  };
  for (const auto& ports : chains) {
    // A recognisable nonzero value, so that even a zero written on refusal would show.
    std::uint32_t location = 0xAAAAAAAAu;
    EXPECT_FALSE(MakeLocationId(1, ports.data(), static_cast<int>(ports.size()), &location));
    EXPECT_EQ(location, 0xAAAAAAAAu);
  }
  std::uint32_t location = 0;
  EXPECT_FALSE(MakeLocationId(1, nullptr, 2, &location));
  EXPECT_FALSE(MakeLocationId(1, nullptr, -1, &location));
}

}  // namespace
}  // namespace pushscan
