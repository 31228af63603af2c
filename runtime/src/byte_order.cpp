// Byte order: the host's order code, NeedsByteSwap and SwapItems.
#include <cstring>

#include "runtime/resources.h"

namespace pushscan {
namespace {

// The first byte in memory of 0x0102: 2 (little) or 1 (big).
int HostByteOrder() {
  const std::uint16_t probe = 0x0102;
  unsigned char first = 0;
  std::memcpy(&first, &probe, 1);
  return first;
}

bool KnownOrder(int order) { return static_cast<unsigned>(order) <= 2u; }

}  // namespace

int NeedsByteSwap(int orderA, int orderB) {
  if (!KnownOrder(orderA) || !KnownOrder(orderB)) return kErrParam;
  if (orderA == kByteOrderHost) orderA = HostByteOrder();
  if (orderB == kByteOrderHost) orderB = HostByteOrder();
  return orderA != orderB ? 1 : 0;
}

void SwapItems(void* data, int itemSize, int count) {
  if (data == nullptr || count <= 0 || (itemSize != 2 && itemSize != 4)) return;
  auto* item = static_cast<unsigned char*>(data);
  for (int i = 0; i < count; ++i, item += itemSize) {
    for (int low = 0, high = itemSize - 1; low < high; ++low, --high) {
      const unsigned char byte = item[low];
      item[low] = item[high];
      item[high] = byte;
    }
  }
}

}  // namespace pushscan
