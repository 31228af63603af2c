// Small helpers shared by the subcommands: JSON output, hex, reading a file or stdin.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pushscan::cli {

// A JSON string literal for bytes: quotes, escapes, non-UTF-8 bytes as \u00XX.
std::string JsonString(std::string_view bytes);

// Lowercase hex of bytes, and its inverse (nullopt for odd length or a non-hex digit).
std::string ToHex(const std::uint8_t* bytes, std::size_t length);
std::optional<std::vector<std::uint8_t>> FromHex(std::string_view hex);

// The whole content of a file, or of standard input for "-"; nullopt with a
// message on stderr (prefixed by who) when it cannot be read.
std::optional<std::string> ReadInput(const char* who, const char* path);

// True when arg is "--help" or "-h".
bool IsHelp(const char* arg);

// Parses a whole decimal or 0x-prefixed integer into the signed 32-bit range.
std::optional<std::int32_t> ParseInt32(const char* text);

}  // namespace pushscan::cli
