// The document walker: declaration rule, markup kinds, text runs, CDATA, end tags and the root rule.
#include <gtest/gtest.h>

#include "tests/xmlpath/walk_helpers.h"

namespace pushscan::testing {
namespace {

// Runs reads over whole documents and checks the result code, the spans found and the offset where
// the walk stopped. The tables cover markup kinds and the declaration rule through RunGet; the
// tests after them cover stop offsets, lenient mode and the current path that entries are matched
// against. One test calls the start and end tag handlers itself on a Walk, to see that path after
// each step. kDecl has to stay above the tables, because their strings are built from it at
// start-up in order of definition.
const std::string kDecl = kDeclaration;

// text is a complete document including its declaration, unlike cases elsewhere that are wrapped
// by Doc. entries holds one expectation per path, in the order of paths.
struct WalkCase {
  const char* name;
  std::string text;
  std::vector<std::string> paths;
  std::int32_t result;
  std::vector<Found> entries;
};

class WalkTable : public ::testing::TestWithParam<WalkCase> {};

TEST_P(WalkTable, GivesResultAndSpans) {
  const WalkCase& c = GetParam();
  const Outcome outcome = RunGet(c.text, c.paths);
  // The entries are compared even when the walk fails, because spans recorded before the failure
  // stay in place.
  EXPECT_EQ(outcome.result, c.result);
  EXPECT_EQ(outcome.entries, c.entries);
}

// The root is checked at both ends. cmdx passes at its start tag, so v is recorded before the end
// tag fails; xy and cm fail at once and leave their entries not found. Text loses outer whitespace
// but CDATA does not, and an empty CDATA section counts as no text. A comment ends at its first
// closing bracket, so what follows is read as text, giving b -->. Reading stops at the root's end
// tag, and input that runs out between elements without one still succeeds.
const WalkCase kWalkCases[] = {
    {"TextIsTrimmedOfTheFourWhitespaceBytes",
     kDecl + "<cmd><a> \t\r\nx y\n </a></cmd>",
     {"cmd/a"},
     0,
     {{kPathFound, "x y"}}},
    {"EntitiesAreNotDecoded",
     kDecl + "<cmd><a>&lt;b&gt;</a></cmd>",
     {"cmd/a"},
     0,
     {{kPathFound, "&lt;b&gt;"}}},
    {"CommentEndsAtItsFirstGreaterThan",
     kDecl + "<cmd><!-- a > b --></cmd>",
     {"cmd"},
     0,
     {{kPathFound, "b -->"}}},
    {"CdataKeepsItsSpaces",
     kDecl + "<cmd><a><![CDATA[ x ]]></a></cmd>",
     {"cmd/a"},
     0,
     {{kPathFound, " x "}}},
    {"EmptyCdataRecordsNothing",
     kDecl + "<cmd><a><![CDATA[]]></a></cmd>",
     {"cmd/a"},
     0,
     {{kPathEmptyElement, ""}}},
    {"EmptyTagAndEmptyRoot",
     kDecl + "<cmd><a/></cmd>",
     {"cmd/a", "cmd"},
     0,
     {{kPathEmptyTag, ""}, {kPathEmptyElement, ""}}},
    {"ProcessingInstructionsAndDoctypeAreSkipped",
     kDecl + "<!DOCTYPE cmd><?pi x?><cmd><?pi y?><a>v</a></cmd>",
     {"cmd/a"},
     0,
     {{kPathFound, "v"}}},
    {"RootNamedCmdxFailsAtItsEndTag",
     kDecl + "<cmdx><a>v</a></cmdx>",
     {"cmdx/a"},
     kPathErrWrongRoot,
     {{kPathFound, "v"}}},
    {"RootEndTagWithASpaceFails",
     kDecl + "<cmd><a>v</a></cmd >",
     {"cmd/a"},
     kPathErrWrongRoot,
     {{kPathFound, "v"}}},
    {"RootNotCmdFailsAtOnce",
     kDecl + "<xy><a>v</a></xy>",
     {"xy/a"},
     kPathErrWrongRoot,
     {{kPathNotFound, ""}}},
    {"RootNameShorterThanCmd",
     kDecl + "<cm></cm>",
     {"cm"},
     kPathErrWrongRoot,
     {{kPathNotFound, ""}}},
    {"MismatchedEndTagKeepsEarlierSpans",
     kDecl + "<cmd><a>x</b></cmd>",
     {"cmd/a"},
     kPathErrEndTagMismatch,
     {{kPathFound, "x"}}},
    {"AttributeWithoutValue",
     kDecl + "<cmd><a x>v</a></cmd>",
     {"cmd/a"},
     kPathErrBadAttribute,
     {{kPathNotFound, ""}}},
    {"AttributeValueWithLessThan",
     kDecl + R"(<cmd><a x="<">v</a></cmd>)",
     {"cmd/a"},
     kPathErrBadAttribute,
     {{kPathNotFound, ""}}},
    {"AttributeValueWithGreaterThan",
     kDecl + R"(<cmd><a x=">">v</a></cmd>)",
     {"cmd/a"},
     kPathErrBadMarkup,
     {{kPathNotFound, ""}}},
    {"AttributeNameWithWhitespace",
     kDecl + R"(<cmd><a x y="1">v</a></cmd>)",
     {"cmd/a"},
     kPathErrBadAttribute,
     {{kPathNotFound, ""}}},
    {"LessThanBeforeADigit",
     kDecl + "<cmd><1/></cmd>",
     {"cmd"},
     kPathErrBadMarkup,
     {{kPathNotFound, ""}}},
    {"LessThanBeforeASpace",
     kDecl + "<cmd>< a/></cmd>",
     {"cmd"},
     kPathErrBadMarkup,
     {{kPathNotFound, ""}}},
    {"LessThanBeforeADash",
     kDecl + "<cmd><-/></cmd>",
     {"cmd"},
     kPathErrBadMarkup,
     {{kPathNotFound, ""}}},
    {"LessThanAsTheLastByte", kDecl + "<cmd><", {"cmd"}, kPathErrBadMarkup, {{kPathNotFound, ""}}},
    {"ExclamationAtTheEnd", kDecl + "<cmd><!", {"cmd"}, kPathErrTooShort, {{kPathNotFound, ""}}},
    {"ExclamationThenGreaterThan",
     kDecl + "<cmd><!></cmd>",
     {"cmd"},
     kPathErrTooShort,
     {{kPathNotFound, ""}}},
    {"UnterminatedTag", kDecl + "<cmd><a", {"cmd"}, kPathErrUnterminated, {{kPathNotFound, ""}}},
    {"UnterminatedProcessingInstruction",
     kDecl + "<cmd><?pi",
     {"cmd"},
     kPathErrUnterminated,
     {{kPathNotFound, ""}}},
    {"UnterminatedCdata",
     kDecl + "<cmd><![CDATA[ x ]]",
     {"cmd"},
     kPathErrUnterminated,
     {{kPathNotFound, ""}}},
    {"CdataOpenerAtTheVeryEnd",
     kDecl + "<cmd><![CDATA[",
     {"cmd"},
     kPathErrUnterminated,
     {{kPathNotFound, ""}}},
    {"TextWithoutFollowingMarkup",
     kDecl + "<cmd>tail",
     {"cmd"},
     kPathErrUnterminated,
     {{kPathNotFound, ""}}},
    {"EndOfTextWithoutRootEndIsSuccess",
     kDecl + "<cmd><a>v</a>\n",
     {"cmd/a"},
     0,
     {{kPathFound, "v"}}},
    {"TextAfterTheRootIsNeverRead",
     kDecl + "<cmd><a>v</a></cmd><<<garbage",
     {"cmd/a"},
     0,
     {{kPathFound, "v"}}},
    {"EndTagBeforeAnyRoot", kDecl + "</cmd>", {"cmd"}, kPathErrParam, {{kPathNotFound, ""}}},
    {"EmptyEndTag", kDecl + "<cmd></></cmd>", {"cmd"}, kPathErrParam, {{kPathEmptyElement, ""}}},
    {"EmptyRootTag", kDecl + "<cmd/>", {"cmd"}, 0, {{kPathEmptyTag, ""}}},
    {"UnquotedValueEndsTheAttributesSilently",
     kDecl + "<cmd><a x=1>v</a></cmd>",
     {"cmd/a"},
     0,
     {{kPathFound, "v"}}},
    // The walk's own ways through common shapes must give what the general ones give.
    {"IndentationOfMoreThanAWordThenATab",
     kDecl + "<cmd><a>\n           \t x</a></cmd>",
     {"cmd/a"},
     0,
     {{kPathFound, "x"}}},
    {"IndentationRunningToTheEnd",
     kDecl + "<cmd><a>v</a>\n                    ",
     {"cmd/a"},
     0,
     {{kPathFound, "v"}}},
    {"NameAfterAnOpenQuoteJoinsTheLastSegment",
     kDecl + R"(<cmd><a"><b>v</b></a"></cmd>)",
     {R"(cmd/a"/b)"},
     kPathErrEndTagMismatch,
     {{kPathFound, "v"}}},
    {"LoneAttributeOfATagJoinedToTheSegmentBefore",
     kDecl + R"(<cmd><a "=""><a v=""/></cmd>)",
     {"cmd/a v"},
     0,
     {{kPathNotFound, ""}}},
    {"EndTagLongerThanTheSegment",
     kDecl + "<cmd><a>v</ab></cmd>",
     {"cmd/a"},
     kPathErrEndTagMismatch,
     {{kPathFound, "v"}}},
    {"EndTagWithTheFrontOfTheSegmentsName",
     kDecl + R"(<cmd><ab x="1">v</a></cmd>)",
     {R"(cmd/ab x="1")"},
     kPathErrEndTagMismatch,
     {{kPathFound, "v"}}},
    {"PrefixDeclaredInsideItsElementFailsItsEndTag",
     kDecl + "<cmd><p:a><b xmlns:p=\"" + CommonUri() + "\"/></p:a></cmd>",
     {"cmd/p:a"},
     kPathErrEndTagMismatch,
     {{kPathEmptyElement, ""}}},
    {"UnclosedQuoteFailsTheTagBeforeABadAttribute",
     kDecl + R"(<cmd><a x="<" y="1>v</a></cmd>)",
     {"cmd/a"},
     kPathErrBadMarkup,
     {{kPathNotFound, ""}}},
};

// GoogleTest reports a parameterized suite that is never instantiated as a failure. The pieces
// combine into names such as Documents/WalkTable.GivesResultAndSpans/EmptyRootTag, which can be
// used as a filter.
INSTANTIATE_TEST_SUITE_P(Documents, WalkTable, ::testing::ValuesIn(kWalkCases), CaseName());

// stopOffset is where a misplaced declaration was found, 0 for the other failures, and the end of
// the text for the one case that succeeds.
struct DeclarationCase {
  const char* name;
  std::string text;
  std::int32_t result;
  std::uint64_t stopOffset;
};

class DeclarationTable : public ::testing::TestWithParam<DeclarationCase> {};

TEST_P(DeclarationTable, AppliesTheDeclarationRule) {
  const DeclarationCase& c = GetParam();
  const Outcome outcome = RunGet(c.text, {"cmd"});
  EXPECT_EQ(outcome.result, c.result);
  EXPECT_EQ(outcome.stopOffset, c.stopOffset);
  // No case reaches a cmd element: the failing ones stop before it and the successful one has no
  // element at all.
  EXPECT_EQ(outcome.entries[0].status, kPathNotFound);
}

// A byte order mark counts as content, so the declaration after it lies at offset 3 and is
// refused. The search stops at the first <?xml: in <?xmlx?><?xml ?> the letter after it decides,
// and the good declaration behind it is not considered. Five bytes are too short to be examined,
// while the eight of abc<?xml are long enough and fail for lack of a declaration.
const DeclarationCase kDeclarationCases[] = {
    {"OneSpaceBefore", " " + kDecl + "<cmd/>", kPathErrDeclarationNotAtStart, 1},
    {"ByteOrderMarkBefore", "\xEF\xBB\xBF" + kDecl + "<cmd/>", kPathErrDeclarationNotAtStart, 3},
    {"FollowedByALetter", "<?xmlfoo?><cmd/>", kPathErrNoDeclaration, 0},
    {"OnlyTheFirstOccurrenceCounts", "<?xmlx?><?xml ?><cmd/>", kPathErrNoDeclaration, 0},
    {"AtTheVeryEnd", "abc<?xml", kPathErrNoDeclaration, 0},
    {"NoneAtAll", "<cmd></cmd>", kPathErrNoDeclaration, 0},
    {"FiveBytes", "<?xml", kPathErrTooShort, 0},
    {"DeclarationOnly", kDecl, 0, kDecl.size()},
};

INSTANTIATE_TEST_SUITE_P(Texts, DeclarationTable, ::testing::ValuesIn(kDeclarationCases),
                         CaseName());

TEST(WalkDocument, StopOffsetIsPastTheRootEndTag) {
  const std::string text = kDecl + "<cmd><a>v</a></cmd>  trailing";
  // On success the offset is one past the closing bracket of the root's end tag, so trailing text
  // starts exactly there.
  EXPECT_EQ(RunGet(text, {"cmd/a"}).stopOffset, text.find("  trailing"));
}

TEST(WalkDocument, StopOffsetIsTheFailingTag) {
  const std::string text = kDecl + "<cmd><a>x</b></cmd>";
  // On this failure the offset is that of the tag's closing bracket itself, 3 bytes after its
  // start, and not one past it as on success.
  EXPECT_EQ(RunGet(text, {"cmd/a"}).stopOffset, text.find("</b>") + 3);
}

// These three shapes are the ones a strict read refuses: a longer name starting with cmd, a space
// in the root's end tag, and an unrelated name.
TEST(WalkDocument, LenientModeAcceptsAnyRoot) {
  for (const std::string& text : {kDecl + "<cmdx><a>v</a></cmdx>", kDecl + "<cmd><a>v</a></cmd >",
                                  kDecl + "<x><a>v</a></x>"}) {
    // Cuts the root's name out of its start tag. The search begins after the declaration so as not
    // to stop at the bracket that closes it; for <cmdx> the bracket is 5 bytes past the
    // declaration, which leaves 4 bytes of name.
    const std::string root =
        text.substr(kDecl.size() + 1, text.find('>', kDecl.size()) - kDecl.size() - 1);
    const Outcome outcome = RunGet(text, {root + "/a"}, true);
    EXPECT_EQ(outcome.result, 0) << text;
    EXPECT_EQ(outcome.entries[0], (Found{kPathFound, "v"})) << text;
  }
}

TEST(CurrentPath, MapsDeclaredPrefixesAndListsAttributes) {
  // The example document: p bound to the common namespace, servicetype written with spaces.
  const std::string text =
      Doc(R"(<p:contents><p:param_set servicetype = "scan"><p:jobID>7</p:jobID>)"
          R"(</p:param_set></p:contents>)");
  Walk walk(text, {"cmd"});
  ASSERT_EQ(walk.created(), 0);
  // Finds the first occurrence, so each tag opened this way must be the first of its spelling in
  // the text.
  const auto tagAt = [&](const std::string& tag) { return text.find(tag); };
  const auto open = [&](const std::string& tag) {
    const std::uint64_t at = tagAt(tag);
    // The handlers take the offset of the opening bracket and a length that stops short of the
    // closing one.
    return HandleStartTag(walk.get(), at, text.find('>', at) - at);
  };
  ASSERT_EQ(CheckDeclaration(walk.get()), 0);
  // The root goes first because it binds p; without that binding the next two names could not be
  // mapped.
  ASSERT_EQ(open("<cmd"), 0);
  EXPECT_EQ(walk.CurrentPath(), "cmd");
  ASSERT_EQ(open("<p:contents"), 0);
  ASSERT_EQ(open("<p:param_set"), 0);
  // The path uses ivec for the prefix p and writes the attribute without the spaces around its
  // equals sign, so a path can be matched however the document spells either.
  EXPECT_EQ(walk.CurrentPath(), R"(cmd/ivec:contents/ivec:param_set servicetype="scan")");
  const std::uint64_t end = tagAt("</p:param_set>");
  // jobID was never opened here, so param_set is still the last segment when its end tag arrives.
  EXPECT_EQ(HandleEndTag(walk.get(), end, text.find('>', end) - end), 0);
  // Closing the element removes its attributes along with its name.
  EXPECT_EQ(walk.CurrentPath(), "cmd/ivec:contents");
}

// The name p:x joins the path before the declaration in the same tag is read and keeps its written
// prefix, while y and the child z are mapped. The declaration itself does not appear in the path.
TEST(CurrentPath, AnElementsOwnPrefixDeclarationAppliesAfterItsName) {
  const std::string text =
      kDecl + R"(<cmd><p:x xmlns:p=")" + CommonUri() + R"(" p:y="1"><p:z>v</p:z></p:x></cmd>)";
  const Outcome outcome = RunGet(text, {R"(cmd/p:x ivec:y="1"/ivec:z)"});
  // By the time of the end tag p is bound, so </p:x> reads as ivec:x and no longer equals the
  // stored p:x. The inner z closed without trouble, which is why v is still found.
  EXPECT_EQ(outcome.result, kPathErrEndTagMismatch);
  EXPECT_EQ(outcome.entries[0], (Found{kPathFound, "v"}));
}

// Each level adds the 7 bytes of /ivec:e, so the path grows from 3 bytes to 1403 and back. The
// flat element afterwards shows that the path is still right once it has shrunk.
TEST(CurrentPath, ShrinksAndGrowsThroughDeepNesting) {
  std::string body;
  for (int i = 0; i < 200; ++i) body += "<p:e>";
  body += "deep";
  for (int i = 0; i < 200; ++i) body += "</p:e>";
  body += "<p:e>flat</p:e>";
  std::string deepPath = "cmd";
  for (int i = 0; i < 200; ++i) deepPath += "/ivec:e";
  const Outcome outcome = RunGet(Doc(body), {deepPath, "cmd/ivec:e"});
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(outcome.entries[0], (Found{kPathFound, "deep"}));
  // The outer element holds no text of its own: its end tag gives the first span.
  EXPECT_EQ(outcome.entries[1], (Found{kPathEmptyElement, ""}));
  // An empty element's span lies at the start of its end tag. The searched text is the last of the
  // 200 end tags together with what follows it, which is the outermost element's.
  EXPECT_EQ(outcome.offsets[1], Doc(body).rfind("</p:e><p:e>flat"));
}

}  // namespace
}  // namespace pushscan::testing
