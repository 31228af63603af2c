// Device answers: saved answer files, every refusal detail, restarts, engine codes and job ids.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "protocol/protocol.h"
#include "runtime/memory_text.h"
#include "tests/protocol/saved_documents.h"

namespace pushscan {
namespace {

using testing::CommonUri;
using testing::ReadAnswerFile;

// The outcome of one judgement, holding a copy of the job id so that no block has to be freed by
// the tests.
struct Judged {
  ProtocolStatus status;
  std::optional<std::string> jobId;  // set only when one was handed back
};

// Judges answer with a job-id destination that starts out holding a marker,
// so that a store on a path that must store nothing shows.
Judged Judge(const std::string& answer) {
  char marker = 0;
  char* jobId = &marker;
  Judged judged{ParseCommandResponse(&jobId, answer.c_str()), std::nullopt};
  if (jobId != &marker) {
    // A stored null is turned into visible text. It would otherwise be lost or mistaken for
    // nothing stored, and a string cannot be built from a null pointer.
    judged.jobId = jobId == nullptr ? "(null)" : jobId;
    FreeBlock(jobId);
  }
  return judged;
}

// One saved answer and what judging it must give. An empty job id is not the same as a null one:
// the empty text means that a block holding no characters was handed back.
struct FileCase {
  const char* file;
  ProtocolStatus status;
  const char* jobId;  // null: nothing handed back
};

// The rows with plain numbers expect codes that the XML engine reports and the parser passes on;
// the named codes are the parser's own judgement of an answer that could be read.
const FileCase kFileCases[] = {
    {"accept_modeshift.xml", kStatusOk, nullptr},
    {"accept_startjob.xml", kStatusOk, "0000002A"},
    {"accept_startjob_indented.xml", kStatusOk, "00000107"},
    {"accept_startjob_empty_jobid.xml", kStatusOk, ""},
    {"accept_endjob.xml", kStatusOk, nullptr},
    {"accept_no_response.xml", kStatusOk, nullptr},
    {"accept_lowercase_ng.xml", kStatusOk, nullptr},
    {"accept_other_prefix.xml", kStatusOk, "00000003"},
    {"bom_before_declaration.xml", kStatusOk, "00000009"},
    {"noise_before_declaration.xml", kStatusPCScanning, nullptr},
    {"ng_device_busy.xml", kStatusDeviceBusy, nullptr},
    {"ng_warmup_whitespace.xml", kStatusWarmUpError, nullptr},
    {"ng_retry_command.xml", kStatusRetryCommand, nullptr},
    {"ng_no_detail.xml", kStatusOtherDetail, nullptr},
    {"ng_unlisted_detail.xml", kStatusOtherDetail, nullptr},
    {"ng_detail_wrong_case.xml", kStatusOtherDetail, nullptr},
    {"ng_startjob_sequence.xml", kStatusSequenceError, nullptr},
    {"ng_other_prefix_parameter.xml", kStatusParameterError, nullptr},
    {"missing_servicetype.xml", kStatusServiceMismatch, nullptr},
    {"servicetype_print.xml", kStatusServiceMismatch, nullptr},
    {"servicetype_spaces.xml", kStatusServiceMismatch, nullptr},
    {"no_declaration.xml", 65533, nullptr},
    {"declaration_without_space.xml", 65533, nullptr},
    {"wrong_root.xml", 65523, nullptr},
    {"zero_padded_busy.xml", kStatusDeviceBusy, nullptr},
};

TEST(ParseCommandResponse, SavedAnswers) {
  for (const FileCase& c : kFileCases) {
    SCOPED_TRACE(c.file);
    const std::string answer = ReadAnswerFile(c.file);
    // An unreadable file comes back empty and would be judged as an empty answer, so this stops
    // the test with a clearer cause.
    ASSERT_FALSE(answer.empty());
    Judged judged = Judge(answer);
    EXPECT_EQ(judged.status, c.status) << ProtocolStatusName(judged.status);
    if (c.jobId == nullptr) {
      EXPECT_FALSE(judged.jobId.has_value());
    } else {
      EXPECT_EQ(judged.jobId, std::optional<std::string>(c.jobId));
    }
    // A null destination is allowed and must not change the verdict, even for an accepted StartJob
    // answer whose job id then has nowhere to go.
    EXPECT_EQ(ParseCommandResponse(nullptr, answer.c_str()), c.status);
  }
}

// Builds a complete answer around the two arguments. They go in unescaped, so callers can pass
// whole elements, CDATA sections or entities as the parameter set. The service type is fixed to
// scan, which lets the judgement get past that check.
std::string Answer(const std::string& operation, const std::string& paramSet) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\" ?><cmd xmlns:ivec=\"" + CommonUri() +
         "\"><ivec:contents><ivec:operation>" + operation +
         "</ivec:operation><ivec:param_set servicetype=\"scan\">" + paramSet +
         "</ivec:param_set></ivec:contents></cmd>";
}

// The argument is a whole element and not just its text, so a test can also leave the detail out
// or write it as an empty element.
std::string Refusal(const std::string& detailElement) {
  return Answer("VendorCmdResponse", "<ivec:response>NG</ivec:response>" + detailElement);
}

std::string Detail(const std::string& detail) {
  return "<ivec:response_detail>" + detail + "</ivec:response_detail>";
}

struct DetailCase {
  std::string detailElement;
  ProtocolStatus status;
};

// The detail is matched whole and with case, after white space around it is dropped. DeviceBusyX,
// Device and IllegalJobId therefore fall to 0x2000, the code for a refusal whose detail is
// unlisted, empty or absent, while a padded DeviceBusy still gives 0x1E00. CDATA content counts as
// ordinary text.
TEST(ParseCommandResponse, EveryRefusalDetail) {
  // The codes are written as numbers so that a changed constant shows up here. They rise by 0x100
  // in the order of the rows, but 0x2000 is taken by the fallback, so RetryCommand is 0x2100.
  const DetailCase cases[] = {
      {Detail("SequenceError"), 0x1000},
      {Detail("ParameterError"), 0x1100},
      {Detail("NotSupportedService"), 0x1200},
      {Detail("NotSupportedOperation"), 0x1300},
      {Detail("IllegalJobID"), 0x1400},
      {Detail("NoADFDocumentError"), 0x1500},
      {Detail("MismatchDocumentSizeError"), 0x1600},
      {Detail("ADFCoverOpenError"), 0x1700},
      {Detail("DocumentTooLongError"), 0x1800},
      {Detail("ADFDocumentJamError"), 0x1900},
      {Detail("ScannerCarriageLockError"), 0x1A00},
      {Detail("WarmUpError"), 0x1B00},
      {Detail("DeviceCheckError"), 0x1C00},
      {Detail("PCScanning"), 0x1D00},
      {Detail("DeviceBusy"), 0x1E00},
      {Detail("PowerOnInitializing"), 0x1F00},
      {Detail("RetryCommand"), 0x2100},
      {Detail("SomethingNew"), 0x2000},
      {Detail("DeviceBusyX"), 0x2000},
      {Detail("Device"), 0x2000},
      {Detail("IllegalJobId"), 0x2000},
      {Detail(""), 0x2000},
      {"<ivec:response_detail/>", 0x2000},
      {"", 0x2000},
      {Detail("<![CDATA[DeviceBusy]]>"), 0x1E00},
      {Detail(" \t\r\nDeviceBusy\n "), 0x1E00},
  };
  for (const DetailCase& c : cases) {
    SCOPED_TRACE(c.detailElement);
    EXPECT_EQ(Judge(Refusal(c.detailElement)).status, c.status);
  }
}

struct ResponseCase {
  const char* name;
  std::string answer;
  ProtocolStatus status;
};

// An answer is refused only when the response word, without surrounding white space, is exactly
// NG. NGX, Ng and an empty word are accepted.
TEST(ParseCommandResponse, ResponseWordAndServiceType) {
  // The same detail is present in every row, so the result shows which path was taken: 0 means the
  // detail was ignored, 0x1E00 means it was read.
  const std::string busy = Detail("DeviceBusy");
  // The service type rows start from a refused answer. They expect 0x0300 and not 0x1E00, which
  // shows that a wrong service type outweighs the refusal. The six characters replaced are the
  // word scan with its two quotes, so the quote style is part of what must match.
  const std::string busyAnswer = Refusal(busy);
  const ResponseCase cases[] = {
      {"OK", Answer("VendorCmdResponse", "<ivec:response>OK</ivec:response>" + busy), 0},
      {"empty response", Answer("VendorCmdResponse", "<ivec:response></ivec:response>" + busy), 0},
      {"NG with spaces", Answer("X", "<ivec:response> NG </ivec:response>" + busy), 0x1E00},
      {"NGX", Answer("X", "<ivec:response>NGX</ivec:response>" + busy), 0},
      {"Ng", Answer("X", "<ivec:response>Ng</ivec:response>" + busy), 0},
      {"NG in CDATA", Answer("X", "<ivec:response><![CDATA[NG]]></ivec:response>" + busy), 0x1E00},
      {"servicetype in single quotes",
       std::string(busyAnswer).replace(busyAnswer.find("\"scan\""), 6, "'scan'"), 0x0300},
      {"servicetype SCAN",
       std::string(busyAnswer).replace(busyAnswer.find("\"scan\""), 6, "\"SCAN\""), 0x0300},
      {"servicetype empty", std::string(busyAnswer).replace(busyAnswer.find("\"scan\""), 6, "\"\""),
       0x0300},
  };
  for (const ResponseCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Judge(c.answer).status, c.status);
  }
}

TEST(ParseCommandResponse, LateDeclarationIsJudgedFromTheDeclarationOn) {
  const std::string accepted = Answer(
      "StartJobResponse", "<ivec:jobID>00000042</ivec:jobID><ivec:response>OK</ivec:response>");
  const char* prefixes[] = {" ", "\xef\xbb\xbf", "\r\n", "\x01\x02junk", "<junk>", "<?xm"};
  for (const char* prefix : prefixes) {
    SCOPED_TRACE(prefix);
    Judged judged = Judge(prefix + accepted);
    EXPECT_EQ(judged.status, kStatusOk);
    EXPECT_EQ(judged.jobId, std::optional<std::string>("00000042"));
  }
  EXPECT_EQ(Judge("  " + Refusal(Detail("WarmUpError"))).status, kStatusWarmUpError);
  // Only the first "<?xml" counts; one not followed by white space hides any later one.
  EXPECT_EQ(Judge("<?xmlish?>" + accepted).status, 65533);
}

// When the engine cannot read the answer, its code comes back unchanged. A lone declaration is the
// exception among the rows: it is read without error, but no service type is found, so the
// parser's own mismatch code results.
TEST(ParseCommandResponse, MalformedAnswersPassTheEngineCodeUp) {
  const ResponseCase cases[] = {
      {"empty", "", 65534},
      {"too short", "<?xml", 65531},
      {"no declaration", "<cmd></cmd>", 65533},
      {"declaration followed by a letter", "<?xmlv version=\"1.0\"?><cmd></cmd>", 65533},
      {"wrong root", "<?xml version=\"1.0\"?><rsp></rsp>", 65523},
      {"root cmdx", "<?xml version=\"1.0\"?><cmdx></cmdx>", 65523},
      {"unterminated tag", "<?xml version=\"1.0\"?><cmd><a", 65530},
      {"end tag mismatch", "<?xml version=\"1.0\"?><cmd><a>x</b></cmd>", 65526},
      {"declaration only", "<?xml version=\"1.0\"?>", kStatusServiceMismatch},
  };
  for (const ResponseCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Judge(c.answer).status, c.status) << ProtocolStatusName(Judge(c.answer).status);
  }
  // A null answer is refused with the parser's own code, unlike the empty text above, which gets
  // an engine code.
  EXPECT_EQ(ParseCommandResponse(nullptr, nullptr), kStatusFailed);
}

// Two conditions must both hold before a job id is handed back: the operation is exactly
// StartJobResponse and the answer is not a refusal. A missing response element counts as
// acceptance.
TEST(ParseCommandResponse, JobIdOnlyForAnAcceptedStartJobResponse) {
  const std::string jobAndOk = "<ivec:jobID>77</ivec:jobID><ivec:response>OK</ivec:response>";
  const ResponseCase handsBack[] = {
      {"startjob accepted", Answer("StartJobResponse", jobAndOk), 0},
      {"startjob without response", Answer("StartJobResponse", "<ivec:jobID>77</ivec:jobID>"), 0},
  };
  for (const ResponseCase& c : handsBack) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Judge(c.answer).jobId, std::optional<std::string>("77"));
  }
  // These answers carry a job id too, so an empty result comes from the rule and not from missing
  // input. The refused one has no detail, hence 0x2000.
  const ResponseCase keepsNothing[] = {
      {"endjob", Answer("EndJobResponse", jobAndOk), 0},
      {"lower case operation", Answer("startjobresponse", jobAndOk), 0},
      {"startjob refused",
       Answer("StartJobResponse", "<ivec:jobID>77</ivec:jobID><ivec:response>NG</ivec:response>"),
       0x2000},
  };
  for (const ResponseCase& c : keepsNothing) {
    SCOPED_TRACE(c.name);
    Judged judged = Judge(c.answer);
    EXPECT_EQ(judged.status, c.status);
    EXPECT_FALSE(judged.jobId.has_value());
  }
}

// A job id that the device assigned goes back unchanged in the EndJob command.
TEST(ParseCommandResponse, AssignedJobIdEndsTheJob) {
  // The job id contains an entity to show that it travels in its raw form. If parsing decoded it,
  // a bare ampersand would go out; if building escaped it, the ampersand would be escaped twice.
  char* jobId = nullptr;
  const std::string answer = Answer(
      "StartJobResponse", "<ivec:jobID>a&amp;b</ivec:jobID><ivec:response>OK</ivec:response>");
  ASSERT_EQ(ParseCommandResponse(&jobId, answer.c_str()), kStatusOk);
  ASSERT_NE(jobId, nullptr);
  ProtocolStatus status = 0xBEEF;
  char* document = BuildCommandDocument(kEndJob, jobId, 0, &status);
  EXPECT_EQ(status, kStatusOk);
  ASSERT_NE(document, nullptr);
  EXPECT_NE(std::string(document).find("<ivec:jobID>a&amp;b</ivec:jobID>"), std::string::npos);
  // The document and the job id are separate blocks, both owned by the caller, so each is freed on
  // its own.
  FreeBlock(document);
  FreeBlock(jobId);
}

}  // namespace
}  // namespace pushscan
