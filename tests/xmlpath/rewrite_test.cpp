// The rewrite of SetPathValues: substitution in offset order, empty elements, overflow and refused requests.
#include <gtest/gtest.h>

#include "tests/xmlpath/walk_helpers.h"

namespace pushscan::testing {
namespace {

// Checks how SetPathValues puts new values into the spans its walk finds, and how RewriteDocument
// and the two empty-tag helpers answer when called on their own. The SetPathValues tests build a
// Request from a document and path specs, make the call, then look at the output area,
// outputLength and the entries. Spans are found in the source before a value goes in, so paths
// match the old text, while outputOffset counts in the rewritten text. Replaced swaps the first
// occurrence of a text to build an expected document; the text must occur, since replace throws on
// npos.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

// Both bodies are wrapped by Doc, so a case states just what stands inside the root element.
struct SetCase {
  const char* name;
  std::string body;
  std::vector<PathSpec> specs;
  std::string expectedBody;
};

class SetTable : public ::testing::TestWithParam<SetCase> {};

TEST_P(SetTable, WritesTheValuesIn) {
  const SetCase& c = GetParam();
  Request request(Doc(c.body), c.specs);
  ASSERT_EQ(SetPathValues(request.get()), 0);
  EXPECT_EQ(request.Output(), Doc(c.expectedBody));
  for (std::size_t i = 0; i < c.specs.size(); ++i) {
    const PathEntry& entry = request.entry(i);
    // Entries that write nothing are skipped: no value, an empty value, or a path that was not
    // found. Their outputOffset marks no written value to compare.
    if (!c.specs[i].hasValue || c.specs[i].value.empty() || entry.status == kPathNotFound) continue;
    // In the grow-and-shrink case the value of d starts 26 bytes into the body. a adds 3 bytes, b
    // drops 3 and c adds 6 as <c/> becomes <c>CCC</c>, so the written value starts 32 bytes in.
    EXPECT_EQ(request.Output().substr(entry.outputOffset, entry.newValueLength), c.specs[i].value);
    // A filled empty element or empty tag also ends as kPathFound, although a plain read gives
    // those statuses of their own.
    EXPECT_EQ(entry.status, kPathFound);
  }
}

// Values go in byte for byte: an attribute value brings its own quotes, and markup is not escaped.
// For an empty tag the slash is dropped and an end tag is added after the value, so the 5 bytes of
// <a /> become <a >W</a>. The condition x="1" still selects its element when another entry of the
// same request rewrites x, because matching is over by then.
const SetCase kSetCases[] = {
    {"Text", "<a>old</a>", {Set("cmd/a", "new value")}, "<a>new value</a>"},
    {"AttributeValueWithItsQuotes",
     R"(<a x="1">t</a>)",
     {Set("cmd/a x", R"("22")")},
     R"(<a x="22">t</a>)"},
    {"EmptyElement", "<a></a>", {Set("cmd/a", "W")}, "<a>W</a>"},
    {"EmptyTag", "<a/>", {Set("cmd/a", "W")}, "<a>W</a>"},
    {"EmptyTagKeepsTheSpaceBeforeItsSlash", "<a />", {Set("cmd/a", "W")}, "<a >W</a>"},
    {"EmptyTagWithAttributes", R"(<a x="1"/>)", {Set(R"(cmd/a x="1")", "W")}, R"(<a x="1">W</a>)"},
    {"MarkupIsNotEscaped", "<a>v</a>", {Set("cmd/a", "<b>&</b>")}, "<a><b>&</b></a>"},
    {"EntriesInAnyOrderGrowAndShrink",
     "<a>1</a><b>2222</b><c/><d>4</d>",
     {Set("cmd/d", "D"), Set("cmd/b", "B"), Set("cmd/c", "CCC"), Set("cmd/a", "AAAA")},
     "<a>AAAA</a><b>B</b><c>CCC</c><d>D</d>"},
    {"AttributeAndEmptyTagOfOneElement",
     R"(<a x="1"/>)",
     {Set("cmd/a x", R"("<z")"), Set(R"(cmd/a x="1")", "W")},
     R"(<a x="<z">W</a>)"},
    {"PairWithoutValueIsLeftAlone",
     "<a>1</a><b>2</b>",
     {At("cmd/a"), Set("cmd/b", "X")},
     "<a>1</a><b>X</b>"},
    {"NotFoundChangesNothing", "<a>1</a>", {Set("cmd/zzz", "X"), Set("cmd/a", "Y")}, "<a>Y</a>"},
};

// CaseName turns the name field into part of the test name, so within a table names must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Documents, SetTable, ::testing::ValuesIn(kSetCases), CaseName());

// The second path still says servicetype="%s" although the first entry replaces that value,
// because both paths are matched against the template as it was.
TEST(SetPathValues, TheStartJobTemplateChangesInItsTwoValuesOnly) {
  const std::string text = StartJobTemplate();
  Request request(text,
                  {Set("cmd/ivec:contents/ivec:param_set servicetype", "\"scan\""),
                   Set(R"(cmd/ivec:contents/ivec:param_set servicetype="%s"/ivec:bidi)", "1")});
  ASSERT_EQ(SetPathValues(request.get()), 0);
  const std::string expected =
      Replaced(Replaced(text, R"("%s")", R"("scan")"), "<ivec:bidi>%s", "<ivec:bidi>1");
  EXPECT_EQ(request.Output(), expected);
  // The offset of an attribute value is that of its opening quote, not of the first byte inside.
  EXPECT_EQ(request.entry(0).outputOffset, expected.find(R"("scan")"));
}

TEST(SetPathValues, UntouchedEntriesKeepTheirOffsets) {
  Request request(Doc("<a>1</a><b>2</b>"), {At("cmd/a"), Set("cmd/zzz", "X"), Set("cmd/b", "")});
  ASSERT_EQ(SetPathValues(request.get()), 0);
  EXPECT_EQ(request.Output(), Doc("<a>1</a><b>2</b>"));
  // For a found entry without a value, an outputOffset of 0 means that nothing was placed, not
  // that the span lies at the start.
  EXPECT_EQ(request.entry(0).outputOffset, 0u);
  EXPECT_EQ(request.entry(0).status, kPathFound);
  EXPECT_EQ(request.entry(1).outputOffset, 0u);
  EXPECT_EQ(request.entry(1).status, kPathNotFound);
  // A value of length 0 is not written; its offset tells where its span now lies.
  EXPECT_EQ(request.entry(2).outputOffset, request.Output().find("2</b>"));
}

// Growing a from 1 to 111 shifts all later bytes by 2, so the empty entry's offset moves by 2 as
// well, while the old text of b stays.
TEST(SetPathValues, EmptyValueAfterAGrowingOneMoves) {
  Request request(Doc("<a>1</a><b>2</b>"), {Set("cmd/a", "111"), Set("cmd/b", "")});
  ASSERT_EQ(SetPathValues(request.get()), 0);
  EXPECT_EQ(request.entry(1).outputOffset, request.Output().find("2</b>"));
}

// Shrinking moves the rest of the document down without wiping what it leaves behind. With N
// source bytes, a gives up 3 and b gives up 1, so the text ends at N-4 and the four bytes from
// there to N are leftovers.
TEST(SetPathValues, TheAreaPastTheEndHoldsTheTailsLeftBehind) {
  Request request(Doc("<a>1111</a><b>22</b>"), {Set("cmd/a", "X"), Set("cmd/b", "Y")});
  ASSERT_EQ(SetPathValues(request.get()), 0);
  EXPECT_EQ(request.Output(), Doc("<a>X</a><b>Y</b>"));
  // The document once b shrank ends one byte earlier than once a had: that ">"
  // stays, then the last three bytes of the document itself, then the cleared area.
  EXPECT_EQ(std::string(request->output + request->outputLength, 5), std::string(">md>\0", 5));
}

// A document of exactly the capacity, with a value one byte longer than its span.
std::string FullDocument() {
  std::string text = Doc("<a>x</a><pad></pad>");
  // The fill length is an unsigned difference, so the unpadded document must be no longer than the
  // capacity. The bytes go into pad, which leaves the span of a at its single x.
  text.insert(text.find("</pad>"), kPathOutputCapacity - text.size(), 'p');
  return text;
}

TEST(SetPathValues, OneByteTooManyIsNoRoom) {
  const std::string text = FullDocument();
  ASSERT_EQ(text.size(), kPathOutputCapacity);
  Request request(text, {Set("cmd/a", "xy")});
  EXPECT_EQ(SetPathValues(request.get()), kPathErrNoRoom);
  // On kPathErrNoRoom outputLength reports the length that would have been needed, here one more
  // than the capacity, while the area keeps the source text and the entry gets no output offset.
  EXPECT_EQ(request->outputLength, kPathOutputCapacity + 1);
  EXPECT_EQ(std::string(request->output, kPathOutputCapacity), text);
  EXPECT_EQ(request.entry(0).outputOffset, 0u);
  EXPECT_EQ(request.entry(0).status, kPathFound);
  // Asked again, the request still knows its area holds only the capacity.
  EXPECT_EQ(SetPathValues(request.get()), kPathErrNoRoom);
  // outputLength is the capacity going in and a length coming out. A second call that took the
  // reported capacity + 1 as real room would let the value in.
  EXPECT_EQ(request->outputLength, kPathOutputCapacity + 1);
}

// x becomes y at equal length, so the text fills the area to its last byte; no byte of the counted
// capacity is held back for a terminator.
TEST(SetPathValues, ExactlyTheCapacityFits) {
  Request request(FullDocument(), {Set("cmd/a", "y")});
  ASSERT_EQ(SetPathValues(request.get()), 0);
  EXPECT_EQ(request->outputLength, kPathOutputCapacity);
}

// Room is judged by the rewritten text: the 1500 bytes of a shrink to one, which makes the result
// 1499 bytes shorter than the source.
TEST(SetPathValues, ALargerDocumentThatShrinksToFitIsWritten) {
  const std::string long_text(1500, 'z');
  Request request(Doc("<a>" + long_text + "</a><b>t</b>"), {Set("cmd/a", "s")});
  ASSERT_EQ(SetPathValues(request.get()), 0);
  EXPECT_EQ(request.Output(), Doc("<a>s</a><b>t</b>"));
}

TEST(SetPathValues, TwoValuesForOneSpanAreRefusedBeforeWriting) {
  Request request(Doc("<a>1</a>"), {Set("cmd/a", "X"), Set("cmd/a", "Y")});
  // The marker bytes show whether the refusal comes before the document is copied into the area.
  FillBytes(request->output, '#', kPathOutputCapacity);
  EXPECT_EQ(SetPathValues(request.get()), kPathErrParam);
  EXPECT_EQ(request->outputLength, kPathOutputCapacity);
  EXPECT_EQ(std::string(request->output, 4), "####");
  EXPECT_EQ(request.Span(0), "1");  // the spans were found
}

TEST(SetPathValues, AnEmptyTagAndTheTextAfterItShareAnOffset) {
  // cmd's text span begins just past the ">" of <a/>, where a's empty span lies.
  Request request(Doc("<a/>t"), {Set("cmd/a", "X"), Set("cmd", "Y")});
  // The clash is judged by offset alone, so two paths naming different elements are refused just
  // like two equal ones.
  EXPECT_EQ(SetPathValues(request.get()), kPathErrParam);
}

TEST(SetPathValues, AFailedWalkWritesNothing) {
  Request request(Doc("<a>1</b>"), {Set("cmd/a", "X")});
  EXPECT_EQ(SetPathValues(request.get()), kPathErrEndTagMismatch);
  EXPECT_EQ(request->outputLength, kPathOutputCapacity);
}

TEST(RewriteDocument, RefusesMissingParts) {
  EXPECT_EQ(RewriteDocument(nullptr), kPathErrParam);
  Request request(Doc("<a>1</a>"), {Set("cmd/a", "X")});
  // RewriteDocument works from spans already found, so the read has to come first.
  ASSERT_EQ(GetPathValues(request.get()), 0);
  request->outputLength = 0;
  EXPECT_EQ(RewriteDocument(request.get()), kPathErrParam);
  // The capacity is put back so that the next refusal can come only from the span.
  request->outputLength = kPathOutputCapacity;
  // The span is one byte long, so starting at documentLength it ends one byte past the document.
  request->entries[0].foundOffset = request->documentLength;  // a span beyond the document
  EXPECT_EQ(RewriteDocument(request.get()), kPathErrParam);
}

// at is the offset just past the tag's closing bracket, the place where the empty span of such a
// tag lies; found counts only when result is 0.
struct NameCase {
  const char* name;
  std::string text;
  std::uint64_t at;
  std::int32_t result;
  std::string found;
};

class EmptyNameTable : public ::testing::TestWithParam<NameCase> {};

TEST_P(EmptyNameTable, FindsTheTagNameBeforeTheOffset) {
  const NameCase& c = GetParam();
  PathEntry entry{};
  entry.outputOffset = c.at;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  // The function gets no text length and works from entry.outputOffset, so that offset must lie
  // within the text.
  ASSERT_EQ(FindEmptyElementName(c.text.data(), &entry, &offset, &length), c.result);
  if (c.result == 0) {
    EXPECT_EQ(c.text.substr(offset, length), c.found);
  }
}

// For <r><ab/> with offset 8 the name is the 2 bytes at offset 4. A missing slash and a missing
// opening bracket give the same error code.
const NameCase kNameCases[] = {
    {"Plain", "<r><ab/>", 8, 0, "ab"},
    {"WithAttributes", R"(<ab x="1"/>)", 11, 0, "ab"},
    {"TabBeforeSlash", "<ab\t/>", 6, 0, "ab"},
    {"NoSlash", "<ab>", 4, kPathErrNoMemory, ""},
    {"NoLessThan", "ab/>", 4, kPathErrNoMemory, ""},
};

INSTANTIATE_TEST_SUITE_P(Tags, EmptyNameTable, ::testing::ValuesIn(kNameCases), CaseName());

// The tag is expanded in place, so the buffer needs spare room: 8 bytes grow to 14, less one for
// the slash, plus 2 for the value and 5 for </ab>.
TEST(ExpandEmptyElement, TurnsTheTagIntoStartValueAndEnd) {
  char text[32] = "<r><ab/>";
  PathEntry entry{};
  entry.outputOffset = 8;
  char value[] = "VV";
  entry.newValue = value;
  entry.newValueLength = 2;
  std::uint64_t end = 0;
  std::uint64_t nameLength = 0;
  ASSERT_EQ(ExpandEmptyElement(text, &entry, &end, &nameLength), 0);
  EXPECT_EQ(std::string(text, end), "<r><ab>VV</ab>");
  // Dropping the slash pulls the value's start back from 8 to 7.
  EXPECT_EQ(entry.outputOffset, 7u);
  EXPECT_EQ(nameLength, 2u);
  EXPECT_EQ(ExpandEmptyElement(nullptr, &entry, &end, &nameLength), kPathErrParam);
}

}  // namespace
}  // namespace pushscan::testing
