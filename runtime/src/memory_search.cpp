// Byte-span search and comparison: FindByte, FindBytes and their reverse forms, EqualBytes.
#include <cstring>

#include "runtime/memory_text.h"

namespace pushscan {
namespace {

// Searches byte spans by length, so zero bytes are ordinary data. The forward and reverse pattern
// searches share one check of their arguments, let a library scan jump to a candidate first byte,
// then compare the whole pattern there. They return a pointer into the caller's data, or null when
// nothing matches or a span is empty.
bool SearchableSpans(const void* data, std::size_t dataLength, const void* pattern,
                     std::size_t patternLength) {
  return data != nullptr && pattern != nullptr && dataLength != 0 && patternLength != 0 &&
         dataLength >= patternLength;
}

}  // namespace

const void* FindByteReverse(const void* data, std::size_t length, int value) {
  if (data == nullptr || length == 0) return nullptr;
  return ::memrchr(data, value & 0xFF, length);
}

const void* FindBytes(const void* data, std::size_t dataLength, const void* pattern,
                      std::size_t patternLength) {
  if (!SearchableSpans(data, dataLength, pattern, patternLength)) return nullptr;
  const auto* bytes = static_cast<const unsigned char*>(data);
  const auto first = *static_cast<const unsigned char*>(pattern);
  // The check above ensures patternLength is at most dataLength, so this unsigned subtraction
  // cannot wrap. With 5 data bytes and a pattern of 2, last is 3, the highest start at which the
  // pattern still fits.
  const std::size_t last = dataLength - patternLength;
  // Jump between candidate first bytes; the result is the same as testing every position.
  std::size_t p = 0;
  while (p <= last) {
    const void* hit = std::memchr(bytes + p, first, last - p + 1);
    if (hit == nullptr) return nullptr;
    p = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - bytes);
    if (std::memcmp(bytes + p, pattern, patternLength) == 0) return bytes + p;
    ++p;
  }
  return nullptr;
}

const void* FindBytesReverse(const void* data, std::size_t dataLength, const void* pattern,
                             std::size_t patternLength) {
  if (!SearchableSpans(data, dataLength, pattern, patternLength)) return nullptr;
  const auto* bytes = static_cast<const unsigned char*>(data);
  const auto first = *static_cast<const unsigned char*>(pattern);
  // Candidates are the positions 0 .. end - 1, tried from the top down.
  std::size_t end = dataLength - patternLength + 1;
  while (end > 0) {
    const void* hit = ::memrchr(bytes, first, end);
    if (hit == nullptr) return nullptr;
    const auto p = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - bytes);
    if (std::memcmp(bytes + p, pattern, patternLength) == 0) return bytes + p;
    // The failed candidate becomes the exclusive bound, so the next scan covers only lower
    // positions; a failure at 0 makes end 0 and stops the loop.
    end = p;
  }
  return nullptr;
}

int EqualBytesInt(const void* a, const void* b, std::int32_t count) {
  if (a == nullptr || b == nullptr) return kErrParam;
  if (count <= 0) return 1;
  return EqualBytes(a, b, static_cast<std::size_t>(count));
}

}  // namespace pushscan
