// Match recording: text, attribute and empty-element matches, their order, and entries without a path.
#include <gtest/gtest.h>

#include "tests/xmlpath/walk_helpers.h"

namespace pushscan::testing {
namespace {

struct AllCase {
  const char* name;
  std::string body;  // inside the root cmd, which binds p to the common namespace
  std::vector<std::string> paths;
  std::vector<std::vector<std::string>> spans;
  std::vector<std::int32_t> statuses;
};

class AllMatchesTable : public ::testing::TestWithParam<AllCase> {};

TEST_P(AllMatchesTable, RecordsEveryMatchInDocumentOrder) {
  const AllCase& c = GetParam();
  const MultiOutcome outcome = RunGetAll(Doc(c.body), c.paths);
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(outcome.spans, c.spans);
  EXPECT_EQ(outcome.statuses, c.statuses);
}

const AllCase kAllCases[] = {
    {"APathTwice", "<a>1</a><b>x</b><a>2</a>", {"cmd/a"}, {{"1", "2"}}, {kPathFound}},
    {"TextChildText", "<a>x<b/>z</a>", {"cmd/a"}, {{"x", "z"}}, {kPathFound}},
    {"TextThenChildGetsAnEmptySpanAtTheEnd", "<a>x<b/></a>", {"cmd/a"}, {{"x", ""}}, {kPathFound}},
    {"ChildOnlyGivesAnEmptyElement", "<a><b>y</b></a>", {"cmd/a"}, {{""}}, {kPathEmptyElement}},
    {"EmptyTagsEachRecordOnce", "<a/><a></a>", {"cmd/a"}, {{"", ""}}, {kPathEmptyTag}},
    {"CdataAndTextRuns", "<a>x<![CDATA[y]]>z</a>", {"cmd/a"}, {{"x", "y", "z"}}, {kPathFound}},
    {"AttributeOfEveryMatchingElement",
     R"(<a x="1"/><a x="2">t</a>)",
     {"cmd/a x"},
     {{R"("1")", R"("2")"}},
     {kPathFound}},
    {"FirstOfTwoAttributes", R"(<a x="1" y="2"/>)", {"cmd/a x"}, {{R"("1")"}}, {kPathFound}},
    {"LastAttributeOfTheNameWins", R"(<a x="1" x="2"/>)", {"cmd/a x"}, {{R"("2")"}}, {kPathFound}},
    {"NotFound", "<a>1</a>", {"cmd/b"}, {{}}, {kPathNotFound}},
    {"OnlyTheFirstOfTwoEqualPathsGetsTheEmptySpan",
     "<a>x</a><a></a>",
     {"cmd/a", "cmd/a"},
     {{"x", ""}, {"x"}},
     {kPathFound, kPathFound}},
};

INSTANTIATE_TEST_SUITE_P(Documents, AllMatchesTable, ::testing::ValuesIn(kAllCases), CaseName());

TEST(RecordAttributeMatches, APrefixedNameThatMapsKeepsAnEmptySpan) {
  // p:x reads as ivec:x in the current path, but the tag writes p:x: the match has no span.
  const Outcome outcome = RunGet(Doc(R"(<a p:x="1">t</a>)"), {"cmd/a ivec:x"});
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(outcome.entries[0], (Found{kPathFound, ""}));
  EXPECT_EQ(outcome.offsets[0], 0u);
}

TEST(RecordAttributeMatches, PathsSharingALastSegmentAtOtherOffsets) {
  // "c x" stands at depth 2 in both paths, at different offsets of each path.
  const Outcome outcome =
      RunGet(Doc(R"(<a><c x="1"/></a><bb><c x="2"/></bb>)"), {"cmd/a/c x", "cmd/bb/c x"});
  EXPECT_EQ(outcome.entries[0], (Found{kPathFound, R"("1")"}));
  EXPECT_EQ(outcome.entries[1], (Found{kPathFound, R"("2")"}));
}

TEST(GetPathValues, TwoEqualPathsOnAnEmptyElement) {
  const Outcome outcome = RunGet(Doc("<a></a>"), {"cmd/a", "cmd/a"});
  EXPECT_EQ(outcome.entries[0], (Found{kPathEmptyElement, ""}));
  EXPECT_EQ(outcome.entries[1], (Found{kPathNotFound, ""}));
}

// An entry without a path: the text recorder fails unless a later entry misses; the
// element recorder fails unless an entry matches, and the walk turns that into a
// parameter error at the end tag.
TEST(Recorders, EntryWithoutPathStopsTheWalk) {
  const std::string text = Doc("<a>1</a>");
  {
    Request request(text, {At("cmd/a"), NoPath()});
    EXPECT_EQ(GetPathValues(request.get()), kPathErrNoPath);
    EXPECT_EQ(request.entry(1).status, kPathErrNoPath);
  }
  {
    Request request(text, {At("cmd/a"), NoPath(), At("cmd/zzz")});
    EXPECT_EQ(GetPathValues(request.get()), kPathErrParam);
    EXPECT_EQ(request->stopOffset, text.find("</a>") + 3);
    EXPECT_EQ(request.Span(0), "1");
    EXPECT_EQ(request.entry(1).status, kPathErrNoPath);
    EXPECT_EQ(request.entry(2).status, kPathNotFound);
  }
  {
    // No entry matches at the end tag, which fails all the same.
    Request request(text, {At("cmd/zzz"), NoPath(), At("cmd/yyy")});
    EXPECT_EQ(GetPathValues(request.get()), kPathErrParam);
    EXPECT_EQ(request->stopOffset, text.find("</a>") + 3);
  }
}

TEST(Recorders, RefuseMissingArguments) {
  Walk walk(Doc("<a>1</a>"), {"cmd/a"});
  const TagAttribute attribute{"x", 1, "\"1\"", 3};
  EXPECT_EQ(RecordTextSpan(nullptr, 1, 1), kPathErrParam);
  EXPECT_EQ(RecordTextSpan(walk.get(), 0, 1), kPathErrParam);
  EXPECT_EQ(RecordTextSpan(walk.get(), 1, 0), kPathErrParam);
  EXPECT_EQ(RecordAttributeMatches(walk.get(), nullptr, 1), kPathErrParam);
  EXPECT_EQ(RecordAttributeMatches(walk.get(), &attribute, 0), kPathErrParam);
  EXPECT_EQ(RecordElementMatch(nullptr, 1, 0), kPathErrParam);
}

TEST(RecordElementMatch, SkipsAnElementWhoseTextWasRecorded) {
  Walk walk(Doc(""), {"cmd/a"});
  ASSERT_EQ(walk.Open("cmd"), 0);
  ASSERT_EQ(walk.Open("a"), 0);
  walk->elementCount = 2;
  ASSERT_EQ(RecordTextSpan(walk.get(), 10, 1), 0);
  ASSERT_EQ(RecordElementMatch(walk.get(), 20, 0), 0);
  EXPECT_EQ(walk->entries[0].matchCount, 1u);
  walk->elementCount = 3;  // a child started after the text
  ASSERT_EQ(RecordElementMatch(walk.get(), 30, 0), 0);
  ASSERT_EQ(walk->entries[0].matchCount, 2u);
  EXPECT_EQ(walk->entries[0].matches[1].offset, 30u);
  EXPECT_EQ(walk->entries[0].matches[1].status, kPathEmptyElement);
}

TEST(RecordTextSpan, ManyMatchesOfOnePathStayInOrder) {
  std::string body;
  for (int i = 0; i < 5000; ++i) body += "<a>" + std::to_string(i) + "</a>";
  const MultiOutcome outcome = RunGetAll(Doc(body), {"cmd/a"});
  ASSERT_EQ(outcome.result, 0);
  ASSERT_EQ(outcome.spans[0].size(), 5000u);
  EXPECT_EQ(outcome.spans[0][4999], "4999");
}

}  // namespace
}  // namespace pushscan::testing
