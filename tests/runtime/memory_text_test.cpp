// Memory and text helpers: searches, comparisons, copies, fills, texts, blocks and slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runtime/memory_text.h"

namespace pushscan {
namespace {

// Index of a found pointer within base, or -1 for null.
long IndexIn(const void* base, const void* found) {
  // Turns "not found" into a number, so the tables can hold hits and misses in one column. A
  // non-null found must point into base, or the subtraction has no meaning.
  if (found == nullptr) return -1;
  return static_cast<const char*>(found) - static_cast<const char*>(base);
}

// One row serves both directions: first is what the forward search finds, last what the reverse
// search finds. They are equal when the byte occurs once.
struct ByteSearchCase {
  const char* data;
  // Given separately because the data may hold zero bytes, and because a row may search less than
  // the whole literal.
  std::size_t length;
  int value;
  long first;
  long last;
};

TEST(FindByte, FirstAndLastOccurrence) {
  const ByteSearchCase cases[] = {
      {"x/y/z", 5, '/', 1, 3},
      {"x/y/z", 0, '/', -1, -1},  // empty span, whatever the data
      {"x/y/z", 5, 'q', -1, -1},
      {"x/y/z", 5, 0x100 + '/', 1, 3},  // only the low 8 bits count
      {"x/y/z", 5, -256 + 'z', 4, 4},
      {"ab\0ab", 5, 0, 2, 2},
      {"\xC3\x61\xC3", 3, 0xC3, 0, 2},
      {"\xC3\x61\xC3", 3, -61, 0, 2},  // -61 is 0xC3 in its low 8 bits
      {"abc", 1, 'c', -1, -1},         // the count bounds the scan
  };
  for (const auto& c : cases) {
    // The explicit length keeps embedded zero bytes in the trace and stops where the search stops.
    SCOPED_TRACE(std::string(c.data, c.length) + " value " + std::to_string(c.value));
    EXPECT_EQ(IndexIn(c.data, FindByte(c.data, c.length, c.value)), c.first);
    EXPECT_EQ(IndexIn(c.data, FindByteReverse(c.data, c.length, c.value)), c.last);
  }
  // A null span is a miss even with a count of 4; nothing is read through it.
  EXPECT_EQ(FindByte(nullptr, 4, 'a'), nullptr);
  EXPECT_EQ(FindByteReverse(nullptr, 4, 'a'), nullptr);
}

// Strings carry their own sizes, so data and pattern may contain zero bytes, as the last row of
// the table does.
struct PatternCase {
  std::string data;
  std::string pattern;
  long first;
  long last;
};

// In "aaaa" the pattern "aaa" fits at 0 and at 1, so the two directions must give different
// answers although the occurrences overlap.
TEST(FindBytes, FirstAndLastOccurrence) {
  const PatternCase cases[] = {
      {"<a><b><a>", "<a>", 0, 6},
      {"abc", "abc", 0, 0},  // equal lengths: position 0 only
      {"abc", "abd", -1, -1},
      {"ab", "abc", -1, -1},  // pattern longer than data
      {"aaaa", "aaa", 0, 1},  // overlapping occurrences
      {"xxab", "ab", 2, 2},   // at the very end
      {"abxab", "ab", 0, 3},
      {"aab", "ab", 1, 1},  // a false start just before the hit
      {"abab", "ba", 1, 1},
      {"xya", "ab", -1, -1},  // first byte only at the last position, no room
      {std::string("a\0b\0b", 5), std::string("\0b", 2), 1, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data + " / " + c.pattern);
    const void* d = c.data.data();
    EXPECT_EQ(IndexIn(d, FindBytes(d, c.data.size(), c.pattern.data(), c.pattern.size())), c.first);
    EXPECT_EQ(IndexIn(d, FindBytesReverse(d, c.data.size(), c.pattern.data(), c.pattern.size())),
              c.last);
  }
}

// An empty pattern finds nothing, unlike strstr, which reports a match at the start.
TEST(FindBytes, RefusesNullAndEmpty) {
  const char data[] = "abc";
  using Search = const void* (*)(const void*, std::size_t, const void*, std::size_t);
  for (Search search : {Search{&FindBytes}, Search{&FindBytesReverse}}) {
    EXPECT_EQ(search(nullptr, 3, "a", 1), nullptr);
    EXPECT_EQ(search(data, 3, nullptr, 1), nullptr);
    EXPECT_EQ(search(data, 0, "a", 1), nullptr);
    EXPECT_EQ(search(data, 3, "a", 0), nullptr);
  }
}

// The searches skip ahead between candidates; they must agree with a plain
// test of every position.
TEST(FindBytes, AgreesWithTestingEveryPosition) {
  // The fixed seed gives the same sequence on each run, so a failing round can be repeated. Up to
  // 23 data bytes and 1 to 4 pattern bytes from just three letters make hits, overlaps and false
  // starts frequent.
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    std::vector<unsigned char> data(random() % 24);
    std::vector<unsigned char> pattern(1 + random() % 4);
    for (auto& b : data) b = static_cast<unsigned char>('a' + random() % 3);
    for (auto& b : pattern) b = static_cast<unsigned char>('a' + random() % 3);
    long first = -1;
    long last = -1;
    // Written as a sum because the sizes are unsigned: with 2 data bytes and 4 pattern bytes, 0 +
    // 4 <= 2 ends the loop at once, while 2 - 4 would wrap to a huge bound.
    for (std::size_t p = 0; p + pattern.size() <= data.size(); ++p) {
      if (std::memcmp(data.data() + p, pattern.data(), pattern.size()) != 0) continue;
      // Set at the first hit and then kept, while last moves on with each further hit; both stay
      // -1 when there is none.
      if (first < 0) first = static_cast<long>(p);
      last = static_cast<long>(p);
    }
    const void* d = data.data();
    // The assertions end the test at the first disagreement, so one fault does not fill the log
    // with up to 2000 rounds.
    ASSERT_EQ(IndexIn(d, FindBytes(d, data.size(), pattern.data(), pattern.size())), first);
    ASSERT_EQ(IndexIn(d, FindBytesReverse(d, data.size(), pattern.data(), pattern.size())), last);
  }
}

// The result is 1 for equal and 0 for different, the reverse of memcmp's zero for equal. Nulls are
// refused even with a count of 0, while two valid pointers with a count of 0 are equal.
TEST(EqualBytes, ResultsAndNulls) {
  struct Case {
    const char* a;
    const char* b;
    long count;
    int expected;
  };
  const Case cases[] = {
      {"abc", "abc", 3, 1},         {"abc", "abd", 3, 0}, {"abc", "abd", 2, 1},
      {"abc", "xyz", 0, 1},         {"\xC3", "a", 1, 0},  {nullptr, "a", 1, kErrParam},
      {"a", nullptr, 0, kErrParam},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    EXPECT_EQ(EqualBytes(c.a, c.b, static_cast<std::size_t>(c.count)), c.expected);
    EXPECT_EQ(EqualBytesInt(c.a, c.b, static_cast<std::int32_t>(c.count)), c.expected);
  }
  // A negative count acts as an empty one, but the null check still comes first. Such counts stay
  // out of the table because the cast to std::size_t would make them huge.
  EXPECT_EQ(EqualBytesInt("abc", "xyz", -4), 1);
  EXPECT_EQ(EqualBytesInt(nullptr, nullptr, -4), kErrParam);
}

// The results are exactly -1, 0 and 1, not just a sign as with strcmp. Bytes compare as unsigned:
// 0xC3 is 195 and sorts after 'a', which is 97; as a signed char it would be -61 and sort before
// it. A text that is a prefix of the other one comes first.
TEST(CompareText, OrdersUnsignedBytes) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  const Case cases[] = {
      {"abc", "abc", 0},
      {"abc", "abd", -1},
      {"abd", "abc", 1},
      {"a", "\xC3", -1},
      {"\xC3", "a", 1},
      {"ab", "abc", -1},
      {"abc", "ab", 1},
      {"", "", 0},
      {"", "a", -1},
      {"zzzzzz", "zzzzzzzzz", -1},
      {nullptr, "a", kErrParam},
      {"a", nullptr, kErrParam},
      {nullptr, nullptr, kErrParam},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + " vs " + (c.b ? c.b : "(null)"));
    EXPECT_EQ(CompareText(c.a, c.b), c.expected);
  }
}

// The source comes first and the destination second, the other way round from memmove. Moving
// right, a plain front-to-back copy would spread the leading '0' over the whole span; moving left,
// a back-to-front copy would spread the final '9'.
TEST(MoveBytes, ShiftsWithinOneBuffer) {
  char right[] = "0123456789__";
  MoveBytes(right, right + 1, 10);
  EXPECT_STREQ(right, "00123456789_");
  char left[] = "_0123456789";
  MoveBytesInt(left + 1, left, 10);
  EXPECT_STREQ(left, "01234567899");
}

// Every overlap and alignment gives the bytes of a copy through a separate buffer.
TEST(MoveBytes, MatchesACopyThroughABuffer) {
  // Offsets 0 to 8 on both sides cover moves to the left, to the right and onto the same place.
  // The count grows until the further of the two spans reaches the end of the 24 bytes.
  for (std::size_t from = 0; from < 9; ++from) {
    for (std::size_t to = 0; to < 9; ++to) {
      for (std::size_t count = 0; count + std::max(from, to) <= 24; ++count) {
        unsigned char buffer[24];
        // Each byte holds its own index, so a byte taken from the wrong place cannot pass for the
        // right one.
        for (std::size_t i = 0; i < sizeof buffer; ++i) buffer[i] = static_cast<unsigned char>(i);
        unsigned char expected[24];
        std::memcpy(expected, buffer, sizeof buffer);
        std::vector<unsigned char> staged(buffer + from, buffer + from + count);
        // An empty vector may give a null pointer, which must not be handed to memcpy even for
        // zero bytes.
        if (count > 0) std::memcpy(expected + to, staged.data(), count);
        MoveBytes(buffer + from, buffer + to, count);
        // Compares the whole buffer, so a write outside the destination span is caught as well.
        ASSERT_EQ(std::memcmp(buffer, expected, sizeof buffer), 0)
            << "from " << from << " to " << to << " count " << count;
      }
    }
  }
}

// Nulls, zero and negative counts are silently ignored, as there is no result to report them. The
// last move has the same source and destination and must also keep the text.
TEST(MoveBytes, NullOrEmptyDoesNothing) {
  char buffer[] = "abcd";
  MoveBytes(nullptr, buffer, 4);
  MoveBytes("wxyz", nullptr, 4);
  MoveBytes("wxyz", buffer, 0);
  MoveBytesInt("wxyz", buffer, 0);
  MoveBytesInt("wxyz", buffer, -3);
  MoveBytes(buffer, buffer, 4);
  EXPECT_STREQ(buffer, "abcd");
}

// The largest span ends at 7 + 19 = 26, which leaves bytes behind it in the 32-byte buffer to show
// an overrun; from start 1 on there are bytes before it too.
TEST(FillBytes, FillsOnlyTheSpanAtEveryAlignment) {
  for (std::size_t start = 0; start < 8; ++start) {
    for (std::size_t count = 0; count < 20; ++count) {
      unsigned char buffer[32];
      std::memset(buffer, 0x11, sizeof buffer);
      FillBytesInt(buffer + start, 0x1C8, static_cast<std::int32_t>(count));  // low byte 0xC8
      for (std::size_t i = 0; i < sizeof buffer; ++i) {
        // The span is half open: with start 3 and count 2, bytes 3 and 4 are filled and byte 5
        // keeps its 0x11.
        const bool inside = i >= start && i < start + count;
        ASSERT_EQ(buffer[i], inside ? 0xC8 : 0x11) << "start " << start << " count " << count;
      }
    }
  }
}

TEST(FillBytes, NullOrEmptyDoesNothing) {
  char buffer[] = "abcd";
  FillBytes(nullptr, 'x', 4);
  FillBytes(buffer, 'x', 0);
  FillBytesInt(buffer, 'x', -1);
  FillBytesInt(nullptr, 'x', 4);
  EXPECT_STREQ(buffer, "abcd");
  // The ignored calls are followed by a real one, so the test cannot pass with a FillBytes that
  // never writes.
  FillBytes(buffer, 'x', 4);
  EXPECT_STREQ(buffer, "xxxx");
}

// TextSize counts the terminator and TextLength does not, so the size is what a copy of the text
// needs.
TEST(Texts, LengthAndSize) {
  EXPECT_EQ(TextLength(nullptr), kErrParam);
  EXPECT_EQ(TextLength(""), 0);
  EXPECT_EQ(TextLength("abc"), 3);
  EXPECT_EQ(TextSize(""), 1);
  EXPECT_EQ(TextSize("abc"), 4);
}

// The source comes before the destination, and the result is the length without the terminator. No
// size is passed, so the caller must provide room for the text and its terminator.
TEST(Texts, CopyText) {
  char out[8];
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(CopyText("abc", out), 3);
  // Compares all 8 bytes: 4 are written for "abc", and the '#' after them must be untouched.
  EXPECT_EQ(std::memcmp(out, "abc\0####", 8), 0);
  EXPECT_EQ(CopyText("", out), 0);
  EXPECT_STREQ(out, "");
  char kept[] = "keep";
  EXPECT_EQ(CopyText(nullptr, kept), kErrParam);
  EXPECT_STREQ(kept, "keep");
  EXPECT_EQ(CopyText("abc", nullptr), kErrParam);
}

// Returns the length of the joined text, not of the part added: "de" after "abc" gives 5. A null
// source is refused and the text in out stays as it was.
TEST(Texts, AppendText) {
  struct Case {
    const char* start;
    const char* source;
    int expected;
    const char* result;
  };
  const Case cases[] = {
      {"abc", "", 3, "abc"}, {"abc", "de", 5, "abcde"},          {"", "de", 2, "de"},
      {"", "", 0, ""},       {"abc", nullptr, kErrParam, "abc"},
  };
  for (const auto& c : cases) {
    char out[16] = {};
    std::strcpy(out, c.start);
    EXPECT_EQ(AppendText(c.source, out), c.expected);
    EXPECT_STREQ(out, c.result);
  }
  EXPECT_EQ(AppendText("a", nullptr), kErrParam);
}

// A size of zero or less gives null, so null does not always mean that memory ran out. Releasing
// null is allowed, and callers need no check before FreeBlock.
TEST(Blocks, ZeroFilledOrNull) {
  EXPECT_EQ(AllocZeroed(0), nullptr);
  EXPECT_EQ(AllocZeroedInt(0), nullptr);
  EXPECT_EQ(AllocZeroedInt(-5), nullptr);
  for (void* block : {AllocZeroed(37), AllocZeroedInt(37)}) {
    ASSERT_NE(block, nullptr);
    const auto* bytes = static_cast<const unsigned char*>(block);
    for (int i = 0; i < 37; ++i) EXPECT_EQ(bytes[i], 0) << i;
    FreeBlock(block);
  }
  FreeBlock(nullptr);
}

// A block that was written and released comes back cleared, on both sides of
// the size up to which AllocZeroed clears blocks itself.
TEST(Blocks, ReusedBlocksComeBackZeroFilled) {
  for (const std::size_t size : {24u, 1024u, 1025u, 5000u}) {
    auto* used = static_cast<unsigned char*>(AllocZeroed(size));
    ASSERT_NE(used, nullptr);
    // Leaves non-zero bytes behind, so a block that reuses this memory without being cleared is
    // noticed. The allocator may also hand out other memory, which has to be zero just the same.
    for (std::size_t i = 0; i < size; ++i) used[i] = 0xAB;
    FreeBlock(used);
    const auto* again = static_cast<const unsigned char*>(AllocZeroed(size));
    ASSERT_NE(again, nullptr);
    // Counting the wrong bytes gives one failure per size instead of one for each byte.
    std::size_t nonZero = 0;
    for (std::size_t i = 0; i < size; ++i) nonZero += again[i] != 0 ? 1 : 0;
    EXPECT_EQ(nonZero, 0u) << size;
    FreeBlock(const_cast<unsigned char*>(again));
  }
}

// The slot is set to null along with the release, so a second call on it releases nothing twice.
// It works on typed slots as well, as the char* below shows.
TEST(Slots, FreeAndClearReleasesAndResets) {
  void* slot = AllocZeroed(8);
  FreeAndClear(&slot);
  EXPECT_EQ(slot, nullptr);
  FreeAndClear(&slot);  // holds null: nothing happens
  FreeAndClear(static_cast<void**>(nullptr));
  char* text = static_cast<char*>(AllocZeroed(4));
  FreeAndClear(&text);
  EXPECT_EQ(text, nullptr);
}

// Unlike FreeAndClear, this reports a slot that is already null as kErrParam, so the second call
// on the same slot gives a different result from the first.
TEST(Slots, ClearSlotResetsWithoutReleasing) {
  char local = 0;
  void* slot = &local;  // not a block: ClearSlot must not release it
  EXPECT_EQ(ClearSlot(&slot), 0);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(ClearSlot(&slot), kErrParam);
  EXPECT_EQ(ClearSlot(static_cast<void**>(nullptr)), kErrParam);
  // A literal is not a block either, and this slot has a const type; the same two results are
  // expected from it.
  const char* text = "abc";
  EXPECT_EQ(ClearSlot(&text), 0);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(ClearSlot(&text), kErrParam);
}

}  // namespace
}  // namespace pushscan
