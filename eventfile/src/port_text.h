// The PortName text: the signed port written as "%d", and read back as decimal.
#pragma once

#include <cstdint>
#include <string_view>

namespace pushscan::port_text {

// Room for "-2147483648" and its terminator.
inline constexpr int kPortTextSize = 12;

// The port as signed decimal text, as "%d" formats it.
void FormatPort(std::int32_t port, char (&text)[kPortTextSize]);

// Reads the port as atoi would: leading white space, an optional sign, then the
// decimal digits up to the first other byte (none read as 0). False when the
// text is longer than 255 bytes or its value lies outside the signed 32-bit range.
bool ReadPort(std::string_view text, std::int32_t* port);

}  // namespace pushscan::port_text
