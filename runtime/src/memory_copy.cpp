// Overlap-safe copies and fills of byte spans: MoveBytes, FillBytes and their Int twins.
#include <cstring>

#include "runtime/memory_text.h"

namespace pushscan {

void MoveBytesInt(const void* source, void* destination, std::int32_t count) {
  if (count <= 0) return;
  MoveBytes(source, destination, static_cast<std::size_t>(count));
}

void FillBytes(void* destination, int value, std::size_t count) {
  if (destination == nullptr || count == 0) return;
  std::memset(destination, value & 0xFF, count);
}

void FillBytesInt(void* destination, int value, std::int32_t count) {
  if (count <= 0) return;
  FillBytes(destination, value, static_cast<std::size_t>(count));
}

}  // namespace pushscan
