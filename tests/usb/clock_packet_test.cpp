// Tests of the clock packet: frame, time text and checksum.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/clock_packet_fixture.h"
#include "usb/exchanges.h"

namespace pushscan {
namespace {

// Checks BuildClockPacket against the worked packet byte for byte, then by sum and padding over
// each minute of three days. Time() converts calendar numbers to the offsets of std::tm: 2012 and
// 10 become tm_year 112 and tm_mon 9.
std::tm Time(int year, int month, int day, int hour, int minute) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  return t;
}

TEST(ClockPacket, WorkedExampleHasChecksum0x52) {
  std::uint8_t p[kClockPacketLength];
  BuildClockPacket(Time(2012, 10, 15, 9, 30), p);
  EXPECT_EQ(std::vector<std::uint8_t>(p, p + kClockPacketLength), testsupport::WorkedClockPacket());
}

TEST(ClockPacket, EveryMinuteSumsToZeroWithPaddingClear) {
  const std::tm days[] = {Time(2000, 1, 1, 0, 0), Time(2026, 12, 31, 0, 0), Time(2099, 7, 4, 0, 0)};
  for (std::tm day : days) {
    for (int minute = 0; minute < 24 * 60; ++minute) {
      day.tm_hour = minute / 60;
      day.tm_min = minute % 60;
      std::uint8_t p[kClockPacketLength];
      BuildClockPacket(day, p);
      std::uint8_t sum = 0;
      // The sum wraps at 256. In the worked packet the text adds up to 686, which is 174 modulo
      // 256, and the checksum 0x52 (82) brings it to 0.
      for (int i = 16; i < 36; ++i) sum = static_cast<std::uint8_t>(sum + p[i]);
      ASSERT_EQ(sum, 0) << minute;
      for (int i = 30; i < 35; ++i) ASSERT_EQ(p[i], 0) << minute;
    }
  }
  std::uint8_t p[kClockPacketLength];
  BuildClockPacket(Time(2026, 12, 31, 23, 59), p);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 16), 14), "26/12/31 23:59");
  // Single digits need a leading zero, and tm_year 100 must come out as 00.
  BuildClockPacket(Time(2000, 1, 2, 0, 5), p);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 16), 14), "00/01/02 00:05");
}

}  // namespace
}  // namespace pushscan
