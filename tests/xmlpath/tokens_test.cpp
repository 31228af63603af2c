// Tag tokens: TokenizeTag, FindSegmentEnd, SplitPrefix, TrimQuotedValue and SplitAttributePath.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/xmlpath/walk_helpers.h"

namespace pushscan::testing {
namespace {

// Tests the helpers that cut tag contents, names, quoted values and paths into parts. Most return
// pointers into the text they were given plus a length, so the tables copy each part into a string
// before comparing it. The attribute path table also builds a Walk, to check that its entries hold
// the same answer as the direct call. Attr is the comparable form of one attribute: "-" stands for
// a null value pointer, which differs from an empty value, whose text is its two quotes. PrintTo
// lets GoogleTest show both fields on a mismatch.
struct Attr {
  std::string name;
  std::string value;  // with its quotes; "-" for none
  bool operator==(const Attr&) const = default;
  friend void PrintTo(const Attr& a, std::ostream* out) { *out << a.name << "=" << a.value; }
};

// text is what stands between the angle brackets of a tag; count is the expected return value, or
// kTokenError, in which case tagName and attributes go unread.
struct TokenCase {
  const char* name;
  std::string text;
  std::uint32_t count;
  std::string tagName;
  std::vector<Attr> attributes;
};

class TokenizeTable : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenizeTable, SplitsNameAndAttributes) {
  const TokenCase& c = GetParam();
  // Without a token the call only counts, which is how a caller learns how much room to provide.
  const std::uint32_t count = TokenizeTag(c.text.data(), c.text.size(), nullptr);
  ASSERT_EQ(count, c.count);
  // One element more than needed keeps data() usable when the count is 0. The error case gets one
  // element, so that the test can see whether it was touched.
  std::vector<TagAttribute> array(count == kTokenError ? 1 : count + 1);
  // The token is told the exact count and not the larger size of the array, which proves that
  // exact room is enough.
  TagToken token{nullptr, 0, array.data(), count == kTokenError ? 1 : count};
  ASSERT_EQ(TokenizeTag(c.text.data(), c.text.size(), &token), c.count);
  if (c.count == kTokenError) {
    EXPECT_EQ(token.name, nullptr);
    EXPECT_EQ(token.nameLength, 0u);
    // A failure leaves no partial result: in OpenQuoteWithoutClose x="1" is well formed and has
    // room, yet it does not appear.
    EXPECT_EQ(array[0].name, nullptr);
    return;
  }
  EXPECT_EQ(std::string(token.name, token.nameLength), c.tagName);
  std::vector<Attr> got;
  for (std::uint32_t i = 0; i < count; ++i) {
    const TagAttribute& a = array[i];
    got.push_back({std::string(a.name, a.nameLength),
                   a.value == nullptr ? "-" : std::string(a.value, a.valueLength)});
  }
  EXPECT_EQ(got, c.attributes);
}

// A name runs up to the equals sign, so in a y z="2" the name is y z. The value then starts at the
// next double quote, whatever lies between: in y=2 z="3" the attribute y takes "3" and z is lost.
// With no further quote the list simply ends, while an opened quote that never closes fails the
// whole tag.
const TokenCase kTokenCases[] = {
    {"TwoAttributes", R"(a x="1" y="2")", 2, "a", {{"x", "\"1\""}, {"y", "\"2\""}}},
    {"SpacesAroundEquals", "a x = \"1\"", 1, "a", {{"x", "\"1\""}}},
    {"NameOnly", "a", 0, "a", {}},
    {"TrailingWhitespaceOnly", "a \t", 0, "a", {}},
    {"BareNameLast", R"(a x="1" y)", 2, "a", {{"x", "\"1\""}, {"y", "-"}}},
    {"BareNameBeforeOthersIsNotBare", R"(a y z="2")", 1, "a", {{"y z", "\"2\""}}},
    {"AttributesWithoutSpaceBetween", R"(a x="1"y="2")", 2, "a", {{"x", "\"1\""}, {"y", "\"2\""}}},
    {"BytesBeforeTheOpeningQuoteAreSkipped", R"(a x=ab"1")", 1, "a", {{"x", "\"1\""}}},
    {"SingleQuotesAreNotQuotes", R"(a x='1' y="2")", 1, "a", {{"x", R"("2")"}}},
    {"UnquotedValueEndsTheList", R"(a x="1" y=2 z="3")", 2, "a", {{"x", "\"1\""}, {"y", "\"3\""}}},
    {"UnquotedLastValueIsDropped", R"(a x="1" y=2)", 1, "a", {{"x", "\"1\""}}},
    {"SlashInsideAValue", R"(a x="1/2")", 1, "a", {{"x", R"("1/2")"}}},
    {"EmptyValue", R"(a x="")", 1, "a", {{"x", R"("")"}}},
    {"OpenQuoteWithoutClose", R"(a x="1" y="2)", kTokenError, "", {}},
    {"LeadingWhitespaceGivesAnEmptyName", R"( x="1")", 1, "", {{"x", "\"1\""}}},
};

INSTANTIATE_TEST_SUITE_P(Contents, TokenizeTable, ::testing::ValuesIn(kTokenCases), CaseName());

TEST(TokenizeTag, RefusesAnEmptyTextAndATokenWithoutRoom) {
  EXPECT_EQ(TokenizeTag(nullptr, 3, nullptr), kTokenError);
  EXPECT_EQ(TokenizeTag("a", 0, nullptr), kTokenError);
  const std::string text = R"(a x="1" y="2")";
  TagAttribute one[1] = {};
  // Room for one attribute where the text has two: the call fails and does not return a shortened
  // list.
  TagToken small{nullptr, 0, one, 1};
  EXPECT_EQ(TokenizeTag(text.data(), text.size(), &small), kTokenError);
  EXPECT_EQ(small.name, nullptr);
  TagToken none{nullptr, 0, nullptr, 0};
  EXPECT_EQ(TokenizeTag(text.data(), text.size(), &none), kTokenError);
}

// end is the offset of the slash, or the length of the text when there is none outside quotes.
struct SegmentCase {
  const char* name;
  std::string text;
  std::uint64_t end;
};

class SegmentEndTable : public ::testing::TestWithParam<SegmentCase> {};

TEST_P(SegmentEndTable, FindsTheFirstSlashOutsideQuotes) {
  // 99 is no case's answer, so a call that leaves end unwritten is noticed.
  std::uint64_t end = 99;
  ASSERT_EQ(FindSegmentEnd(GetParam().text.data(), GetParam().text.size(), &end), 1);
  EXPECT_EQ(end, GetParam().end);
}

// In a x="1/2"/b the slash at 6 lies between the quotes at 4 and 8, so the answer is 9. An odd
// quote stays open to the end of the text, which makes the segment the whole 6 bytes.
const SegmentCase kSegmentCases[] = {
    {"PlainSlash", "cmd/a", 3},
    {"NoSlash", "cmd", 3},
    {"SlashInQuotedValue", R"(a x="1/2"/b)", 9},
    {"OddQuoteHidesEverySlash", R"(a"/b/c)", 6},
    {"LeadingSlash", "/a", 0},
};

INSTANTIATE_TEST_SUITE_P(Texts, SegmentEndTable, ::testing::ValuesIn(kSegmentCases), CaseName());

TEST(FindSegmentEnd, RefusesMissingArguments) {
  std::uint64_t end = 0;
  // This helper, like SplitPrefix, TrimQuotedValue and SplitAttributePath, returns 1 for success
  // and 0 for refusal, the reverse of the calls that return 0 on success.
  EXPECT_EQ(FindSegmentEnd(nullptr, 1, &end), 0);
  EXPECT_EQ(FindSegmentEnd("a", 0, &end), 0);
  EXPECT_EQ(FindSegmentEnd("a", 1, nullptr), 0);
}

struct PrefixCase {
  const char* name;
  std::string text;
  std::string prefix;  // "" for none written
  std::string local;
};

class SplitPrefixTable : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(SplitPrefixTable, CutsAtTheFirstColon) {
  const PrefixCase& c = GetParam();
  const char* prefix = nullptr;
  const char* local = nullptr;
  std::uint64_t prefixLength = 0;
  std::uint64_t localLength = 0;
  ASSERT_EQ(SplitPrefix(c.text.data(), c.text.size(), &prefix, &prefixLength, &local, &localLength),
            1);
  // A null pointer and a zero length both compare as an empty string, so the table does not fix
  // which of the two a missing part gives.
  EXPECT_EQ(prefix == nullptr ? "" : std::string(prefix, prefixLength), c.prefix);
  EXPECT_EQ(local == nullptr ? "" : std::string(local, localLength), c.local);
}

const PrefixCase kPrefixCases[] = {
    {"PrefixAndLocal", "ivec:jobID", "ivec", "jobID"},
    {"LocalOnly", "jobID", "", "jobID"},
    {"LeadingColon", ":x", "", "x"},
    {"TrailingColon", "x:", "x", ""},
    {"SecondColonStaysInTheLocalPart", "a:b:c", "a", "b:c"},
};

INSTANTIATE_TEST_SUITE_P(Names, SplitPrefixTable, ::testing::ValuesIn(kPrefixCases), CaseName());

// A caller may ask for the prefix alone by passing null for the other pair, but asking for neither
// is refused, as is an empty text.
TEST(SplitPrefix, WritesOnlyTheRequestedPair) {
  const char* prefix = nullptr;
  std::uint64_t prefixLength = 0;
  EXPECT_EQ(SplitPrefix("a:b", 3, &prefix, &prefixLength, nullptr, nullptr), 1);
  EXPECT_EQ(std::string(prefix, prefixLength), "a");
  EXPECT_EQ(SplitPrefix("a:b", 3, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(SplitPrefix("a:b", 0, &prefix, &prefixLength, nullptr, nullptr), 0);
}

// inner is compared only when result is 1; an empty inner with result 1 is a valid empty value,
// not a failure.
struct TrimCase {
  const char* name;
  std::string value;
  int result;
  std::string inner;
};

class TrimTable : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimTable, StripsQuotesAndWhitespace) {
  const TrimCase& c = GetParam();
  const char* inner = nullptr;
  std::uint64_t innerLength = 0;
  ASSERT_EQ(TrimQuotedValue(c.value.data(), c.value.size(), &inner, &innerLength), c.result);
  if (c.result == 1) {
    EXPECT_EQ(std::string(inner, innerLength), c.inner);
  }
}

// The first and last bytes must be two separate quotes, so a lone quote cannot serve as both.
// Whitespace is stripped only inside them: the 8 bytes of " scan " give the 4 of scan.
const TrimCase kTrimCases[] = {
    {"SpacesInside", R"(" scan ")", 1, "scan"}, {"TwoQuotes", R"("")", 1, ""},
    {"OnlyWhitespace", "\" \t \"", 1, ""},      {"OneQuoteIsNotAValue", "\"", 0, ""},
    {"NoClosingQuote", R"("scan)", 0, ""},      {"NotQuoted", "scan", 0, ""},
};

INSTANTIATE_TEST_SUITE_P(Values, TrimTable, ::testing::ValuesIn(kTrimCases), CaseName());

struct AttributePathCase {
  const char* name;
  std::string path;
  int result;
  std::string attribute;
};

class AttributePathTable : public ::testing::TestWithParam<AttributePathCase> {};

TEST_P(AttributePathTable, FindsTheBareNameOfTheLastSegment) {
  const AttributePathCase& c = GetParam();
  // Only the path and its length are set, since the split needs nothing else from the entry.
  WalkEntry entry{};
  entry.path = c.path.data();
  entry.pathLength = c.path.size();
  const char* name = nullptr;
  std::uint64_t length = 0;
  ASSERT_EQ(SplitAttributePath(&entry, &name, &length), c.result);
  if (c.result == 1) {
    EXPECT_EQ(std::string(name, length), c.attribute);
  }
  // A walk reads the same answer for its entry, pointing into the entry's own path.
  Walk walk(Doc(""), {"cmd/other x", c.path});
  ASSERT_EQ(walk.created(), 0);
  const WalkEntry& walked = walk->entries[1];
  ASSERT_EQ(walked.isAttribute, static_cast<std::uint32_t>(c.result));
  if (c.result == 1) {
    EXPECT_EQ(std::string(walked.attributeName, walked.attributeNameLength), c.attribute);
    // The name must lie within this entry's own path. The other path in the walk also ends in a
    // bare name, so a mix-up of entries would show here.
    EXPECT_GE(walked.attributeName, walked.path);
    EXPECT_LT(walked.attributeName, walked.path + walked.pathLength);
  }
}

// Only the last segment counts, and in it only a name without a value. In cmd/a x="1/2" y the
// quoted slash does not start a new segment, so y is still found, whereas after a trailing slash
// the last segment is empty.
const AttributePathCase kAttributePathCases[] = {
    {"BareNameInLastSegment", "cmd/ivec:contents/ivec:param_set servicetype", 1, "servicetype"},
    {"ConditionThenBareName", R"(cmd/a x="1" y)", 1, "y"},
    {"ConditionOnly", R"(cmd/a x="1")", 0, ""},
    {"BareNameInAnEarlierSegment", "cmd/a x/b", 0, ""},
    {"SlashInsideAConditionValue", R"(cmd/a x="1/2" y)", 1, "y"},
    {"ElementPath", "cmd/ivec:contents/ivec:operation", 0, ""},
    {"TrailingSlash", "cmd/a x/", 0, ""},
    {"UnclosedQuote", R"(cmd/a x="1 y)", 0, ""},
};

INSTANTIATE_TEST_SUITE_P(Paths, AttributePathTable, ::testing::ValuesIn(kAttributePathCases),
                         CaseName());

}  // namespace
}  // namespace pushscan::testing
