// Allocation failures: every allocation of the builders and operations fails in turn, with its code and no leak.
#include <gtest/gtest.h>

#include "tests/support/counting_alloc.h"
#include "tests/xmlpath/walk_helpers.h"

namespace pushscan::testing {
namespace {

using alloctest::ForEachAllocationFailure;
using alloctest::LiveBlocks;

// Makes the allocations of the path-request builders and walk operations fail one at a time and
// checks the resulting code and that no block stays behind. ForEachAllocationFailure takes two
// callables: the first does the work and must release whatever a success hands out, the second
// judges each failed run. What an operation needs beforehand is built outside the sweep, so only
// its own allocations are failed. Tests that aim at one particular allocation arm it by number and
// reset the counting before and after.
const std::string kAnswer =
    Doc(R"(<p:contents><p:operation>StartJobResponse</p:operation>)"
        R"(<p:param_set servicetype="scan"><p:jobID>42</p:jobID><p:response>OK</p:response>)"
        R"(</p:param_set></p:contents>)");
// The last path has no element in kAnswer, so the walk also runs with an entry that stays
// unmatched.
const std::vector<PathSpec> kAnswerSpecs = {
    At("cmd/ivec:contents/ivec:param_set servicetype"), At("cmd/ivec:contents/ivec:operation"),
    At(R"(cmd/ivec:contents/ivec:param_set servicetype="scan"/ivec:jobID)"),
    At(R"(cmd/ivec:contents/ivec:param_set servicetype="scan"/ivec:response_detail)")};

TEST(AllocationFailure, MakePathPairLeavesAnEmptyPair) {
  // Declared outside the sweep so that the judging callable can look at the pair the failed run
  // left.
  PathPair pair{};
  const auto points = ForEachAllocationFailure(
      [&] {
        const ProtocolStatus status = MakePathPair(&pair, "cmd/a", "v");
        if (status == kStatusOk) {
          FreeBlock(pair.path);
          FreeBlock(pair.value);
        }
        return status;
      },
      [&](ProtocolStatus status, std::int64_t) {
        EXPECT_EQ(status, kStatusNoMemory);
        EXPECT_EQ(pair.path, nullptr);
        EXPECT_EQ(pair.value, nullptr);
        EXPECT_EQ(LiveBlocks(), 0);
      });
  // Path and value are one block each. When the second fails, the first already exists and must be
  // freed and its pointer cleared.
  EXPECT_EQ(points, 2);
}

TEST(AllocationFailure, InitPathRequestIsReleasedByFreePathRequest) {
  PathPair pairs[2] = {};
  ASSERT_EQ(MakePathPair(&pairs[0], "cmd/a", "v"), kStatusOk);
  ASSERT_EQ(MakePathPair(&pairs[1], "cmd/b", nullptr), kStatusOk);
  const auto points = ForEachAllocationFailure(
      [&] {
        // The request is allocated inside the sweep, so its own block is one of the failure
        // points.
        auto* request = static_cast<PathRequest*>(AllocZeroed(sizeof(PathRequest)));
        if (request == nullptr) return kStatusNoMemory;
        const ProtocolStatus status = InitPathRequest(request, kAnswer.c_str(), pairs, 2, 0);
        // Called whether or not InitPathRequest succeeded, so a half-built request must be
        // releasable, and the request block goes with it.
        FreePathRequest(request);
        return status;
      },
      [&](ProtocolStatus status, std::int64_t) {
        EXPECT_EQ(status, kStatusNoMemory);
        // The two pairs are still held at this moment, so the zero covers only blocks made since
        // the sweep began counting.
        EXPECT_EQ(LiveBlocks(), 0);
      });
  EXPECT_GE(points, 6);
  for (PathPair& pair : pairs) {
    FreeBlock(pair.path);
    FreeBlock(pair.value);
  }
}

// Runs op on a request made beforehand; every failure gives want and frees the walk.
template <typename Op>
void ExpectEveryFailure(const std::string& text, const std::vector<PathSpec>& specs, Op op,
                        std::int32_t want) {
  Request request(text, specs);
  // ASSERT_EQ returns from this helper only, which is why it has to be void; the calling test goes
  // on.
  ASSERT_EQ(request.init(), kStatusOk);
  // The same request is walked again for every failure point, so a failed run must leave it fit
  // for another.
  const auto points = ForEachAllocationFailure([&] { return op(request.get()); },
                                               [&](std::int32_t result, std::int64_t n) {
                                                 EXPECT_EQ(result, want) << "allocation " << n;
                                                 EXPECT_EQ(LiveBlocks(), 0) << "allocation " << n;
                                               });
  EXPECT_GE(points, 2);  // the walk and its namespace table at least
}

TEST(AllocationFailure, GetPathValuesGivesNoMemory) {
  ExpectEveryFailure(kAnswer, kAnswerSpecs, GetPathValues, kPathErrNoMemory);
}

TEST(AllocationFailure, SetPathValuesGivesNoMemory) {
  // A new attribute value brings its own quotes, while an element's text is given bare.
  const std::vector<PathSpec> specs = {
      Set("cmd/ivec:contents/ivec:param_set servicetype", "\"scan\""),
      Set(R"(cmd/ivec:contents/ivec:param_set servicetype="%s"/mfx:ijmode)", "1")};
  ExpectEveryFailure(ModeShiftTemplate(), specs, SetPathValues, kPathErrNoMemory);
}

TEST(AllocationFailure, ACreateFailureLeavesTheRequestUntouched) {
  Request request(kAnswer, kAnswerSpecs);
  alloctest::ResetAllocCounting();
  alloctest::FailAllocationNumber(1);  // the walk record itself
  EXPECT_EQ(GetPathValues(request.get()), kPathErrNoMemory);
  // With no walk record there is nothing to report, so neither an entry status nor a stop offset
  // may be written.
  EXPECT_EQ(request.entry(0).status, 0);
  EXPECT_EQ(request->stopOffset, 0u);
  alloctest::ResetAllocCounting();
}

TEST(AllocationFailure, CdataAndLargeTagsGiveNoMemory) {
  std::string tag = "<a";
  // Adds twelve attributes, x0="0" to x11="11", and the path asks for x3 in the middle of them.
  for (int i = 0; i < 12; ++i) tag += " x" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  // The tag's attribute array, and cmd/b's match array grown at the CDATA section.
  ExpectEveryFailure(Doc(tag + "/><b>1</b><b>2</b><b><![CDATA[c]]></b>"),
                     {At("cmd/a x3"), At("cmd/b")}, GetPathValues, kPathErrNoMemory);
}

TEST(AllocationFailure, AnEmptyElementMatchFailsAsAParameterError) {
  // Only a multi request keeps every match; the third match of cmd/a, an empty
  // element, grows its array.
  const std::string text = Doc("<a>1</a><a>2</a><a></a>");
  const char* paths[] = {"cmd/a"};
  MultiPathRequest* multi = nullptr;
  ASSERT_EQ(MakeMultiPathRequest(&multi, text.c_str(), paths, 1), 0);
  // Frees the spans after failures too, so the request can be used again and the live count can
  // return to zero.
  const auto run = [&] {
    const std::int32_t result = GetAllPathValues(multi);
    FreeMultiPathSpans(multi);
    return result;
  };
  ForEachAllocationFailure(run, [&](std::int32_t result, std::int64_t) {
    // The sweep does not tell which allocation was the growth, so both codes pass here; the part
    // below pins the exact one.
    EXPECT_TRUE(result == kPathErrNoMemory || result == kPathErrParam);
    EXPECT_EQ(LiveBlocks(), 0);
  });
  // The walk's last allocation is that growth; the span array comes after it.
  alloctest::ResetAllocCounting();
  ASSERT_EQ(run(), 0);
  // A clean run gives the total. If it were 7, the seventh would be the span array and the sixth,
  // all - 1, the growth for the empty element.
  const std::int64_t all = alloctest::AllocationCount();
  alloctest::ResetAllocCounting();
  alloctest::FailAllocationNumber(all - 1);
  EXPECT_EQ(run(), kPathErrParam);
  alloctest::ResetAllocCounting();
  FreeMultiPathRequest(multi);
}

TEST(AllocationFailure, GetAllPathValuesKeepsTheMatchesMadeSoFar) {
  std::string body;
  // Six matches make the array grow twice: at the third match, and again at the fifth, when its
  // four places are full.
  for (int i = 0; i < 6; ++i) body += "<a>" + std::to_string(i) + "</a>";
  const std::string text = Doc(body);
  const char* paths[] = {"cmd/a"};
  MultiPathRequest* multi = nullptr;
  ASSERT_EQ(MakeMultiPathRequest(&multi, text.c_str(), paths, 1), 0);
  bool sawPartial = false;
  ForEachAllocationFailure(
      [&] {
        const std::int32_t result = GetAllPathValues(multi);
        // Must be read before the spans are freed. A count of four means the growth for the fifth
        // match failed and the earlier matches were still handed over.
        if (multi->entries[0].spanCount == 4) sawPartial = true;
        FreeMultiPathSpans(multi);
        return result;
      },
      [&](std::int32_t result, std::int64_t) {
        EXPECT_EQ(result, kPathErrNoMemory);
        EXPECT_EQ(LiveBlocks(), 0);
      });
  EXPECT_TRUE(sawPartial);  // the array that could not grow kept its four matches
  FreeMultiPathRequest(multi);
}

TEST(AllocationFailure, MakeMultiPathRequestReleasesWhatItMade) {
  const char* paths[] = {"cmd/a", "cmd/b"};
  const auto points = ForEachAllocationFailure(
      [&] {
        // Starts from null in every run, so the free below cannot meet a pointer left from an
        // earlier one.
        MultiPathRequest* multi = nullptr;
        const std::int32_t result = MakeMultiPathRequest(&multi, "<?xml ?><cmd/>", paths, 2);
        FreeMultiPathRequest(multi);
        return result;
      },
      [&](std::int32_t result, std::int64_t) {
        EXPECT_EQ(result, kPathErrNoMemory);
        EXPECT_EQ(LiveBlocks(), 0);
      });
  // An exact count for two paths: a change in how many blocks the builder makes has to be matched
  // here.
  EXPECT_EQ(points, 5);
}

}  // namespace
}  // namespace pushscan::testing
