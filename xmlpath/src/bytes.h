// Byte classes and small span helpers shared by the engine's layers.
#pragma once

#include <bit>
#include <cstdint>

#include "runtime/memory_text.h"

namespace pushscan::xml {

// Classes of the bytes that the walk stops at, one table lookup per byte.
enum ByteClass : unsigned char {
  kSpaceByte = 1,  // tab, LF, CR, space: the engine's whitespace
  kSlashByte = 2,
  kQuoteByte = 4,
  kGreaterByte = 8,
};

struct ByteClasses {
  unsigned char of[256];
  constexpr ByteClasses() : of() {
    of[static_cast<unsigned char>(' ')] = kSpaceByte;
    of[static_cast<unsigned char>('\t')] = kSpaceByte;
    of[static_cast<unsigned char>('\n')] = kSpaceByte;
    of[static_cast<unsigned char>('\r')] = kSpaceByte;
    of[static_cast<unsigned char>('/')] = kSlashByte;
    of[static_cast<unsigned char>('"')] = kQuoteByte;
    of[static_cast<unsigned char>('>')] = kGreaterByte;
  }
};
inline constexpr ByteClasses kByteClasses{};

inline bool Is(char c, unsigned classes) {
  return (kByteClasses.of[static_cast<unsigned char>(c)] & classes) != 0;
}

inline bool IsSpace(char c) { return Is(c, kSpaceByte); }

inline bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// ---- Eight bytes at a time ---------------------------------------------------
// A word's first byte in memory is its lowest one.
static_assert(std::endian::native == std::endian::little,
              "the word scans read the first byte lowest");

inline constexpr std::uint64_t kEveryByte = 0x0101010101010101u;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080u;

// The bytes at p as one unsigned word (any alignment).
template <typename Word>
inline Word LoadWord(const char* p) {
  Word word;
  __builtin_memcpy(&word, p, sizeof word);
  return word;
}

// The high bit of each byte of word below limit (at most 0x80). Only the lowest
// mark is sure: a borrow can mark bytes above it. That is all a scan asks.
inline std::uint64_t BelowMarks(std::uint64_t word, unsigned char limit) {
  return (word - kEveryByte * limit) & ~word & kHighBits;
}

// The same for bytes equal to value.
inline std::uint64_t EqualMarks(std::uint64_t word, char value) {
  return BelowMarks(word ^ (kEveryByte * static_cast<unsigned char>(value)), 1);
}

// The place in its word of the lowest mark.
inline std::uint64_t FirstMark(std::uint64_t marks) {
  return static_cast<std::uint64_t>(std::countr_zero(marks)) / 8;
}

// The high bit of each byte of word equal to value, and of no other byte.
inline std::uint64_t ExactEqualMarks(std::uint64_t word, char value) {
  const std::uint64_t x = word ^ (kEveryByte * static_cast<unsigned char>(value));
  // Exact per byte: its high bit stays clear only when the byte is zero.
  return ~(((x & ~kHighBits) + ~kHighBits) | x) & kHighBits;
}

// How many bytes carry a mark.
inline std::uint64_t MarkCount(std::uint64_t marks) { return ((marks >> 7) * kEveryByte) >> 56; }

// The bytes of a word from place `first` (1 to 7) up.
inline std::uint64_t FromByte(std::uint64_t first) { return ~std::uint64_t{0} << (8 * first); }

// How many bytes of text[0, length) equal value.
inline std::uint64_t CountByte(const char* text, std::uint64_t length, char value) {
  std::uint64_t count = 0;
  std::uint64_t i = 0;
  for (; i + 8 <= length; i += 8) {
    count += MarkCount(ExactEqualMarks(LoadWord<std::uint64_t>(text + i), value));
  }
  if (i == length) return count;
  if (length < 8) {
    for (; i < length; ++i) count += text[i] == value ? 1 : 0;
    return count;
  }
  // The last word overlaps the one before it: its first bytes are counted already.
  const std::uint64_t marks = ExactEqualMarks(LoadWord<std::uint64_t>(text + length - 8), value);
  return count + MarkCount(marks & FromByte(8 - (length - i)));
}

// Offset of the first byte equal to value in text[from, length), or length.
inline std::uint64_t FindFrom(const char* text, std::uint64_t length, std::uint64_t from,
                              char value) {
  if (from >= length) return length;
  const void* hit = FindByte(text + from, length - from, value);
  return hit == nullptr ? length : static_cast<std::uint64_t>(static_cast<const char*>(hit) - text);
}

// Marks on a word's bytes that may be in one of classes, and on every byte
// that is (only the lowest one is sure). Whitespace is marked with the other
// bytes below 0x21, below 0x23 together with '"', or below 0x30 together with
// "/" (and '"'): one test in place of two, the names of tags and paths seldom
// holding the bytes between.
inline std::uint64_t ClassMarks(std::uint64_t word, unsigned classes) {
  std::uint64_t marks = 0;
  const bool slash = (classes & kSlashByte) != 0;
  if ((classes & kSpaceByte) != 0) {
    marks |= BelowMarks(word, slash ? 0x30 : (classes & kQuoteByte) != 0 ? 0x23 : 0x21);
  } else if ((classes & kQuoteByte) != 0) {
    marks |= EqualMarks(word, '"');
  }
  if (slash && (classes & kSpaceByte) == 0) marks |= EqualMarks(word, '/');
  if ((classes & kGreaterByte) != 0) marks |= EqualMarks(word, '>');
  return marks;
}

// Offset of the first byte of text[from, length) in one of classes, or length.
// A word without a mark is passed at once; a marked byte that is in none of
// the classes (a control byte, "!") is passed on its own.
inline std::uint64_t FindClassFrom(const char* text, std::uint64_t length, std::uint64_t from,
                                   unsigned classes) {
  while (from + 8 <= length) {
    const std::uint64_t marks = ClassMarks(LoadWord<std::uint64_t>(text + from), classes);
    if (marks == 0) {
      from += 8;
      continue;
    }
    from += FirstMark(marks);
    if (Is(text[from], classes)) return from;
    ++from;
  }
  while (from < length && !Is(text[from], classes)) ++from;
  return from;
}

// Offset of the first whitespace byte in text[from, length), or length.
inline std::uint64_t FindSpaceFrom(const char* text, std::uint64_t length, std::uint64_t from) {
  return FindClassFrom(text, length, from, kSpaceByte);
}

inline std::uint64_t SkipSpaceFrom(const char* text, std::uint64_t length, std::uint64_t from) {
  while (from < length && IsSpace(text[from])) ++from;
  return from;
}

// Length of text[0, length) less the whitespace at its end.
inline std::uint64_t TrimEnd(const char* text, std::uint64_t length) {
  while (length > 0 && IsSpace(text[length - 1])) --length;
  return length;
}

// Copies count bytes to a span that does not overlap them; up to 64 bytes in
// line, a word at a time (the last word may overlap the one before it).
inline void CopyBytes(const char* from, char* to, std::uint64_t count) {
  if (count > 64) {
    MoveBytes(from, to, count);
  } else if (count >= 8) {
    for (std::uint64_t i = 0; i + 8 < count; i += 8) __builtin_memcpy(to + i, from + i, 8);
    __builtin_memcpy(to + count - 8, from + count - 8, 8);
  } else {
    for (std::uint64_t i = 0; i < count; ++i) to[i] = from[i];
  }
}

// Equal bytes; spans up to 64 bytes are compared in line, a word at a time
// (the last word may overlap the one before it).
inline bool SameBytes(const char* a, const char* b, std::uint64_t count) {
  if (count > 64) return EqualBytes(a, b, count) == 1;
  if (count >= 8) {
    for (std::uint64_t i = 0; i + 8 < count; i += 8) {
      if (LoadWord<std::uint64_t>(a + i) != LoadWord<std::uint64_t>(b + i)) return false;
    }
    return LoadWord<std::uint64_t>(a + count - 8) == LoadWord<std::uint64_t>(b + count - 8);
  }
  if (count >= 4) {
    return LoadWord<std::uint32_t>(a) == LoadWord<std::uint32_t>(b) &&
           LoadWord<std::uint32_t>(a + count - 4) == LoadWord<std::uint32_t>(b + count - 4);
  }
  for (std::uint64_t i = 0; i < count; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// The length of the longest common start of two spans, a word at a time.
inline std::uint64_t CommonLength(const char* a, std::uint64_t aLength, const char* b,
                                  std::uint64_t bLength) {
  const std::uint64_t length = aLength < bLength ? aLength : bLength;
  std::uint64_t i = 0;
  for (; i + 8 <= length; i += 8) {
    const std::uint64_t differ = LoadWord<std::uint64_t>(a + i) ^ LoadWord<std::uint64_t>(b + i);
    if (differ != 0) return i + static_cast<std::uint64_t>(std::countr_zero(differ)) / 8;
  }
  while (i < length && a[i] == b[i]) ++i;
  return i;
}

// Both spans of the same length and the same bytes (a first byte that differs
// settles it without the call).
inline bool SameSpan(const char* a, std::uint64_t aLength, const char* b, std::uint64_t bLength) {
  if (aLength != bLength) return false;
  if (aLength == 0) return true;
  return a[0] == b[0] && SameBytes(a, b, aLength);
}

}  // namespace pushscan::xml
