// The engine operations seen by callers: builders, GetPathValues and its lenient form, SetPathValues, GetAllPathValues.
#include <gtest/gtest.h>

#include "tests/xmlpath/walk_helpers.h"

namespace pushscan::testing {
namespace {

// Runs the engine through its requests: reads that give one result for each path, then requests
// that gather every occurrence, then the builders that make and release both kinds. Results are
// offsets and lengths into the request's document, so the tests compare the text found there. A
// multi request also owns a span array for each entry with results, which has to be freed before
// the same request runs again. These paths are shared by two tests that pick them by index, so
// their order matters.
const std::string kAnswerPaths[] = {
    "cmd/ivec:contents/ivec:param_set servicetype",
    "cmd/ivec:contents/ivec:operation",
    R"(cmd/ivec:contents/ivec:param_set servicetype="scan"/ivec:jobID)",
    R"(cmd/ivec:contents/ivec:param_set servicetype="scan"/ivec:response)",
    R"(cmd/ivec:contents/ivec:param_set servicetype="scan"/ivec:response_detail)",
};

TEST(GetPathValues, ReadsTheValuesOfADeviceAnswer) {
  const std::string answer =
      Doc(R"(<p:contents><p:operation>StartJobResponse</p:operation>)"
          R"(<p:param_set servicetype="scan"><p:jobID> 42 </p:jobID><p:response>OK</p:response>)"
          R"(</p:param_set></p:contents>)");
  const Outcome outcome = RunGet(answer, {std::begin(kAnswerPaths), std::end(kAnswerPaths)});
  EXPECT_EQ(outcome.result, 0);
  const std::vector<Found> expected = {{kPathFound, "\"scan\""},
                                       {kPathFound, "StartJobResponse"},
                                       {kPathFound, "42"},
                                       {kPathFound, "OK"},
                                       {kPathNotFound, ""}};
  EXPECT_EQ(outcome.entries, expected);
  EXPECT_EQ(outcome.offsets[4], 0u);
  EXPECT_EQ(outcome.stopOffset, answer.size());
}

TEST(GetPathValues, TheServiceConditionIgnoresSpacesButTheAttributeKeepsThem) {
  const std::string answer = Doc(
      R"(<p:contents><p:param_set servicetype=" scan "><p:jobID>7</p:jobID></p:param_set></p:contents>)");
  const Outcome outcome = RunGet(answer, {kAnswerPaths[0], kAnswerPaths[2]});
  EXPECT_EQ(outcome.entries[0], (Found{kPathFound, R"(" scan ")"}));
  EXPECT_EQ(outcome.entries[1], (Found{kPathFound, "7"}));
}

TEST(GetPathValues, RestartsAtTheDeclarationFromItsOffset) {
  const std::string text = "\x01\x02\x03" + Doc("<a>v</a>");
  {
    Request request(text, {At("cmd/a")});
    // The failed call reports where the declaration was found, here 3 after the three leading
    // bytes, and a caller can use that as the start offset of a new request. The entries already
    // read kPathNotFound, not 0.
    EXPECT_EQ(GetPathValues(request.get()), kPathErrDeclarationNotAtStart);
    EXPECT_EQ(request->stopOffset, 3u);
    EXPECT_EQ(request.entry(0).status, kPathNotFound);
  }
  Request request(text, {At("cmd/a")}, 3);
  ASSERT_EQ(GetPathValues(request.get()), 0);
  EXPECT_EQ(request.Span(0), "v");
  // The request's document begins at the start offset, so found offsets count from there: the
  // expected position is taken from the text without its three leading bytes.
  EXPECT_EQ(request.entry(0).foundOffset, Doc("<a>v</a>").find("v</a>"));
}

TEST(GetPathValues, RefusesRequestsWithoutDocumentEntriesOrFirstPath) {
  EXPECT_EQ(GetPathValues(nullptr), kPathErrParam);
  EXPECT_EQ(GetPathValuesLenient(nullptr), kPathErrParam);
  EXPECT_EQ(SetPathValues(nullptr), kPathErrParam);
  const std::string text = Doc("<a>v</a>");
  {
    Request request(text, {});
    EXPECT_EQ(GetPathValues(request.get()), kPathErrParam);
    EXPECT_EQ(SetPathValues(request.get()), kPathErrParam);
  }
  // Only the first entry decides: without a path there the whole request is refused, and the valid
  // second entry is not looked at.
  Request request(text, {NoPath(), At("cmd/a")});
  EXPECT_EQ(GetPathValues(request.get()), kPathErrParam);
  EXPECT_EQ(GetPathValuesLenient(request.get()), kPathErrParam);
  EXPECT_EQ(request.entry(1).status, 0);  // untouched
  // A path of length zero in the first entry is refused just like a missing one.
  Request empty(text, {At("")});
  EXPECT_EQ(GetPathValues(empty.get()), kPathErrParam);
}

TEST(GetPathValuesLenient, ReadsAnyRoot) {
  const std::string text = std::string(kDeclaration) + "<answer><a>v</a></answer>";
  Request request(text, {At("answer/a")});
  EXPECT_EQ(GetPathValues(request.get()), kPathErrWrongRoot);
  // The same request is used again after the failure, so a refused root leaves it fit for another
  // run.
  EXPECT_EQ(GetPathValuesLenient(request.get()), 0);
  EXPECT_EQ(request.Span(0), "v");
}

TEST(GetAllPathValues, GivesEveryOccurrenceAndNeedsFreedSpans) {
  const std::string text = Doc("<a>1</a><a>2</a>");
  const char* paths[] = {"cmd/a", "cmd/b"};
  MultiPathRequest* multi = nullptr;
  ASSERT_EQ(MakeMultiPathRequest(&multi, text.c_str(), paths, 2), 0);
  ASSERT_EQ(GetAllPathValues(multi), 0);
  ASSERT_EQ(multi->entries[0].spanCount, 2u);
  EXPECT_EQ(std::string(multi->document + multi->entries[0].spans[1].offset,
                        multi->entries[0].spans[1].length),
            "2");
  EXPECT_EQ(multi->entries[1].status, kPathNotFound);
  EXPECT_EQ(multi->entries[1].spans, nullptr);
  // A request that still holds spans is refused. FreeMultiPathSpans resets each array to null and
  // its count to 0, and only then does the same request run again.
  EXPECT_EQ(GetAllPathValues(multi), kPathErrParam);
  EXPECT_EQ(FreeMultiPathSpans(multi), 0);
  EXPECT_EQ(multi->entries[0].spans, nullptr);
  EXPECT_EQ(multi->entries[0].spanCount, 0u);
  EXPECT_EQ(GetAllPathValues(multi), 0);
  EXPECT_EQ(multi->stopOffset, text.size());
  FreeMultiPathRequest(multi);
  EXPECT_EQ(GetAllPathValues(nullptr), kPathErrParam);
  EXPECT_EQ(FreeMultiPathSpans(nullptr), kPathErrParam);
}

TEST(GetAllPathValues, KeepsWhatWasFoundBeforeAFailure) {
  // The text 2 is recorded before its end tag is read, so the mismatch at b comes too late to take
  // it away. Callers get the error together with both spans.
  const MultiOutcome outcome = RunGetAll(Doc("<a>1</a><a>2</b>"), {"cmd/a"});
  EXPECT_EQ(outcome.result, kPathErrEndTagMismatch);
  EXPECT_EQ(outcome.spans[0], (std::vector<std::string>{"1", "2"}));
}

TEST(GetAllPathValues, StatusTellsWhetherAnyTextWasFound) {
  // The first a is empty and the second holds x: one occurrence with text is enough for
  // kPathFound. The path cmd/b meets only an empty-element tag and reads kPathEmptyTag.
  const MultiOutcome outcome = RunGetAll(Doc("<a></a><a>x</a><b/>"), {"cmd/a", "cmd/b"});
  EXPECT_EQ(outcome.statuses, (std::vector<std::int32_t>{kPathFound, kPathEmptyTag}));
}

TEST(MakeMultiPathRequest, CopiesTextAndPaths) {
  // A null path is accepted by the builder and becomes an entry without a path.
  const char* paths[] = {"cmd/a", nullptr};
  MultiPathRequest* multi = nullptr;
  EXPECT_EQ(MakeMultiPathRequest(nullptr, "x", paths, 2), kPathErrParam);
  EXPECT_EQ(MakeMultiPathRequest(&multi, nullptr, paths, 2), kPathErrParam);
  ASSERT_EQ(MakeMultiPathRequest(&multi, "<?xml ?><cmd/>", paths, 2), 0);
  EXPECT_STREQ(multi->entries[0].path, "cmd/a");
  EXPECT_EQ(multi->entries[0].pathLength, 5u);
  EXPECT_EQ(multi->entries[1].path, nullptr);
  // The declaration has 8 characters and the root 6, which makes 14; the terminating zero is not
  // counted.
  EXPECT_EQ(multi->documentLength, 14u);
  FreeMultiPathRequest(multi);
  FreeMultiPathRequest(nullptr);
}

TEST(Builders, MakePathPairCopiesPathAndValue) {
  PathPair pair{};
  EXPECT_EQ(MakePathPair(nullptr, "a", nullptr), kStatusFailed);
  // The path is required and the value is optional. A refused call leaves the pair as it was, so
  // there is nothing to free.
  EXPECT_EQ(MakePathPair(&pair, nullptr, "v"), kStatusFailed);
  EXPECT_EQ(pair.path, nullptr);
  ASSERT_EQ(MakePathPair(&pair, "a/b", nullptr), kStatusOk);
  EXPECT_STREQ(pair.path, "a/b");
  EXPECT_EQ(pair.value, nullptr);
  FreeBlock(pair.path);
  ASSERT_EQ(MakePathPair(&pair, "a", "v"), kStatusOk);
  EXPECT_STREQ(pair.value, "v");
  // FreePathPairs releases the array as well as the strings, so the array has to come from
  // AllocZeroed and not from the stack. The assignment below hands the strings over, and pair must
  // not be freed separately afterwards.
  auto* pairs = static_cast<PathPair*>(AllocZeroed(sizeof(PathPair)));
  pairs[0] = pair;
  FreePathPairs(pairs, 1);
  FreePathPairs(static_cast<PathPair*>(AllocZeroed(sizeof(PathPair))), -1);  // only the array
}

TEST(Builders, InitPathRequestCopiesFromTheStartOffset) {
  // The second pair stays zeroed to show that missing path and value carry over as null.
  PathPair pairs[2] = {};
  ASSERT_EQ(MakePathPair(&pairs[0], "cmd/a", "v"), kStatusOk);
  auto* request = static_cast<PathRequest*>(AllocZeroed(sizeof(PathRequest)));
  // Starting at 2 skips xy and leaves the 8 characters of the declaration.
  ASSERT_EQ(InitPathRequest(request, "xy<?xml ?>", pairs, 2, 2), kStatusOk);
  EXPECT_STREQ(request->document, "<?xml ?>");
  EXPECT_EQ(request->documentLength, 8u);
  EXPECT_EQ(request->outputLength, kPathOutputCapacity);
  ASSERT_NE(request->output, nullptr);
  EXPECT_EQ(request->entryCount, 2u);
  EXPECT_STREQ(request->entries[0].path, "cmd/a");
  EXPECT_EQ(request->entries[0].newValueLength, 1u);
  EXPECT_EQ(request->entries[1].path, nullptr);
  EXPECT_EQ(request->entries[1].newValue, nullptr);
  FreePathRequest(request);
  // The request made its own copies, so the strings of the pair still belong to the test after the
  // request is gone.
  FreeBlock(pairs[0].path);
  FreeBlock(pairs[0].value);
  FreePathRequest(nullptr);
}

TEST(Builders, InitPathRequestRefusesWhatItCannotRead) {
  PathPair pair{};
  auto* request = static_cast<PathRequest*>(AllocZeroed(sizeof(PathRequest)));
  EXPECT_EQ(InitPathRequest(request, "abc", &pair, 1, 4), kStatusFailed);  // beyond the end
  EXPECT_EQ(InitPathRequest(request, nullptr, &pair, 1, 0), kStatusFailed);
  EXPECT_EQ(InitPathRequest(request, "abc", nullptr, 1, 0), kStatusFailed);
  EXPECT_EQ(InitPathRequest(nullptr, "abc", &pair, 1, 0), kStatusFailed);
  // The refused calls left the request zeroed, which lets the next line initialise the same one
  // without a leak.
  EXPECT_EQ(request->document, nullptr);
  ASSERT_EQ(InitPathRequest(request, "abc", &pair, 1, 3), kStatusOk);  // at the end: empty
  EXPECT_EQ(request->documentLength, 0u);
  // The builder accepts an empty document but the read does not, so the refusal comes only at this
  // point.
  EXPECT_EQ(GetPathValues(request), kPathErrParam);
  FreePathRequest(request);
}

}  // namespace
}  // namespace pushscan::testing
