// Value helpers shared by the subcommands: hex, whole numbers, locationIDs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pushscan::cli {

// Lowercase hex of bytes, and its inverse (nullopt for odd length or a non-hex digit).
std::string ToHex(const std::uint8_t* bytes, std::size_t length);
std::optional<std::vector<std::uint8_t>> FromHex(std::string_view hex);

// Parses a whole decimal or 0x-prefixed integer into the signed 32-bit range.
std::optional<std::int32_t> ParseInt32(const char* text);

// A locationID as people read it: 0x-prefixed hex or decimal, 0 to 0xffffffff,
// no sign and no space; its 32 bits as the signed value event files carry.
std::optional<std::int32_t> ParseLocationId(const char* text);

}  // namespace pushscan::cli
