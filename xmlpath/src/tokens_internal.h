// The tag tokenizer read one attribute at a time, so that comparisons need no attribute array.
#pragma once

#include <cstdint>

#include "xmlpath/src/bytes.h"
#include "xmlpath/src/layers.h"

namespace pushscan::xml {

// Offset of the first whitespace byte of a tag's content or path segment (the
// end of its name), or length.
std::uint64_t TagNameEnd(const char* text, std::uint64_t length);

// Reads the attribute that starts at or after *cursor (begin at TagNameEnd):
// 1 with *attribute filled and *cursor past it, 0 when the list ends, -1 for
// an opening double quote without a closing one. In line: the walk reads
// every attribute of the document and of the paths with it.
inline int NextAttribute(const char* text, std::uint64_t length, std::uint64_t* cursor,
                         TagAttribute* attribute) {
  const std::uint64_t start = SkipSpaceFrom(text, length, *cursor);
  if (start >= length) {
    *cursor = length;
    return 0;
  }
  const std::uint64_t equals = FindFrom(text, length, start, '=');
  if (equals == length) {
    // A name without "=" takes the rest of the text and ends the list.
    *attribute = {text + start, TrimEnd(text + start, length - start), nullptr, 0};
    *cursor = length;
    return 1;
  }
  const std::uint64_t open = FindFrom(text, length, equals + 1, '"');
  if (open == length) {
    *cursor = length;  // an unquoted value ends the list silently
    return 0;
  }
  const std::uint64_t close = FindFrom(text, length, open + 1, '"');
  if (close == length) return -1;
  *attribute = {text + start, TrimEnd(text + start, equals - start), text + open, close - open + 1};
  *cursor = close + 1;
  return 1;
}

// 1 with the bare attribute name that ends the segment (the test of a path's
// last segment), else 0.
int BareAttributeName(const char* segment, std::uint64_t length, const char** name,
                      std::uint64_t* nameLength);

}  // namespace pushscan::xml
