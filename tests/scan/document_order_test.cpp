// The page order of a document joined from two presses: appended pages, fronts and backs interleaved.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan/document_batch.h"

namespace pushscan::scan {
namespace {

// "f1" for base's first page, "b3" for added's third.
std::string Order(int base, int added, bool interleave) {
  std::string text;
  for (const auto& [fromAdded, index] : JoinOrder(base, added, interleave))
    text +=
        (text.empty() ? "" : " ") + std::string(fromAdded ? "b" : "f") + std::to_string(index + 1);
  return text;
}

TEST(ScanDocumentOrder, AppendedOrInterleavedWithTheBacksLastFirst) {
  struct Case {
    int base, added;
    bool interleave;
    const char* order;
  } cases[] = {
      {1, 1, false, "f1 b1"},
      {2, 3, false, "f1 f2 b1 b2 b3"},
      {0, 2, false, "b1 b2"},
      // The stack turned over: its last sheet's back is read first.
      {3, 3, true, "f1 b3 f2 b2 f3 b1"},
      {1, 1, true, "f1 b1"},
      // A count that differs: the pairs, then what is left in its own order.
      {3, 1, true, "f1 b1 f2 f3"},
      {1, 3, true, "f1 b3 b2 b1"},
      {0, 0, true, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Order(c.base, c.added, c.interleave), c.order) << c.base << " " << c.added;
}

}  // namespace
}  // namespace pushscan::scan
