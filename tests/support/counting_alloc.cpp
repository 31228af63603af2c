// Test allocator: the runtime's three allocation functions with counting and failure injection.
#include "tests/support/counting_alloc.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "runtime/memory_text.h"

namespace pushscan {
namespace {

std::atomic<std::int64_t> gAllocations{0};
std::atomic<std::int64_t> gLive{0};
std::atomic<std::int64_t> gFailAt{0};

// Every block carries a small header so that a block freed after a reset is
// still told apart from one made before it.
struct alignas(std::max_align_t) Header {
  std::uint64_t generation;
};
std::atomic<std::uint64_t> gGeneration{1};

}  // namespace

void* AllocZeroed(std::size_t size) {
  if (size == 0 || size > SIZE_MAX - sizeof(Header)) return nullptr;
  const std::int64_t failAt = gFailAt.load();
  const std::int64_t number = gAllocations.load() + 1;
  if (failAt != 0 && number == failAt) {
    gFailAt.store(0);
    return nullptr;
  }
  auto* header = static_cast<Header*>(std::calloc(1, sizeof(Header) + size));
  if (header == nullptr) return nullptr;
  header->generation = gGeneration.load();
  gAllocations.fetch_add(1);
  gLive.fetch_add(1);
  return header + 1;
}

void* AllocZeroedInt(std::int32_t size) {
  if (size <= 0) return nullptr;
  return AllocZeroed(static_cast<std::size_t>(size));
}

void FreeBlock(void* block) {
  if (block == nullptr) return;
  Header* header = static_cast<Header*>(block) - 1;
  if (header->generation == gGeneration.load()) gLive.fetch_sub(1);
  std::free(header);
}

namespace alloctest {

void ResetAllocCounting() {
  gGeneration.fetch_add(1);
  gAllocations.store(0);
  gLive.store(0);
  gFailAt.store(0);
}

void FailAllocationNumber(std::int64_t n) { gFailAt.store(n == 0 ? 0 : gAllocations.load() + n); }
std::int64_t AllocationCount() { return gAllocations.load(); }
std::int64_t LiveBlocks() { return gLive.load(); }

}  // namespace alloctest
}  // namespace pushscan
