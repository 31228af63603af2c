// Zero-filled allocation and release. Alone in this file so that a test binary can
// link counting or failing versions of exactly these three functions in its place.
#include <cstdlib>

#include "runtime/memory_text.h"

namespace pushscan {

void* AllocZeroed(std::size_t size) {
  if (size == 0) return nullptr;
  return std::calloc(1, size);
}

void* AllocZeroedInt(std::int32_t size) {
  if (size <= 0) return nullptr;
  return AllocZeroed(static_cast<std::size_t>(size));
}

void FreeBlock(void* block) { std::free(block); }

}  // namespace pushscan
