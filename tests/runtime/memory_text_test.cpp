// Memory and text helpers: searches, comparisons, copies, fills, texts and slots.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/memory_text.h"

namespace pushscan {
namespace {

TEST(FindByte, FirstAndLastSlash) {
  const char text[] = "x/y/z";
  EXPECT_EQ(FindByte(text, 5, '/'), text + 1);
  EXPECT_EQ(FindByteReverse(text, 5, '/'), text + 3);
  EXPECT_EQ(FindByte(text, 0, 'x'), nullptr);
  EXPECT_EQ(FindByteReverse(text, 0, 'x'), nullptr);
}

}  // namespace
}  // namespace pushscan
