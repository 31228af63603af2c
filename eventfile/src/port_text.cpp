// The PortName text: the signed port written as "%d", and read back as decimal.
#include "eventfile/src/port_text.h"

#include <cstdio>

namespace pushscan::port_text {
namespace {

constexpr std::size_t kPortTextLimit = 255;           // bytes besides the terminator
constexpr std::int64_t kMagnitudeLimit = 2147483648;  // |INT32_MIN|

// Tab to carriage return is one unbroken ASCII run, so this matches isspace in the C locale.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void FormatPort(std::int32_t port, char (&text)[kPortTextSize]) {
  std::snprintf(text, sizeof text, "%d", static_cast<int>(port));
}

bool ReadPort(std::string_view text, std::int32_t* port) {
  if (text.size() > kPortTextLimit) return false;
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  // Takes one sign at most: "+-5" stops at the minus and reads as 0.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t magnitude = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    // Checking after each digit keeps the next multiplication far inside 64 bits, however many
    // digits follow.
    if (magnitude > kMagnitudeLimit) return false;
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  // Only the positive side can still be out of range: "2147483648" fails here, "-2147483648"
  // passes.
  if (value > INT32_MAX) return false;
  *port = static_cast<std::int32_t>(value);
  return true;
}

}  // namespace pushscan::port_text
