// UTF-8: the one check of whether bytes are well-formed UTF-8, shared by every part that asks.
#include "runtime/utf8.h"

namespace pushscan {
namespace {

// Length, payload mask and least code point of a sequence by its lead byte.
struct Utf8Lead {
  std::size_t length;
  std::uint32_t mask;
  std::uint32_t lowest;
};

Utf8Lead ClassifyLead(unsigned char lead) {
  if (lead < 0x80) return {1, 0x7F, 0};
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x1F, 0x80};
  if (lead >= 0xE0 && lead <= 0xEF) return {3, 0x0F, 0x800};
  if (lead >= 0xF0 && lead <= 0xF4) return {4, 0x07, 0x10000};
  return {0, 0, 0};
}

}  // namespace

std::size_t DecodeUtf8(std::string_view text, std::size_t at, std::uint32_t* codePoint) {
  if (at >= text.size()) return 0;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const Utf8Lead lead = ClassifyLead(byte(at));
  if (lead.length == 0 || text.size() - at < lead.length) return 0;
  std::uint32_t value = byte(at) & lead.mask;
  for (std::size_t k = 1; k < lead.length; ++k) {
    if ((byte(at + k) & 0xC0) != 0x80) return 0;
    value = value << 6 | (byte(at + k) & 0x3Fu);
  }
  if (value < lead.lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  if (codePoint != nullptr) *codePoint = value;
  return lead.length;
}

bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = DecodeUtf8(text, i, nullptr);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace pushscan
