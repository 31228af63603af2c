// Memory and text helpers: byte-span search, compare, copy, fill, texts and zeroed blocks.
//
// Spans are a pointer and a count. The main operations take an unsigned
// pointer-sized count; the *Int twins take a signed 32-bit count where zero or
// less means an empty span. Copies take the source first, the destination second.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/errors.h"

namespace pushscan {

// Searching: a pointer into the searched span, or null.
// FindByte, EqualBytes and MoveBytes are defined inline below: the path engine
// calls them on nearly every tag and segment, where a call costs more than the work.
inline const void* FindByte(const void* data, std::size_t length, int value);
const void* FindByteReverse(const void* data, std::size_t length, int value);
const void* FindBytes(const void* data, std::size_t dataLength, const void* pattern,
                      std::size_t patternLength);
const void* FindBytesReverse(const void* data, std::size_t dataLength, const void* pattern,
                             std::size_t patternLength);

// Comparing: 1 equal, 0 different, kErrParam for a null pointer.
inline int EqualBytes(const void* a, const void* b, std::size_t count);
int EqualBytesInt(const void* a, const void* b, std::int32_t count);
// -1, 0 or 1 over unsigned bytes up to the first terminator; kErrParam for null.
int CompareText(const char* a, const char* b);

// Copying and filling (overlap-safe moves).
inline void MoveBytes(const void* source, void* destination, std::size_t count);
void MoveBytesInt(const void* source, void* destination, std::int32_t count);
void FillBytes(void* destination, int value, std::size_t count);
void FillBytesInt(void* destination, int value, std::int32_t count);

// Texts (zero-terminated). CopyText and AppendText check no bound.
int TextLength(const char* text);
int TextSize(const char* text);
int CopyText(const char* source, char* destination);
int AppendText(const char* source, char* destination);

// Memory. Blocks are zero-filled; release with FreeBlock or FreeAndClear.
// AllocZeroed, AllocZeroedInt and FreeBlock live alone in one object file so that
// a test binary may link its own counting or failing versions in their place.
void* AllocZeroed(std::size_t size);
void* AllocZeroedInt(std::int32_t size);
void FreeBlock(void* block);
void FreeAndClear(void** slot);
int ClearSlot(void** slot);

inline const void* FindByte(const void* data, std::size_t length, int value) {
  if (data == nullptr || length == 0) return nullptr;
  return std::memchr(data, value & 0xFF, length);
}

inline int EqualBytes(const void* a, const void* b, std::size_t count) {
  if (a == nullptr || b == nullptr) return kErrParam;
  if (count == 0) return 1;
  return std::memcmp(a, b, count) == 0 ? 1 : 0;
}

// memmove gives the same bytes as the front-to-back and back-to-front loops.
inline void MoveBytes(const void* source, void* destination, std::size_t count) {
  if (source == nullptr || destination == nullptr || source == destination || count == 0) return;
  std::memmove(destination, source, count);
}

// Typed forms of the slot operations, for pointer variables of any type.
template <typename T>
void FreeAndClear(T** slot) {
  if (slot == nullptr) return;
  void* block = const_cast<void*>(static_cast<const void*>(*slot));
  FreeAndClear(&block);
  *slot = nullptr;
}
template <typename T>
int ClearSlot(T** slot) {
  if (slot == nullptr) return kErrParam;
  void* block = const_cast<void*>(static_cast<const void*>(*slot));
  int result = ClearSlot(&block);
  if (result == 0) *slot = nullptr;
  return result;
}

}  // namespace pushscan
