// Command documents: byte-exact templates, job ids, refused kinds and the output limit.
#include <gtest/gtest.h>

#include <string>

#include "protocol/protocol.h"
#include "runtime/memory_text.h"
#include "tests/protocol/saved_documents.h"
#include "xmlpath/xmlpath.h"

namespace pushscan {
namespace {

// Runs BuildCommandDocument over tables of command kinds, job ids and flags, and compares the
// returned text and status with command files saved on disk. Build makes the call and turns the
// result into a Built value that the tests inspect, while the expected text comes from the saved
// files, with another job id put in by WithJobId where a case needs one. The status starts as
// kUnwritten, so a call that never stores one shows up as a mismatch.
constexpr ProtocolStatus kUnwritten = 0xBEEF;

struct Built {
  ProtocolStatus status = kUnwritten;
  bool hasDocument = false;
  std::string document;
};

// Copies the text before FreeBlock releases the block, so the tests hold no memory of the
// builder's. The copy ends at the first NUL, and hasDocument keeps a null result apart from an
// empty document.
Built Build(CommandKind kind, const char* jobId, std::uint8_t useJobId) {
  Built built;
  char* document = BuildCommandDocument(kind, jobId, useJobId, &built.status);
  if (document != nullptr) {
    built.hasDocument = true;
    built.document = document;
    FreeBlock(document);
  }
  return built;
}

// The saved documents; other job ids go in place of theirs.
std::string StartJobDocument() { return testing::ReadCommandFile("startjob.xml"); }

std::string EndJobDocument(const std::string& jobId) {
  return testing::WithJobId(testing::ReadCommandFile("endjob.xml"), jobId);
}

// With a single space as jobId this is the text expected whenever ModeShift carries no job id of
// its own.
std::string ModeShiftDocument(const std::string& jobId) {
  return testing::WithJobId(testing::ReadCommandFile("modeshift.xml"), jobId);
}

struct DocumentCase {
  const char* name;
  CommandKind kind;
  const char* jobId;
  std::uint8_t useJobId;
  std::string expected;
};

TEST(BuildCommandDocument, DocumentsAreByteExact) {
  // EndJob takes its job id whatever the flag says; ModeShift takes it when the flag is set and
  // the id is non-empty.
  const DocumentCase cases[] = {
      {"startjob", kStartJob, nullptr, 0, StartJobDocument()},
      {"startjob ignores a job id", kStartJob, "0000002A", 1, StartJobDocument()},
      {"startjob ignores a job id with markup", kStartJob, "<x/>", 1, StartJobDocument()},
      {"endjob", kEndJob, "0000002A", 0, testing::ReadCommandFile("endjob.xml")},
      {"endjob ignores the flag", kEndJob, "7", 1, EndJobDocument("7")},
      {"modeshift as the device exchange sends it", kModeShift, nullptr, 0, ModeShiftDocument(" ")},
      {"modeshift flag clear ignores a job id", kModeShift, "0000002A", 0, ModeShiftDocument(" ")},
      {"modeshift flag set without a job id", kModeShift, nullptr, 1, ModeShiftDocument(" ")},
      {"modeshift flag set with an empty job id", kModeShift, "", 1, ModeShiftDocument(" ")},
      {"modeshift flag set with a job id", kModeShift, "0000002A", 1,
       testing::ReadCommandFile("modeshift_with_job_id.xml")},
      {"modeshift flag clear, markup not inserted", kModeShift, "<x/>", 0, ModeShiftDocument(" ")},
  };
  for (const DocumentCase& c : cases) {
    SCOPED_TRACE(c.name);
    Built built = Build(c.kind, c.jobId, c.useJobId);
    EXPECT_EQ(built.status, kStatusOk);
    ASSERT_TRUE(built.hasDocument);
    EXPECT_EQ(built.document, c.expected);
  }
}

TEST(BuildCommandDocument, JobIdsOtherThanMarkupGoInUnchanged) {
  // An ampersand goes in as it stands, neither escaped nor decoded: both a&b and a&amp;b must come
  // out as they were given.
  const char* jobIds[] = {"a&amp;b", "a&b", "\"quoted\"",       "it's", "a>b", "]]>",
                          "%s",      "x y", "\xc3\xa9t\xc3\xa9"};
  for (const char* jobId : jobIds) {
    SCOPED_TRACE(jobId);
    Built endJob = Build(kEndJob, jobId, 0);
    EXPECT_EQ(endJob.status, kStatusOk);
    EXPECT_EQ(endJob.document, EndJobDocument(jobId));
    // The flag has to be 1 here, since with 0 ModeShift would put in a space and ignore the id.
    Built modeShift = Build(kModeShift, jobId, 1);
    EXPECT_EQ(modeShift.status, kStatusOk);
    EXPECT_EQ(modeShift.document, ModeShiftDocument(jobId));
  }
}

struct RefusedCase {
  const char* name;
  CommandKind kind;
  const char* jobId;
  std::uint8_t useJobId;
  ProtocolStatus status;
};

TEST(BuildCommandDocument, RefusalsGiveNoDocument) {
  // An id this long ends in 65524, a different status from the kStatusFailed that bad kinds,
  // missing ids and markup give.
  const std::string tooLong(1024, '7');
  const RefusedCase cases[] = {
      {"kind 0", 0, nullptr, 0, kStatusFailed},
      {"kind 4", 4, "1", 1, kStatusFailed},
      {"kind 255", 255, nullptr, 0, kStatusFailed},
      {"endjob without a job id", kEndJob, nullptr, 0, kStatusFailed},
      {"endjob with an empty job id", kEndJob, "", 0, kStatusFailed},
      {"endjob job id opening markup", kEndJob, "1</ivec:jobID><evil/><ivec:jobID>", 0,
       kStatusFailed},
      {"endjob job id with a lone <", kEndJob, "a<b", 0, kStatusFailed},
      {"modeshift job id opening markup", kModeShift, "<", 1, kStatusFailed},
      {"endjob job id too long", kEndJob, tooLong.c_str(), 0, 65524},
      {"modeshift job id too long", kModeShift, tooLong.c_str(), 1, 65524},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    Built built = Build(c.kind, c.jobId, c.useJobId);
    EXPECT_EQ(built.status, c.status);
    EXPECT_FALSE(built.hasDocument);
  }
}

// The whole output area may be used, not one byte more.
TEST(BuildCommandDocument, JobIdFillsTheOutputAreaExactly) {
  const std::size_t fixedPart = EndJobDocument("").size();
  // The subtraction below is unsigned and would wrap to a huge length if the fixed part were
  // larger than the area.
  ASSERT_LT(fixedPart, kPathOutputCapacity);
  // If the fixed part took 400 bytes of a 1000-byte area, this would be 600 letters: 600 fit
  // exactly and 601 are refused.
  const std::string longest(kPathOutputCapacity - fixedPart, 'J');
  Built fits = Build(kEndJob, longest.c_str(), 0);
  EXPECT_EQ(fits.status, kStatusOk);
  EXPECT_EQ(fits.document.size(), kPathOutputCapacity);
  EXPECT_EQ(fits.document, EndJobDocument(longest));

  const std::string oneMore = longest + "J";
  Built overflows = Build(kEndJob, oneMore.c_str(), 0);
  EXPECT_EQ(overflows.status, 65524);
  EXPECT_FALSE(overflows.hasDocument);
}

}  // namespace
}  // namespace pushscan
