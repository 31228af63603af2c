// Runtime under injected faults: failed allocations, a failing stream open; nothing may leak.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "runtime/files.h"
#include "runtime/memory_text.h"
#include "runtime/resources.h"
#include "runtime/threads.h"
#include "tests/runtime/resource_file.h"
#include "tests/runtime/temp_dir.h"
#include "tests/support/counting_alloc.h"

// The test binary links with --wrap=fdopen, so the runtime's fdopen lands here.
namespace {
// The flag is raised just around the call under test and lowered before the checks, so other
// streams opened by this binary still reach the library.
std::atomic<bool> gFailFdopen{false};
}
// The linker binds this name to the library's own fdopen. Calling plain fdopen inside the wrapper
// would lead straight back to the wrapper. C linkage keeps both names unmangled, as the linker
// option needs.
extern "C" std::FILE* __real_fdopen(int fd, const char* mode);
extern "C" std::FILE* __wrap_fdopen(int fd, const char* mode) {
  if (gFailFdopen.load()) return nullptr;
  return __real_fdopen(fd, mode);
}

namespace pushscan {
namespace {

using alloctest::AllocationCount;
using alloctest::ForEachAllocationFailure;
using alloctest::LiveBlocks;
using alloctest::ResetAllocCounting;
using testing::ResourceFile;

// The block goes in first because the directory entries need its offset. It starts at 16, right
// after the pointer area, and takes 4 + 11 bytes, so the directory lands at 31. Ids 1 and 2 of
// type 0 share that block. The caller closes the stream.
std::FILE* OpenSample() {
  ResourceFile file;
  const auto block = file.AddBlock("sample data");
  file.AddDirectory(0, {{0, 1, block}, {0, 2, block}});
  return file.Open();
}

TEST(ResourceAllocationFailures, EachFailureGivesMemoryAndLeaksNothing) {
  std::FILE* stream = OpenSample();
  ASSERT_NE(stream, nullptr);
  using Reader = void* (*)(std::FILE*, int, int, int*);
  // Both functions share one signature, so a single body covers them. Naming Reader in the list
  // gives its elements a common type.
  for (Reader reader : {Reader{&FindResourceBlock}, Reader{&CopyResourceBlock}}) {
    int status = 0;
    // Each body reports whether it got data and releases what it got.
    const auto points = ForEachAllocationFailure(
        [&] {
          // Id 2 is the second entry, so a match on the type alone is not enough. The stream is
          // shared by the runs, so a lookup must work from whatever position the last one left.
          void* data = reader(stream, 0, 2, &status);
          FreeBlock(data);
          return data != nullptr;
        },
        [&](bool gotData, std::int64_t n) {
          EXPECT_FALSE(gotData) << "allocation " << n;
          EXPECT_EQ(status, kErrMemory) << "allocation " << n;
          EXPECT_EQ(LiveBlocks(), 0) << "allocation " << n;
        });
    EXPECT_GE(points, 2);  // the directory table and the block, at least
  }
  std::fclose(stream);
}

TEST(ResourceAllocationFailures, NewMovableGivesNullAndLeaksNothing) {
  std::FILE* stream = OpenSample();
  ASSERT_NE(stream, nullptr);
  ForEachAllocationFailure(
      [&] {
        MovableBlock* block = NewMovableFromResource(stream, 0, 1);
        DisposeMovable(block);
        return block != nullptr;
      },
      [&](bool gotBlock, std::int64_t n) {
        EXPECT_FALSE(gotBlock) << "allocation " << n;
        EXPECT_EQ(LiveBlocks(), 0) << "allocation " << n;
      });
  // Counting restarts so that the two live blocks below belong to this one call.
  ResetAllocCounting();
  MovableBlock* block = NewMovableFromResource(stream, 0, 1);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(LiveBlocks(), 2);  // header and data
  DisposeMovable(block);
  EXPECT_EQ(LiveBlocks(), 0);
  std::fclose(stream);
}

// Lengths stored in the file are checked against it before anything is allocated.
TEST(ResourceAllocationFailures, OversizedLengthsAllocateNothing) {
  struct Case {
    const char* what;
    bool hugeBlock;
    std::int32_t count;
  };
  const Case cases[] = {
      {"block of 2^31 - 1 bytes", true, 1},
      {"directory of the largest count", false, kResourceEntryMax},
      {"directory of 100000 entries", false, 100000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResourceFile file;
    // A huge block claims 0x7FFFFFFF bytes but has one. In the other cases the block is sound and
    // the directory's count is the false value.
    const auto block = file.AddBlockWithLength(c.hugeBlock ? 0x7FFFFFFF : 1, "x");
    // One 12-byte entry is written whatever the count says, so a count of 100000 claims 1,200,000
    // bytes that the file lacks.
    file.AddDirectoryWithCount(0, c.count, {{0, 1, block}});
    std::FILE* stream = file.Open();
    ASSERT_NE(stream, nullptr);
    ResetAllocCounting();
    int status = 0;
    EXPECT_EQ(FindResourceBlock(stream, 0, 1, &status), nullptr);
    EXPECT_EQ(status, kErrIO);
    EXPECT_EQ(AllocationCount(), c.hugeBlock ? 1 : 0);  // the directory table only
    EXPECT_EQ(LiveBlocks(), 0);
    std::fclose(stream);
  }
}

TEST(LockAllocationFailures, CreationGivesNull) {
  const auto mutexPoints = ForEachAllocationFailure(
      [] {
        MutexRef mutex = NewMutex(0);
        const bool made = mutex != nullptr;
        if (made) {
          // Disposing inside the body keeps a successful run from leaving a live block behind.
          EXPECT_EQ(DisposeMutex(&mutex), 0);
        }
        return made;
      },
      [](bool made, std::int64_t) {
        EXPECT_FALSE(made);
        EXPECT_EQ(LiveBlocks(), 0);
      });
  // A mutex is expected to cost exactly one allocation, so a second one added to NewMutex breaks
  // this check.
  EXPECT_EQ(mutexPoints, 1);
  const auto conditionPoints = ForEachAllocationFailure(
      [] {
        ConditionRef condition = NewCondition(0);
        const bool made = condition != nullptr;
        if (made) {
          EXPECT_EQ(DisposeCondition(&condition), 0);
        }
        return made;
      },
      [](bool made, std::int64_t) {
        EXPECT_FALSE(made);
        EXPECT_EQ(LiveBlocks(), 0);
      });
  EXPECT_EQ(conditionPoints, 1);
}

class TempStreamFaults : public testing::TempDirTest {};

TEST_F(TempStreamFaults, AFileThatCannotBeOpenedIsRemoved) {
  char name[32] = "job";
  gFailFdopen.store(true);
  std::FILE* stream = CreateTempStream(Dir(), name, kOpenCreate);
  gFailFdopen.store(false);
  EXPECT_EQ(stream, nullptr);
  // The name must not have gained its suffix, since the file it would point to is gone.
  EXPECT_STREQ(name, "job");
  EXPECT_TRUE(Entries().empty());
}

// Opening at the end also depends on fdopen. Only the null result is checked here, not whether "f"
// exists afterwards.
TEST_F(TempStreamFaults, OpenAtEndFailsCleanly) {
  gFailFdopen.store(true);
  std::FILE* stream = OpenStream(Dir(), "f", kOpenAtEnd);
  gFailFdopen.store(false);
  EXPECT_EQ(stream, nullptr);
}

}  // namespace
}  // namespace pushscan
