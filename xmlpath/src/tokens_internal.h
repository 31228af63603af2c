// The tag tokenizer read one attribute at a time, so that comparisons need no attribute array.
#pragma once

#include <cstdint>

#include "xmlpath/src/layers.h"

namespace pushscan::xml {

// Offset of the first whitespace byte of a tag's content or path segment (the
// end of its name), or length.
std::uint64_t TagNameEnd(const char* text, std::uint64_t length);

// Reads the attribute that starts at or after *cursor (begin at TagNameEnd):
// 1 with *attribute filled and *cursor past it, 0 when the list ends, -1 for
// an opening double quote without a closing one.
int NextAttribute(const char* text, std::uint64_t length, std::uint64_t* cursor,
                  TagAttribute* attribute);

// 1 with the bare attribute name that ends the segment (SplitAttributePath's
// test on a path's last segment), else 0.
int BareAttributeName(const char* segment, std::uint64_t length, const char** name,
                      std::uint64_t* nameLength);

// What TokenizeTag would count, without a token.
std::uint32_t CountAttributes(const char* text, std::uint64_t length);

}  // namespace pushscan::xml
