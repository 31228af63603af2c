// Allocation failures: every failure point of building and judging gives a code and leaks nothing.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "protocol/protocol.h"
#include "runtime/memory_text.h"
#include "tests/protocol/saved_documents.h"
#include "tests/support/counting_alloc.h"

namespace pushscan {
namespace {

using alloctest::ForEachAllocationFailure;
using alloctest::LiveBlocks;

// Memory running out here, or in the engine (kPathErrNoMemory passed up).
const std::set<ProtocolStatus> kMemoryCodes = {kStatusNoMemory, 65525};

struct BuildCase {
  const char* name;
  CommandKind kind;
  const char* jobId;
  std::uint8_t useJobId;
};

// Body builds and frees one document, and check judges the run in which allocation n failed. The
// document pointer lives outside both so that check can see what body was given.
TEST(AllocationFailure, BuildingReleasesEverything) {
  const BuildCase cases[] = {
      {"startjob", kStartJob, nullptr, 0},
      {"endjob", kEndJob, "0000002A", 0},
      {"modeshift", kModeShift, nullptr, 0},
      {"modeshift with job id", kModeShift, "12", 1},
  };
  for (const BuildCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A failure while making ModeShift's second pair ends the build with 512.
    std::set<ProtocolStatus> allowed = kMemoryCodes;
    if (c.kind == kModeShift) allowed.insert(kStatusFailed);
    char* document = nullptr;
    std::set<ProtocolStatus> seen;
    auto body = [&] {
      // A value outside the allowed set, so a build that returned without writing its status fails
      // the check.
      ProtocolStatus status = 0xBEEF;
      document = BuildCommandDocument(c.kind, c.jobId, c.useJobId, &status);
      FreeBlock(document);
      return status;
    };
    auto check = [&](ProtocolStatus status, std::int64_t n) {
      SCOPED_TRACE(n);
      EXPECT_TRUE(allowed.count(status)) << status << " " << ProtocolStatusName(status);
      seen.insert(status);
      // Body frees the block but does not clear the pointer, so a document handed back despite the
      // failure would still show here as non-null.
      EXPECT_EQ(document, nullptr);
      EXPECT_EQ(LiveBlocks(), 0);
    };
    // At least one failure point must have been tried; otherwise the checks above would have
    // passed without running.
    EXPECT_GT(ForEachAllocationFailure(body, check), 0);
    // This works both ways: ModeShift must reach the failure that gives this code, and the other
    // kinds must not.
    EXPECT_EQ(seen.count(kStatusFailed) != 0, c.kind == kModeShift);
    // With no failure armed the same build succeeds, so the earlier failures left no lasting
    // damage.
    EXPECT_EQ(body(), kStatusOk);
  }
}

struct ParseCase {
  const char* file;
  bool wantJobId;
};

TEST(AllocationFailure, JudgingReleasesEverything) {
  const ParseCase cases[] = {
      {"accept_startjob.xml", true},
      {"bom_before_declaration.xml", true},
      {"accept_other_prefix.xml", true},
      {"ng_device_busy.xml", false},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string answer = testing::ReadAnswerFile(c.file);
    ASSERT_FALSE(answer.empty());
    // The address of a local is a value no allocation can return, so any store through the
    // destination is visible.
    char marker = 0;
    char* jobId = &marker;
    auto body = [&] {
      jobId = &marker;
      ProtocolStatus status = ParseCommandResponse(c.wantJobId ? &jobId : nullptr, answer.c_str());
      // The block belongs to the caller once it has been stored; the marker is not heap memory and
      // must not be freed.
      if (jobId != &marker) FreeBlock(jobId);
      return status;
    };
    auto check = [&](ProtocolStatus status, std::int64_t n) {
      SCOPED_TRACE(n);
      EXPECT_TRUE(kMemoryCodes.count(status)) << status << " " << ProtocolStatusName(status);
      // A failed judgement must leave the destination untouched, not set it to null.
      EXPECT_EQ(jobId, &marker);
      EXPECT_EQ(LiveBlocks(), 0);
    };
    EXPECT_GT(ForEachAllocationFailure(body, check), 0);
  }
}

}  // namespace
}  // namespace pushscan
