// Zero-filled allocation and release. Alone in this file so that a test binary can
// link counting or failing versions of exactly these three functions in its place.
#include <cstdlib>

#include "runtime/memory_text.h"

namespace pushscan {

// glibc's calloc never takes a block from the per-thread cache that malloc and
// free keep, so small blocks are made by malloc and cleared by FillBytes (in its
// own file, where the compiler cannot fold the pair back into calloc); large
// ones keep calloc, which can hand out pages the kernel has already cleared.
constexpr std::size_t kClearedHere = 1024;

void* AllocZeroed(std::size_t size) {
  if (size == 0) return nullptr;
  if (size > kClearedHere) return std::calloc(1, size);
  void* block = std::malloc(size);
  FillBytes(block, 0, size);
  return block;
}

void* AllocZeroedInt(std::int32_t size) {
  if (size <= 0) return nullptr;
  return AllocZeroed(static_cast<std::size_t>(size));
}

void FreeBlock(void* block) { std::free(block); }

}  // namespace pushscan
