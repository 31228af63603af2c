// Path matching: MatchPath over built current paths, attribute conditions and values, and the engine against the reference walk.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/xmlpath/walk_helpers.h"

namespace pushscan::testing {
namespace {

// A current path to build: element names, each with (name, quoted value) attributes.
struct Element {
  std::string name;
  // Values keep their quotes, as they stand in a tag.
  std::vector<std::pair<std::string, std::string>> attributes;
};

// One row: the open elements from the root down, the request's path and the result MatchPath must
// give. The fields with defaults come last so that most rows can leave them out.
struct MatchCase {
  // Used in the test's name, so it must be unique and hold only characters that gtest allows
  // there.
  const char* name;
  std::vector<Element> current;
  std::string path;
  int match;
  bool lenient = false;
  std::string declare2010 = "";  // a prefix declared for the 2010 namespace
};

class MatchTable : public ::testing::TestWithParam<MatchCase> {};

// Opens each element inside the one before and closes none, so the last one is the current
// element. It returns void because ASSERT_EQ needs that; a failure ends Build but not the test
// that called it.
void Build(Walk& walk, const std::vector<Element>& elements) {
  for (const Element& element : elements) {
    ASSERT_EQ(walk.Open(element.name), 0);
    for (const auto& [name, value] : element.attributes) ASSERT_EQ(walk.Attribute(name, value), 0);
  }
}

TEST_P(MatchTable, ComparesThePathWithTheCurrentPath) {
  const MatchCase& c = GetParam();
  // The document is empty inside its root; the elements to match come from Build. Index 0 below is
  // the walk's only path.
  Walk walk(Doc(""), {c.path}, c.lenient ? kPathLenient : 0);
  ASSERT_EQ(walk.created(), 0);
  // The prefix is declared before any element is opened and so before the comparison. The URI is
  // passed with its quotes, like other attribute values.
  if (!c.declare2010.empty()) {
    const std::string uri = "\"" + Maker2010Uri() + "\"";
    ASSERT_EQ(RecordNamespaceDeclaration(walk.get(), walk.Keep(c.declare2010), c.declare2010.size(),
                                         walk.Keep(uri), uri.size()),
              0);
  }
  Build(walk, c.current);
  EXPECT_EQ(MatchPath(walk.get(), 0), c.match) << walk.CurrentPath();
}

const Element kCmd{"cmd", {}};
const Element kContents{"ivec:contents", {}};
Element ParamSet(std::vector<std::pair<std::string, std::string>> attributes) {
  return {"ivec:param_set", std::move(attributes)};
}
const std::string kJobPath = R"(cmd/ivec:contents/ivec:param_set servicetype="scan"/ivec:jobID)";

const MatchCase kMatchCases[] = {
    {"SamePlainPath",
     {kCmd, kContents, {"ivec:operation", {}}},
     "cmd/ivec:contents/ivec:operation",
     1},
    {"PathOneSegmentShorter", {kCmd, kContents, {"ivec:operation", {}}}, "cmd/ivec:contents", 0},
    {"PathOneSegmentLonger", {kCmd, kContents}, "cmd/ivec:contents/ivec:operation", 0},
    {"RootAlone", {kCmd}, "cmd", 1},
    {"RootIsComparedAsWritten", {{"cmdx", {}}}, "cmd", 0},
    {"ConditionValuesAreComparedStripped",
     {kCmd, kContents, ParamSet({{"servicetype", R"(" scan ")"}}), {"ivec:jobID", {}}},
     kJobPath,
     1},
    {"ConditionMissesASecondAttribute",
     {kCmd,
      kContents,
      ParamSet({{"servicetype", R"("scan")"}, {"x", R"("1")"}}),
      {"ivec:jobID", {}}},
     kJobPath,
     0},
    {"BareNameAllowsOtherAttributes",
     {kCmd, kContents, ParamSet({{"x", R"("1")"}, {"servicetype", R"("scan")"}})},
     "cmd/ivec:contents/ivec:param_set servicetype",
     1},
    {"BareNameNeedsTheAttribute",
     {kCmd, kContents, ParamSet({{"x", R"("1")"}})},
     "cmd/ivec:contents/ivec:param_set servicetype",
     0},
    {"BareNameNeedsANonEmptyValue",
     {kCmd, kContents, ParamSet({{"servicetype", R"("")"}})},
     "cmd/ivec:contents/ivec:param_set servicetype",
     1},
    {"BareNameInAnEarlierSegmentIsACondition",
     {kCmd, {"a", {{"x", R"("1")"}, {"y", R"("2")"}}}, {"b", {}}},
     "cmd/a x/b",
     1},
    {"PlainSegmentMissesAnElementWithAttributes", {kCmd, {"a", {{"x", R"("1")"}}}}, "cmd/a", 0},
    {"ConditionMissesAnElementWithoutAttributes", {kCmd, {"a", {}}}, R"(cmd/a x="1")", 0},
    {"EmptyConditionNeverMatches", {kCmd, {"a", {{"x", R"("")"}}}}, R"(cmd/a x="")", 0},
    {"WrongConditionValue", {kCmd, {"a", {{"x", R"("1")"}}}}, R"(cmd/a x="2")", 0},
    {"ConditionsInAnyOrder",
     {kCmd, {"a", {{"x", R"("1")"}, {"y", R"("2")"}}}},
     R"(cmd/a y="2" x="1")",
     1},
    {"RepeatedAttributeTriesEveryOne",
     {kCmd, {"a", {{"x", R"("1")"}, {"x", R"("2")"}}}},
     R"(cmd/a x="2" x="1")",
     1},
    {"SlashInAConditionValue",
     {kCmd, {"a", {{"x", R"("1/2")"}}}, {"b", {}}},
     R"(cmd/a x="1/2"/b)",
     1},
    {"UnclosedQuoteInThePath", {kCmd, {"a", {{"x", R"("1")"}}}}, R"(cmd/a x="1)", 0},
    {"TrailingSlashNeverMatches", {kCmd, {"a", {}}}, "cmd/a/", 0},
    {"LeadingSlashNeverMatches", {kCmd}, "/cmd", 0},
    {"WhitespaceAfterTheSegmentName", {kCmd, {"a", {}}}, "cmd/a ", 1},
    {"IkwMatchesAnUnprefixedValue",
     {kCmd, {"a", {{"k", R"("scan")"}}}},
     R"(cmd/a k="ikw:scan")",
     1},
    {"IkwMatchesTheDeclaredPrefix",
     {kCmd, {"a", {{"k", R"("q:scan")"}}}},
     R"(cmd/a k="ikw:scan")",
     1,
     false,
     "q"},
    {"UnprefixedMatchesTheDeclaredPrefix",
     {kCmd, {"a", {{"k", R"("q:scan")"}}}},
     R"(cmd/a k="scan")",
     1,
     false,
     "q"},
    {"IkwMissesAnUndeclaredPrefix",
     {kCmd, {"a", {{"k", R"("q:scan")"}}}},
     R"(cmd/a k="ikw:scan")",
     0},
    {"IkwMissesIvec", {kCmd, {"a", {{"k", R"("ivec:scan")"}}}}, R"(cmd/a k="ikw:scan")", 0},
    {"OtherFixedPrefixesAreText", {kCmd, {"a", {{"k", R"("scan")"}}}}, R"(cmd/a k="mfx:scan")", 0},
    {"SamePrefixTextMatches",
     {kCmd, {"a", {{"k", R"("ivec:scan")"}}}},
     R"(cmd/a k="ivec:scan")",
     1},
    {"LenientDropsTheCrossPrefixRule",
     {kCmd, {"a", {{"k", R"("scan")"}}}},
     R"(cmd/a k="ikw:scan")",
     0,
     true},
    {"LenientKeepsSamePrefixText",
     {kCmd, {"a", {{"k", R"("ikw:scan")"}}}},
     R"(cmd/a k="ikw:scan")",
     1,
     true},
    {"ValueWithoutLocalPart", {kCmd, {"a", {{"k", R"("ikw:")"}}}}, R"(cmd/a k="ikw:")", 0},
};

INSTANTIATE_TEST_SUITE_P(Paths, MatchTable, ::testing::ValuesIn(kMatchCases), CaseName());

// A miss must not be remembered past a new declaration. While q is unknown, q:scan is not ikw:scan
// and the result is 0; once q stands for the 2010 namespace, the same path and the same elements
// give 1. The condition sits on a, not on the last element b, so earlier segments must be judged
// again too.
TEST(MatchPath, SeesADeclarationMadeAfterAFailedComparison) {
  const std::string path = R"(cmd/a k="ikw:scan"/b)";
  Walk walk(Doc(""), {path});
  Build(walk, {kCmd, {"a", {{"k", R"("q:scan")"}}}, {"b", {}}});
  EXPECT_EQ(MatchPath(walk.get(), 0), 0);
  const std::string uri = "\"" + Maker2010Uri() + "\"";
  ASSERT_EQ(RecordNamespaceDeclaration(walk.get(), "q", 1, walk.Keep(uri), uri.size()), 0);
  EXPECT_EQ(MatchPath(walk.get(), 0), 1);
}

TEST(MatchPath, NoCurrentPathMatchesNothing) {
  // No element is opened, so there is nothing to compare. The walk has one path, which makes index
  // 5 out of range, and a null walk must give 0 as well.
  Walk walk(Doc(""), {"cmd"});
  EXPECT_EQ(MatchPath(walk.get(), 0), 0);
  EXPECT_EQ(MatchPath(walk.get(), 5), 0);
  EXPECT_EQ(MatchPath(nullptr, 0), 0);
}

// The engine's walk against the reference walk on random documents whose names
// and values hold the bytes that cut or quote segments, declare prefixes late,
// or close the wrong element: every result, stop offset, span and status agrees.
std::string RandomDocument(std::mt19937& random) {
  const std::vector<std::string> names = {"a", "b", "a\"", "x/y", "p:a", "q:b", "a/"};
  const std::vector<std::string> attributes = {"",
                                               R"( x="1")",
                                               R"( x="/")",
                                               R"( y="2" x="1")",
                                               R"( k="q:scan")",
                                               " xmlns:q=\"" + Maker2010Uri() + "\""};
  std::string text = Doc("");
  text.resize(text.size() - 6);  // reopen the root: drop "</cmd>"
  std::vector<std::string> open;
  for (int step = 0; step < 30; ++step) {
    const unsigned pick = random() % 5;
    if (pick == 0 && !open.empty()) {
      text += "</" + open.back() + ">";
      open.pop_back();
    } else if (pick == 1) {
      text += "t" + std::to_string(step);
    } else if (pick == 2) {
      text +=
          "<" + names[random() % names.size()] + attributes[random() % attributes.size()] + "/>";
    } else {
      open.push_back(names[random() % names.size()]);
      text += "<" + open.back() + attributes[random() % attributes.size()] + ">";
    }
  }
  while (!open.empty()) {
    text += "</" + open.back() + ">";
    open.pop_back();
  }
  return text + "</cmd>";
}

TEST(MatchPath, TheEngineAgreesWithTheReferenceWalk) {
  const std::vector<std::string> paths = {"cmd",
                                          "cmd/a",
                                          "cmd/b",
                                          "cmd/a/b",
                                          R"(cmd/a x="1")",
                                          R"(cmd/a x="1"/b)",
                                          "cmd/a x",
                                          "cmd/a\"",
                                          "cmd/x/y",
                                          R"(cmd/a x="/"/b)",
                                          "cmd/a/a",
                                          "cmd/b x/a",
                                          "cmd/q:a",
                                          R"(cmd/a k="ikw:scan")",
                                          "cmd/a/"};
  std::mt19937 random(20240611);
  int found = 0;
  for (int round = 0; round < 300; ++round) {
    const std::string text = RandomDocument(random);
    std::vector<PathSpec> specs;
    for (const std::string& path : paths) specs.push_back(At(path));
    Request engine(text, specs);
    Request reference(text, specs);
    ASSERT_EQ(GetPathValues(engine.get()), oracle::GetPathValues(reference.get())) << text;
    EXPECT_EQ(engine->stopOffset, reference->stopOffset) << text;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      EXPECT_EQ(engine.entry(i).status, reference.entry(i).status) << text << " at " << paths[i];
      EXPECT_EQ(engine.entry(i).foundOffset, reference.entry(i).foundOffset)
          << text << " at " << paths[i];
      EXPECT_EQ(engine.entry(i).foundLength, reference.entry(i).foundLength)
          << text << " at " << paths[i];
      found += engine.entry(i).status == kPathFound ? 1 : 0;
    }
  }
  EXPECT_GT(found, 100);  // the documents must reach matching paths, not only misses
}

// One comparison of a single attribute. The two sides are not alike: only a, the path's side, can
// be a bare name.
struct ValueCase {
  const char* name;
  std::string a;  // the path's value with quotes, or "" for a bare name
  std::string b;  // the element's value with quotes, or "" for none
  int same;
  // Expected to be 1 when the match rests on the name alone. SameAttributeList needs that
  // difference, since a bare name allows further attributes.
  std::uint32_t nameOnly;
};

class ValueTable : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ValueTable, ComparesOneAttributeValue) {
  const ValueCase& c = GetParam();
  Walk walk(Doc(""), {"cmd"});
  // An empty string in the row becomes a null value, meaning no value at all. That differs from ""
  // with its quotes, which is a value two bytes long.
  const TagAttribute a{"x", 1, c.a.empty() ? nullptr : c.a.data(), c.a.size()};
  const TagAttribute b{"x", 1, c.b.empty() ? nullptr : c.b.data(), c.b.size()};
  std::uint32_t nameOnly = 0;
  EXPECT_EQ(SameAttributeValue(walk.get(), &a, &b, &nameOnly), c.same);
  EXPECT_EQ(nameOnly, c.nameOnly);
}

// Two equal texts are not enough for a match: "" against "", " " against " " and "p:" against "p:"
// all give 0, because nothing is left to compare once spaces or the prefix are taken off.
const ValueCase kValueCases[] = {
    {"Equal", R"("1")", R"("1")", 1, 0},
    {"BareNameAgainstAValue", "", R"("1")", 1, 1},
    {"BareNameAgainstNoValue", "", "", 0, 0},
    {"ValueAgainstNoValue", R"("1")", "", 0, 0},
    {"EmptyAgainstEmpty", R"("")", R"("")", 0, 0},
    {"Different", R"("1")", R"("2")", 0, 0},
    {"SamePrefixedValue", R"("p:q")", R"("p:q")", 1, 0},
    {"SameValueWithoutALocalName", R"("p:")", R"("p:")", 0, 0},
    {"SameSpacesOnly", R"(" ")", R"(" ")", 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Values, ValueTable, ::testing::ValuesIn(kValueCases), CaseName());

// The tokens point into these arrays and carry a count, so the count decides what is compared.
// currentOne starts at the second item and sees only x.
TEST(SameAttributeList, FollowsTheTokenArrays) {
  Walk walk(Doc(""), {"cmd"});
  TagAttribute pathItems[] = {{"x", 1, "\"1\"", 3}};
  // The value of x has a space inside its quotes, four bytes in all, and must still equal the
  // path's three-byte "1".
  TagAttribute currentItems[] = {{"y", 1, "\"2\"", 3}, {"x", 1, "\" 1\"", 4}};
  const TagToken none{"a", 1, nullptr, 0};
  const TagToken path{"a", 1, pathItems, 1};
  const TagToken current{"a", 1, currentItems, 2};
  const TagToken currentOne{"a", 1, currentItems + 1, 1};
  EXPECT_EQ(SameAttributeList(walk.get(), &none, &none), 1);
  EXPECT_EQ(SameAttributeList(walk.get(), &none, &current), 0);
  EXPECT_EQ(SameAttributeList(walk.get(), &path, &none), 0);
  EXPECT_EQ(SameAttributeList(walk.get(), &path, &currentOne), 1);
  EXPECT_EQ(SameAttributeList(walk.get(), &path, &current), 0);  // counts differ, no bare name
  TagAttribute bare[] = {{"x", 1, nullptr, 0}};
  const TagToken bareToken{"a", 1, bare, 1};
  // The same counts as in the case above, one against two, but the bare name lifts the demand that
  // they be equal.
  EXPECT_EQ(SameAttributeList(walk.get(), &bareToken, &current), 1);
  TagAttribute unnamed[] = {{"", 0, "\"1\"", 3}};
  const TagToken unnamedToken{"a", 1, unnamed, 1};
  // An attribute without a name matches nothing, not even itself.
  EXPECT_EQ(SameAttributeList(walk.get(), &unnamedToken, &unnamedToken), 0);
}

// Names are compared by their stored length, not up to a terminating zero: "abc" with length 2 is
// ab and equals the first token. The walk may be null here.
TEST(SameTagName, NeedsEqualNonEmptyNames) {
  const TagToken a{"ab", 2, nullptr, 0};
  const TagToken b{"abc", 2, nullptr, 0};
  const TagToken c{"abc", 3, nullptr, 0};
  const TagToken empty{"", 0, nullptr, 0};
  EXPECT_EQ(SameTagName(nullptr, &a, &b), 1);
  EXPECT_EQ(SameTagName(nullptr, &a, &c), 0);
  EXPECT_EQ(SameTagName(nullptr, &empty, &empty), 0);
}

}  // namespace
}  // namespace pushscan::testing
