// The "libusb:BBB:DDD" end of a SANE name: written as SANE writes it, read back only from a name's end.
#include "host/device/sane_usb_name.h"

#include <gtest/gtest.h>

namespace pushscan::cli {
namespace {

TEST(SaneUsbName, IsWrittenWithThreeDigitsEach) {
  EXPECT_EQ(SaneUsbName(1, 2), "libusb:001:002");
  EXPECT_EQ(SaneUsbName(255, 127), "libusb:255:127");
}

struct ParseCase {
  const char* name;
  bool parsed;
  int bus;
  int address;
};

TEST(SaneUsbName, IsReadFromTheEndOfADeviceName) {
  const ParseCase cases[] = {
      {"xyz:libusb:001:002", true, 1, 2},
      {"libusb:003:127", true, 3, 127},
      {"net:host:xyz:libusb:002:009", true, 2, 9},
      {"net:host:libusb:001:0051", false, 0, 0},
      {"xyz:libusb:001:002:x", false, 0, 0},
      {"libusb:1:2", false, 0, 0},
      {"libusb:256:001", false, 0, 0},
      {"libusb:0a1:002", false, 0, 0},
      {"test:0", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const ParseCase& c : cases) {
    std::uint8_t bus = 0, address = 0;
    EXPECT_EQ(ParseSaneUsbName(c.name, &bus, &address), c.parsed) << c.name;
    if (c.parsed) {
      EXPECT_EQ(bus, c.bus) << c.name;
      EXPECT_EQ(address, c.address) << c.name;
    }
  }
}

}  // namespace
}  // namespace pushscan::cli
