// The 36-byte clock packet: frame, local time text and checksum.
#include <cstring>

#include "usb/exchanges.h"

namespace pushscan {
namespace {

// Two decimal digits of value's last two (years since 1900 give the
// two-digit year as "%y" would).
void PutTwoDigits(int value, std::uint8_t* at) {
  const int v = ((value % 100) + 100) % 100;
  at[0] = static_cast<std::uint8_t>('0' + v / 10);
  at[1] = static_cast<std::uint8_t>('0' + v % 10);
}

}  // namespace

void BuildClockPacket(const std::tm& when, std::uint8_t packet[kClockPacketLength]) {
  std::memset(packet, 0, kClockPacketLength);
  packet[0] = 0xEB;
  packet[1] = 0x80;
  packet[15] = 0x14;  // bytes from offset 16 to the end
  // "yy/mm/dd HH:MM": 14 characters at offsets 16 to 29; 30 to 34 stay zero.
  std::uint8_t* text = packet + 16;
  PutTwoDigits(when.tm_year, text);
  text[2] = '/';
  PutTwoDigits(when.tm_mon + 1, text + 3);
  text[5] = '/';
  PutTwoDigits(when.tm_mday, text + 6);
  text[8] = ' ';
  PutTwoDigits(when.tm_hour, text + 9);
  text[11] = ':';
  PutTwoDigits(when.tm_min, text + 12);
  std::uint8_t sum = 0;
  for (int i = 16; i < 35; ++i) sum = static_cast<std::uint8_t>(sum + packet[i]);
  packet[35] = static_cast<std::uint8_t>(-sum);
}

}  // namespace pushscan
