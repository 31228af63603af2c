// Test allocator: counts AllocZeroed blocks and fails a chosen allocation.
//
// Link the object library pushscan_counting_alloc into a test binary; its
// AllocZeroed, AllocZeroedInt and FreeBlock then take the place of the
// runtime's (the runtime keeps those three alone in one object file).
#pragma once

#include <cstdint>

namespace pushscan::alloctest {

// Starts counting afresh: no failure armed, counters at zero.
void ResetAllocCounting();
// The n-th allocation from now (1-based) gives null; 0 disarms.
void FailAllocationNumber(std::int64_t n);
// Allocations made since the last reset, failed ones not counted.
std::int64_t AllocationCount();
// Blocks made since the last reset and not yet released.
std::int64_t LiveBlocks();

// Runs body once per allocation it makes, failing each in turn; calls check
// after every run with the run's result. Returns the number of allocation
// points found. Use it as: ForEachAllocationFailure([&]{...}, [&](int){...}).
template <typename Body, typename Check>
std::int64_t ForEachAllocationFailure(Body body, Check check) {
  ResetAllocCounting();
  body();
  const std::int64_t points = AllocationCount();
  for (std::int64_t n = 1; n <= points; ++n) {
    ResetAllocCounting();
    FailAllocationNumber(n);
    check(body(), n);
  }
  ResetAllocCounting();
  return points;
}

}  // namespace pushscan::alloctest
