// Text from outside made safe for a terminal: control bytes and broken UTF-8 shown escaped.
#include "host/cli/printable.h"

#include <cstdint>
#include <cstdio>

#include "runtime/utf8.h"

namespace pushscan::cli {
namespace {

void AppendEscaped(std::string* out, std::string_view bytes) {
  for (unsigned char byte : bytes) {
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
    out->append(escaped);
  }
}

bool IsControl(std::uint32_t codePoint) {
  return codePoint < 0x20 || (codePoint >= 0x7f && codePoint <= 0x9f);
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    std::uint32_t codePoint = 0;
    std::size_t length = DecodeUtf8(text, at, &codePoint);
    if (length == 0) length = 1;  // not UTF-8: this one byte is escaped
    std::string_view sequence = text.substr(at, length);
    if (length == 1 && static_cast<unsigned char>(sequence[0]) >= 0x80) {
      AppendEscaped(&out, sequence);
    } else if (IsControl(codePoint)) {
      AppendEscaped(&out, sequence);
    } else {
      out.append(sequence);
    }
    at += length;
  }
  return out;
}

}  // namespace pushscan::cli
