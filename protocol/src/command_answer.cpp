// ParseCommandResponse: reads five values of a device answer and judges them into a status.
#include <cstdint>
#include <string_view>

#include "protocol/protocol.h"
#include "protocol/src/command_templates.h"
#include "protocol/src/engine_holders.h"
#include "xmlpath/xmlpath.h"

namespace pushscan {
namespace {

using protocol_detail::EngineStatus;
using protocol_detail::EntryText;
using protocol_detail::NamedRequest;

// Turns a device's answer into one status and, for an accepted job start, a job id. The entry
// point pairs the five fixed paths with null values, the walk lets the path engine locate them,
// and the judging step reads the found spans straight from the caller's text. AnswerEntry numbers
// the paths and the request's entries alike, so the enum and kAnswerPaths must keep the same
// order. An engine failure is passed up as its 16-bit code before any value is judged.
enum AnswerEntry : std::uint32_t { kService, kOperation, kJobId, kResponse, kDetail, kEntryCount };

constexpr const char* kAnswerPaths[kEntryCount] = {
    protocol_detail::kServiceTypePath,
    "cmd/ivec:contents/ivec:operation",
    "cmd/ivec:contents/ivec:param_set servicetype=\"scan\"/ivec:jobID",
    "cmd/ivec:contents/ivec:param_set servicetype=\"scan\"/ivec:response",
    "cmd/ivec:contents/ivec:param_set servicetype=\"scan\"/ivec:response_detail",
};

struct DetailStatus {
  std::string_view detail;
  ProtocolStatus status;
};

// Rows match by whole, case-sensitive text; a detail without a row, an empty one included, ends as
// kStatusOtherDetail.
constexpr DetailStatus kDetails[] = {
    {"SequenceError", kStatusSequenceError},
    {"ParameterError", kStatusParameterError},
    {"NotSupportedService", kStatusNotSupportedService},
    {"NotSupportedOperation", kStatusNotSupportedOperation},
    {"IllegalJobID", kStatusIllegalJobID},
    {"NoADFDocumentError", kStatusNoADFDocumentError},
    {"MismatchDocumentSizeError", kStatusMismatchDocumentSizeError},
    {"ADFCoverOpenError", kStatusADFCoverOpenError},
    {"DocumentTooLongError", kStatusDocumentTooLongError},
    {"ADFDocumentJamError", kStatusADFDocumentJamError},
    {"ScannerCarriageLockError", kStatusScannerCarriageLockError},
    {"WarmUpError", kStatusWarmUpError},
    {"DeviceCheckError", kStatusDeviceCheckError},
    {"PCScanning", kStatusPCScanning},
    {"DeviceBusy", kStatusDeviceBusy},
    {"PowerOnInitializing", kStatusPowerOnInitializing},
    {"RetryCommand", kStatusRetryCommand},
};

ProtocolStatus RefusalStatus(std::string_view detail) {
  for (const DetailStatus& row : kDetails) {
    if (row.detail == detail) return row.status;
  }
  return kStatusOtherDetail;
}

// Judges the values found; only an accepted "StartJobResponse" hands out its job id.
ProtocolStatus JudgeValues(const PathRequest& request, char** jobIdOut) {
  std::string_view service, operation, jobId, response, detail;
  // EntryText checks only that a span lies inside the document, so an entry with offset 0 and
  // length 0 reads as empty text instead of failing here.
  if (!EntryText(request, kService, &service) || !EntryText(request, kOperation, &operation) ||
      !EntryText(request, kJobId, &jobId) || !EntryText(request, kResponse, &response) ||
      !EntryText(request, kDetail, &detail)) {
    return kStatusFailed;
  }
  // The compared value includes its quotes, because an attribute span keeps them. Testing the
  // service first means that a refusal from another service reports the mismatch, not its detail.
  if (service != protocol_detail::kScanServiceValue) return kStatusServiceMismatch;
  if (response == "NG") return RefusalStatus(detail);
  if (operation == "StartJobResponse" && jobIdOut != nullptr) {
    // The view points into the answer and has no terminator, so the caller gets its own block, to
    // be released with FreeBlock. The slot is written only on success.
    char* copy = protocol_detail::CopyToNewText(jobId);
    if (copy == nullptr) return kStatusNoMemory;
    *jobIdOut = copy;
  }
  return kStatusOk;
}

// Walks the answer; bytes before a late declaration are skipped by walking again
// from the declaration on. Every restart moves forward, so the loop ends.
ProtocolStatus WalkAndJudge(const char* answer, std::uint64_t answerLength, const PathPair* pairs,
                            char** jobIdOut) {
  std::uint64_t start = 0;
  for (;;) {
    NamedRequest<kEntryCount> named(answer + start, answerLength - start, pairs, kEntryCount);
    PathRequest* request = named.Get();
    const std::int32_t code = GetPathValues(request);
    if (code == kPathErrDeclarationNotAtStart) {
      const std::uint64_t at = request->stopOffset;
      // The stop offset counts from this pass's start: 5 and then 3 move start to 5 and then 8. An
      // offset of 0 would repeat the same pass forever.
      if (at == 0 || at > request->documentLength || start + at > UINT32_MAX) return kStatusFailed;
      start += at;
      continue;
    }
    if (code != 0) return EngineStatus(code);
    return JudgeValues(*request, jobIdOut);
  }
}

}  // namespace

ProtocolStatus ParseCommandResponse(char** jobIdOut, const char* answer) {
  const int answerLength = TextLength(answer);
  if (answerLength < 0) return kStatusFailed;
  // The request names the answer and the fixed paths instead of copying them.
  PathPair pairs[kEntryCount];
  for (std::uint32_t i = 0; i < kEntryCount; ++i) {
    // A null value leaves the entry without a new value, as nothing is rewritten here.
    pairs[i] = {const_cast<char*>(kAnswerPaths[i]), nullptr};
  }
  return WalkAndJudge(answer, static_cast<std::uint64_t>(answerLength), pairs, jobIdOut);
}

}  // namespace pushscan
