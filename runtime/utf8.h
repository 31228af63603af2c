// UTF-8: the one check of whether bytes are well-formed UTF-8, shared by every part that asks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pushscan {

// Decodes the sequence at text[at]: its length (1 to 4) with the code point in
// *codePoint (unless null), or 0 when the bytes there are not well-formed UTF-8:
// a stray continuation byte, a lead byte 0xC0, 0xC1 or above 0xF4, a sequence cut
// short, an overlong form, a surrogate (U+D800 to U+DFFF) or a value above U+10FFFF.
std::size_t DecodeUtf8(std::string_view text, std::size_t at, std::uint32_t* codePoint);

// True when all of text is well-formed UTF-8 (the empty text is).
bool IsUtf8(std::string_view text);

}  // namespace pushscan
