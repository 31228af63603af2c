// The namespace table: its rows, URI comparison, declared prefixes and their effect on a walk.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/xmlpath/walk_helpers.h"

namespace pushscan::testing {
namespace {

// Checks the namespace table by itself, then the URI comparison, then prefixes declared by hand on
// a walk, and last the same mapping through whole documents. Row numbers tie the parts together:
// the order fixed in the first test, common 0, 2008 maker 1, print 2 and 2010 maker 3, is what the
// Declarations tests read back through FindDeclaredPrefix. The document cases then show the
// effect: a declared prefix is replaced by its row's fixed prefix in the current path, and request
// paths are compared with that form.
TEST(NamespaceTable, HoldsTheFourNamespacesAndAnEndRow) {
  NamespaceRow* table = nullptr;
  ASSERT_EQ(CopyNamespaceTable(&table), 1);
  const std::string uris[] = {CommonUri(), Maker2008Uri(), PrintUri(), Maker2010Uri()};
  const char* fixed[] = {"ivec", "mfx", "tprn", "ikw"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(table[i].uri, uris[i]);
    EXPECT_STREQ(table[i].fixedPrefix, fixed[i]);
    EXPECT_EQ(table[i].declaredPrefix, nullptr);
  }
  // The end row holds null in both fields, so a loop over the table can stop there without knowing
  // the number of rows.
  EXPECT_EQ(table[4].uri, nullptr);
  EXPECT_EQ(table[4].fixedPrefix, nullptr);
  EXPECT_EQ(NamespaceUri2010(), Maker2010Uri());
  FreeBlock(table);
  EXPECT_EQ(CopyNamespaceTable(nullptr), 0);
}

struct UriCase {
  const char* name;
  std::string a;
  std::string b;
  int same;
};

class UriTable : public ::testing::TestWithParam<UriCase> {};

TEST_P(UriTable, ComparesUpToOneFinalSlash) {
  const UriCase& c = GetParam();
  EXPECT_EQ(SameNamespaceUri(c.a.data(), c.a.size(), c.b.data(), c.b.size()), c.same);
}

const UriCase kUriCases[] = {
    {"Equal", "http://h/x/", "http://h/x/", 1},
    {"OneWithoutFinalSlash", "http://h/x/", "http://h/x", 1},
    {"OnlyOneSlashIsDropped", "http://h/x//", "http://h/x", 0},
    {"Different", "http://h/x/", "http://h/y/", 0},
    {"Empty", "", "http://h/x/", 0},
};

INSTANTIATE_TEST_SUITE_P(Uris, UriTable, ::testing::ValuesIn(kUriCases), CaseName());

// Declares prefixes in a walk by hand and reads which row each one names.
class Declarations : public ::testing::Test {
 protected:
  // The tests do not run this walk, so its rows start undeclared and change only through Declare
  // or direct calls.
  Walk walk_{Doc(""), {"cmd"}};
  std::int32_t Declare(const std::string& prefix, const std::string& uri) {
    // The value is handed over with its quotes, as it stands in a tag; a bare URI would be
    // ignored.
    const std::string value = "\"" + uri + "\"";
    return RecordNamespaceDeclaration(walk_.get(), walk_.Keep(prefix), prefix.size(),
                                      walk_.Keep(value), value.size());
  }
  int RowOf(const std::string& prefix, std::uint32_t* row) {
    return FindDeclaredPrefix(walk_.get(), prefix.data(), prefix.size(), row);
  }
};

TEST_F(Declarations, AUriWithoutItsFinalSlashDeclaresTheRow) {
  const std::string uri = CommonUri();
  ASSERT_EQ(Declare("p", uri.substr(0, uri.size() - 1)), 0);
  // 9 lies outside rows 0 to 3, so a lookup that never wrote the row could not pass by chance.
  std::uint32_t row = 9;
  ASSERT_EQ(RowOf("p", &row), 1);
  EXPECT_EQ(row, 0u);
}

TEST_F(Declarations, TheFirstDeclarationOfANamespaceHolds) {
  ASSERT_EQ(Declare("p", Maker2010Uri()), 0);
  // A second prefix for a taken row is no error: the call returns 0, yet q names no row
  // afterwards.
  ASSERT_EQ(Declare("q", Maker2010Uri()), 0);
  std::uint32_t row = 9;
  EXPECT_EQ(RowOf("p", &row), 1);
  EXPECT_EQ(row, 3u);
  EXPECT_EQ(RowOf("q", &row), 0);
}

TEST_F(Declarations, OtherNamespacesAndUnquotedValuesAreIgnored) {
  EXPECT_EQ(Declare("p", "http://elsewhere/"), 0);
  const std::string bare = CommonUri();
  EXPECT_EQ(RecordNamespaceDeclaration(walk_.get(), "p", 1, bare.data(), bare.size()), 0);
  std::uint32_t row = 9;
  EXPECT_EQ(RowOf("p", &row), 0);
}

TEST_F(Declarations, RefusesMissingParts) {
  EXPECT_EQ(RecordNamespaceDeclaration(nullptr, "p", 1, "\"x\"", 3), kPathErrParam);
  EXPECT_EQ(RecordNamespaceDeclaration(walk_.get(), "p", 0, "\"x\"", 3), kPathErrParam);
  // A single quote character is too short to be both the opening and the closing quote.
  EXPECT_EQ(RecordNamespaceDeclaration(walk_.get(), "p", 1, "\"", 1), kPathErrParam);
  EXPECT_EQ(RecordNamespaceDeclaration(walk_.get(), nullptr, 1, "\"x\"", 3), kPathErrParam);
}

struct PrefixWalkCase {
  const char* name;
  std::string text;
  std::vector<std::string> paths;
  std::vector<Found> entries;
};

class PrefixWalkTable : public ::testing::TestWithParam<PrefixWalkCase> {};

TEST_P(PrefixWalkTable, MapsDeclaredPrefixesInTheCurrentPath) {
  const PrefixWalkCase& c = GetParam();
  const Outcome outcome = RunGet(c.text, c.paths);
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(outcome.entries, c.entries);
}

// Writes the root by hand instead of using Doc, so each case alone decides which namespaces are
// declared and in what order.
std::string Root(const std::string& attributes, const std::string& body) {
  return std::string(kDeclaration) + "<cmd " + attributes + ">" + body + "</cmd>";
}
std::string Bind(const std::string& prefix, const std::string& uri) {
  return prefix + "=\"" + uri + "\"";
}

const PrefixWalkCase kPrefixWalkCases[] = {
    {"DeclaredPrefixReadsAsTheFixedOne",
     Root(Bind("xmlns:q", Maker2008Uri()), "<q:a>v</q:a>"),
     {"cmd/mfx:a", "cmd/q:a"},
     {{kPathFound, "v"}, {kPathNotFound, ""}}},
    {"SecondPrefixOfANamespaceStaysAsWritten",
     Root(Bind("xmlns:p", CommonUri()) + " " + Bind("xmlns:q", CommonUri()), "<q:a>v</q:a>"),
     {"cmd/q:a", "cmd/ivec:a"},
     {{kPathFound, "v"}, {kPathNotFound, ""}}},
    {"DefaultDeclarationBlocksALaterPrefix",
     Root(Bind("xmlns", CommonUri()) + " " + Bind("xmlns:p", CommonUri()), "<p:a>v</p:a>"),
     {"cmd/p:a"},
     {{kPathFound, "v"}}},
    {"UnknownNamespaceKeepsItsPrefix",
     Root(Bind("xmlns:z", "http://elsewhere/"), "<z:a>v</z:a>"),
     {"cmd/z:a"},
     {{kPathFound, "v"}}},
    {"DeclarationsAreNotCountedAsAttributes",
     Root(Bind("xmlns:p", PrintUri()), "<p:a>v</p:a>"),
     {"cmd/tprn:a"},
     {{kPathFound, "v"}}},
    {"APrefixDeclaredDeeperHoldsAfterItsElement",
     Root("", "<a " + Bind("xmlns:k", Maker2010Uri()) + "/><k:b>v</k:b>"),
     {"cmd/ikw:b"},
     {{kPathFound, "v"}}},
    {"AttributeNamesAreMappedToo",
     Root(Bind("xmlns:p", CommonUri()), R"(<a p:x="1">v</a>)"),
     {R"(cmd/a ivec:x="1")"},
     {{kPathFound, "v"}}},
    {"ADeclarationInAChildComparesTheSegmentsAboveAgain",
     Root("", R"(<a k="q:scan"><b )" + Bind("xmlns:q", Maker2010Uri()) + ">v</b></a>"),
     {R"(cmd/a k="ikw:scan"/b)"},
     {{kPathFound, "v"}}},
};

INSTANTIATE_TEST_SUITE_P(Documents, PrefixWalkTable, ::testing::ValuesIn(kPrefixWalkCases),
                         CaseName());

}  // namespace
}  // namespace pushscan::testing
