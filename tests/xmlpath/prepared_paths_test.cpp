// Prepared path sets: a walk over a set gives what the operation gives over the same paths,
// and sets that cannot be held are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/counting_alloc.h"
#include "tests/xmlpath/walk_helpers.h"
#include "xmlpath/prepared_paths.h"

namespace pushscan::testing {
namespace {

// Checks prepared path sets against the plain operations. Each case runs one text and one list of
// paths through both, on two separate requests because the operations write into them, and then
// compares the return codes and what was left behind. The result field pins the expected code, so
// two equal but wrong answers still fail. Further tests cover sets that PreparePaths refuses,
// requests that do not fit their set, and failing allocations.
struct PreparedCase {
  std::string name;
  std::string text;
  std::vector<PathSpec> specs;
  bool rewrite;         // SetPathValues rather than GetPathValues
  std::int32_t result;  // what both give
};

std::vector<const char*> PathsOf(const std::vector<PathSpec>& specs) {
  std::vector<const char*> paths;
  // The pointers borrow the strings inside the specs, so the specs must stay alive and unchanged
  // while the list is in use.
  for (const PathSpec& spec : specs) paths.push_back(spec.path.c_str());
  return paths;
}

// Everything that the operation leaves in the request.
void ExpectSameRequests(const Request& want, const Request& got) {
  EXPECT_EQ(got->stopOffset, want->stopOffset);
  EXPECT_EQ(got->outputLength, want->outputLength);
  // The whole buffer is compared, not just outputLength bytes, so a stray write past the reported
  // output also shows up.
  EXPECT_EQ(std::string(got->output, kPathOutputCapacity),
            std::string(want->output, kPathOutputCapacity));
  for (std::uint32_t i = 0; i < want->entryCount; ++i) {
    SCOPED_TRACE(i);
    // Entries are compared whatever the return code was, so after a failed walk both sides must
    // have stopped with the same partial results.
    EXPECT_EQ(got.entry(i).status, want.entry(i).status);
    EXPECT_EQ(got.entry(i).foundOffset, want.entry(i).foundOffset);
    EXPECT_EQ(got.entry(i).foundLength, want.entry(i).foundLength);
    EXPECT_EQ(got.entry(i).outputOffset, want.entry(i).outputOffset);
  }
}

class PreparedPathsAgree : public ::testing::TestWithParam<PreparedCase> {};

TEST_P(PreparedPathsAgree, WithTheOperationOverTheSamePaths) {
  const PreparedCase& c = GetParam();
  const std::vector<const char*> paths = PathsOf(c.specs);
  PreparedPaths set;
  // A set that failed to prepare would make the comparison meaningless, so the test ends here.
  ASSERT_EQ(PreparePaths(&set, paths.data(), static_cast<std::uint32_t>(paths.size())), 0);
  Request want(c.text, c.specs);
  Request got(c.text, c.specs);
  ASSERT_EQ(want.init(), kStatusOk);
  ASSERT_EQ(got.init(), kStatusOk);
  const std::int32_t wantResult = c.rewrite ? SetPathValues(want.get()) : GetPathValues(want.get());
  const std::int32_t gotResult =
      c.rewrite ? SetPreparedPathValues(got.get(), &set) : GetPreparedPathValues(got.get(), &set);
  EXPECT_EQ(gotResult, wantResult);
  EXPECT_EQ(wantResult, c.result);
  ExpectSameRequests(want, got);
}

// Two param_set elements differ in servicetype, so a lookup that ignored the attribute could
// return job 7 where 42 is wanted. The closing response_detail is an empty tag.
const std::string kAnswer =
    Doc(R"(<p:contents><p:operation>StartJobResponse</p:operation>)"
        R"(<p:param_set servicetype="print"><p:jobID>7</p:jobID></p:param_set>)"
        R"(<p:param_set servicetype="scan"><p:jobID>42</p:jobID><p:response>OK</p:response>)"
        R"(<p:response_detail/></p:param_set></p:contents>)");
// The paths say ivec where the text says p, so these cases also depend on prefix mapping.
const std::vector<PathSpec> kAnswerSpecs = {
    At("cmd/ivec:contents/ivec:param_set servicetype"), At("cmd/ivec:contents/ivec:operation"),
    At(R"(cmd/ivec:contents/ivec:param_set servicetype="scan"/ivec:jobID)"),
    At(R"(cmd/ivec:contents/ivec:param_set servicetype="scan"/ivec:response)"),
    At(R"(cmd/ivec:contents/ivec:param_set servicetype="scan"/ivec:response_detail)")};
const std::vector<PathSpec> kModeShiftSpecs = {
    Set("cmd/ivec:contents/ivec:param_set servicetype", "\"scan\""),
    Set(R"(cmd/ivec:contents/ivec:param_set servicetype="%s"/mfx:ijmode)", "1"),
    Set(R"(cmd/ivec:contents/ivec:param_set servicetype="%s"/ivec:jobID)", " ")};

// Failing documents are listed beside good ones. In declaration_late the four bytes of "<a/>" push
// the declaration off the start, and in no_room a value of 1100 bytes must end in kPathErrNoRoom.
INSTANTIATE_TEST_SUITE_P(
    Cases, PreparedPathsAgree,
    ::testing::Values(
        PreparedCase{"answer", kAnswer, kAnswerSpecs, false, 0},
        PreparedCase{"declaration_late", "<a/>" + kAnswer, kAnswerSpecs, false,
                     kPathErrDeclarationNotAtStart},
        PreparedCase{"end_tag_mismatch", Doc("<p:contents><p:operation>x</p:oper></p:contents>"),
                     kAnswerSpecs, false, kPathErrEndTagMismatch},
        PreparedCase{"attribute_and_empty_tag",
                     Doc(R"(<a k="v"/><b/><c></c>)"),
                     {At("cmd/a k"), At("cmd/b"), At("cmd/c"), At("cmd/d")},
                     false,
                     0},
        PreparedCase{"modeshift", ModeShiftTemplate(), kModeShiftSpecs, true, 0},
        PreparedCase{"empty_tag_grows",
                     Doc("<a/><b>old</b>"),
                     {Set("cmd/a", "new"), Set("cmd/b", "x")},
                     true,
                     0},
        PreparedCase{"no_room",
                     ModeShiftTemplate(),
                     {Set(R"(cmd/ivec:contents/ivec:param_set servicetype="%s"/ivec:jobID)",
                          std::string(1100, 'j'))},
                     true,
                     kPathErrNoRoom}),
    CaseName());

struct RefusedSet {
  const char* name;
  std::vector<const char*> paths;
};

TEST(PreparePaths, RefusesSetsItCannotHold) {
  const std::string deep = [] {
    std::string path = "cmd";
    // One "/a" per allowed node on top of "cmd" makes one segment more than kPreparedMostNodes.
    for (std::uint32_t i = 0; i < kPreparedMostNodes; ++i) path += "/a";
    return path;
  }();
  // One path over the limit; each is valid by itself, so the count is the reason for refusal.
  const std::vector<const char*> many(kPreparedMostPaths + 1, "cmd/a");
  const RefusedSet cases[] = {
      {"no paths", {}},
      {"a null path", {"cmd/a", nullptr}},
      {"an empty path", {"cmd/a", ""}},
      {"too many paths", many},
      {"too many segments", {deep.c_str()}},
  };
  for (const RefusedSet& c : cases) {
    SCOPED_TRACE(c.name);
    PreparedPaths set;
    EXPECT_EQ(PreparePaths(&set, c.paths.data(), static_cast<std::uint32_t>(c.paths.size())),
              kPathErrParam);
  }
  const char* one[] = {"cmd/a"};
  // The loop above passes a real set each time, so a null set with a good path is tried
  // separately.
  EXPECT_EQ(PreparePaths(nullptr, one, 1), kPathErrParam);
}

TEST(PreparedPaths, ARequestThatDoesNotFitTheSetIsAParameterError) {
  const char* paths[] = {"cmd/a", "cmd/b"};
  PreparedPaths set;
  ASSERT_EQ(PreparePaths(&set, paths, 2), 0);
  Request one(Doc("<a>1</a>"), {At("cmd/a")});
  // The set has two paths and the request one entry, and both the reading and the writing
  // operation must refuse that.
  EXPECT_EQ(GetPreparedPathValues(one.get(), &set), kPathErrParam);
  EXPECT_EQ(SetPreparedPathValues(one.get(), &set), kPathErrParam);
  // This request fits the set, so each refusal below has a single cause: a null set, a null
  // request, and then an empty document.
  Request two(Doc("<a>1</a>"), {At("cmd/a"), At("cmd/b")});
  EXPECT_EQ(GetPreparedPathValues(two.get(), nullptr), kPathErrParam);
  EXPECT_EQ(GetPreparedPathValues(nullptr, &set), kPathErrParam);
  two->documentLength = 0;
  EXPECT_EQ(GetPreparedPathValues(two.get(), &set), kPathErrParam);
}

TEST(PreparedPaths, EveryAllocationFailureGivesNoMemory) {
  const std::vector<const char*> paths = PathsOf(kModeShiftSpecs);
  PreparedPaths set;
  // Preparing happens outside the counted call, so the set's own allocations are not among the
  // failure points. The 3 is the number of paths in kModeShiftSpecs and has to change with it.
  ASSERT_EQ(PreparePaths(&set, paths.data(), 3), 0);
  Request request(ModeShiftTemplate(), kModeShiftSpecs);
  ASSERT_EQ(request.init(), kStatusOk);
  const auto points = alloctest::ForEachAllocationFailure(
      [&] { return SetPreparedPathValues(request.get(), &set); },
      [&](std::int32_t result, std::int64_t n) {
        EXPECT_EQ(result, kPathErrNoMemory) << "allocation " << n;
        // A failed run must also have released whatever it had allocated before the failure.
        EXPECT_EQ(alloctest::LiveBlocks(), 0) << "allocation " << n;
      });
  // Without this check the test would pass even if no allocation had been made to fail.
  EXPECT_GE(points, 1);  // the current path
}

}  // namespace
}  // namespace pushscan::testing
