// Value helpers shared by the subcommands: hex, whole numbers, locationIDs.
#include "host/cli/util.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace pushscan::cli {

std::string ToHex(const std::uint8_t* bytes, std::size_t length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (std::size_t i = 0; i < length; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0F];
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> FromHex(std::string_view hex) {
  const auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (hex.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int high = nibble(hex[i]);
    int low = nibble(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return out;
}

namespace {

// text as a whole number: 0x-prefixed hex, or decimal (a leading zero does not
// make it octal); nullopt for anything else or a value beyond 64 bits.
std::optional<unsigned long long> ParseMagnitude(const char* text) {
  const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* digits = hex ? text + 2 : text;
  if (!(hex ? std::isxdigit(static_cast<unsigned char>(*digits))
            : std::isdigit(static_cast<unsigned char>(*digits)))) {
    return std::nullopt;
  }
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(digits, &end, hex ? 16 : 10);
  if (errno != 0 || *end != '\0') return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::int32_t> ParseInt32(const char* text) {
  if (text == nullptr) return std::nullopt;
  const bool negative = *text == '-';
  const std::optional<unsigned long long> magnitude = ParseMagnitude(negative ? text + 1 : text);
  if (!magnitude || *magnitude > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return std::nullopt;
  const long long value =
      negative ? -static_cast<long long>(*magnitude) : static_cast<long long>(*magnitude);
  return static_cast<std::int32_t>(value);
}

std::optional<std::int32_t> ParseLocationId(const char* text) {
  if (text == nullptr) return std::nullopt;
  const std::optional<unsigned long long> value = ParseMagnitude(text);
  if (!value || *value > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(*value));
}

}  // namespace pushscan::cli
