// The UTF-8 check: which byte sequences count as well-formed, and the code points they carry.
#include "runtime/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace pushscan {
namespace {

// Judges whole texts with IsUtf8 and decodes at single positions with DecodeUtf8, using byte
// strings written as escapes. Cases with a zero byte need the std::string constructor that takes a
// length, as a plain literal would end at the zero.
struct Utf8Case {
  const char* what;
  std::string bytes;
  bool wellFormed;
};

TEST(Utf8Test, JudgesWholeTexts) {
  const Utf8Case cases[] = {
      {"empty", "", true},
      {"ASCII with controls", std::string("a\tb\x01\x7f", 5), true},
      {"two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", true},
      {"last code point", "\xf4\x8f\xbf\xbf", true},
      {"a zero byte is a character", std::string("a\0b", 3), true},
      {"stray continuation", "\x80", false},
      {"overlong two bytes", "\xc0\xaf", false},
      {"overlong three bytes", "\xe0\x80\xaf", false},
      {"overlong four bytes", "\xf0\x80\x80\xaf", false},
      {"surrogate", "\xed\xa0\x80", false},
      {"above U+10FFFF", "\xf4\x90\x80\x80", false},
      {"lead byte F5", "\xf5\x80\x80\x80", false},
      {"cut short at the end", "ok\xe2\x82", false},
      {"continuation missing in the middle", "\xe2\x28\xa1", false},
  };
  for (const Utf8Case& c : cases) EXPECT_EQ(IsUtf8(c.bytes), c.wellFormed) << c.what;
}

TEST(Utf8Test, DecodesOneSequence) {
  const std::string text = "a\xe2\x82\xac";
  std::uint32_t codePoint = 0;
  // Position 1 holds E2 82 AC, whose payload bits are 2, 02 and 2C: 0x2000 + 0x80 + 0x2C = 0x20AC.
  // The result is the number of bytes used, 3 here, and 0 means nothing could be decoded.
  EXPECT_EQ(DecodeUtf8(text, 1, &codePoint), 3u);
  EXPECT_EQ(codePoint, 0x20ACu);
  EXPECT_EQ(DecodeUtf8(text, 2, &codePoint), 0u);  // inside the sequence
  EXPECT_EQ(DecodeUtf8(text, 4, &codePoint), 0u);  // past the end
}

}  // namespace
}  // namespace pushscan
