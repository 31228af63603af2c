// BuildCommandDocument: fills a command template through the path engine's rewrite.
#include <cstring>

#include "protocol/protocol.h"
#include "protocol/src/command_templates.h"
#include "protocol/src/engine_holders.h"
#include "runtime/memory_text.h"
#include "xmlpath/xmlpath.h"

namespace pushscan {
namespace {

using protocol_detail::CommandTemplate;
using protocol_detail::EngineStatus;
using protocol_detail::PairArray;
using protocol_detail::RequestHolder;

bool HasText(const char* text) { return text != nullptr && text[0] != '\0'; }

// A job id goes into the document unescaped; a "<" in it would open markup of
// the caller's choosing. "&" and quotes cannot: the job id stands in element
// text, and one read back from an answer carries its entities undecoded.
bool OpensMarkup(const char* jobId) {
  return FindByte(jobId, std::strlen(jobId), '<') != nullptr;
}

// The job id text that kind writes into the document, or null for none.
const char* InsertedJobId(CommandKind kind, const char* jobId, std::uint8_t useJobId) {
  if (!HasText(jobId)) return nullptr;
  if (kind == kEndJob || (kind == kModeShift && useJobId != 0)) return jobId;
  return nullptr;
}

// Makes the kind's pairs in their order. An empty job id counts as none: the
// rewrite skips empty values, which would leave the template's own id in place.
// The pairs name the fixed texts and the caller's job id, all of which outlive
// the build, but for ModeShift's mode pair: running out of memory while making
// that one ends the build with 512 rather than 256, so it is made as copies.
ProtocolStatus MakeKindPairs(CommandKind kind, const char* jobId, PairArray& pairs,
                             std::uint32_t pairCount) {
  ProtocolStatus status = pairs.Name(protocol_detail::kServiceTypePath,
                                     protocol_detail::kScanServiceValue);
  if (status != kStatusOk) return status;
  if (kind == kStartJob) {
    status = pairs.Name(protocol_detail::kTemplateBidiPath, "1");
  } else if (kind == kEndJob) {
    if (jobId != nullptr) status = pairs.Name(protocol_detail::kTemplateJobIdPath, jobId);
  } else {
    if (pairs.Copy(protocol_detail::kTemplateModePath, "1") != kStatusOk) return kStatusFailed;
    status = pairs.Name(protocol_detail::kTemplateJobIdPath, jobId != nullptr ? jobId : " ");
  }
  if (status != kStatusOk) return status;
  return pairs.Made() < pairCount ? kStatusFailed : kStatusOk;
}

// Every pair must have found its place, or a template value went out unfilled.
bool AllEntriesWritten(const PathRequest& request) {
  for (std::uint32_t i = 0; i < request.entryCount; ++i) {
    if (request.entries[i].status != kPathFound) return false;
  }
  return true;
}

// The rewritten document as a zero-terminated text, up to its length or a zero
// byte. The request's output area becomes the text when it has room for the
// terminator: cleared past the document's end, it is handed over instead of copied.
char* TakeOutput(PathRequest& request) {
  const std::size_t length = static_cast<std::size_t>(request.outputLength);
  if (length < kPathOutputCapacity) {
    char* text = request.output;
    FillBytes(text + length, 0, kPathOutputCapacity - length);
    request.output = nullptr;
    return text;
  }
  const void* zero = FindByte(request.output, length, 0);
  const std::size_t kept =
      zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - request.output)
                      : length;
  auto* text = static_cast<char*>(AllocZeroed(length + 1));
  if (text != nullptr) MoveBytes(request.output, text, kept);
  return text;
}

char* RewriteTemplate(const CommandTemplate& model, const PairArray& pairs, PathRequest* request,
                      ProtocolStatus* statusOut) {
  ProtocolStatus status = InitPathRequest(request, model.text, pairs.Pairs(), pairs.Made(), 0);
  if (status == kStatusOk) {
    std::int32_t code = SetPathValues(request);
    if (code != 0) {
      status = EngineStatus(code);
    } else if (request->output == nullptr || request->outputLength == 0 ||
               request->outputLength > kPathOutputCapacity || !AllEntriesWritten(*request)) {
      status = kStatusFailed;
    }
  }
  char* document = status == kStatusOk ? TakeOutput(*request) : nullptr;
  if (status == kStatusOk && document == nullptr) status = kStatusNoMemory;
  *statusOut = status;
  return document;
}

}  // namespace

char* BuildCommandDocument(CommandKind kind, const char* jobId, std::uint8_t useJobId,
                           ProtocolStatus* statusOut) {
  ProtocolStatus ignored = kStatusOk;
  if (statusOut == nullptr) statusOut = &ignored;
  const CommandTemplate* model = protocol_detail::FindCommandTemplate(kind);
  const char* inserted = InsertedJobId(kind, jobId, useJobId);
  if (model == nullptr || (inserted != nullptr && OpensMarkup(inserted))) {
    *statusOut = kStatusFailed;
    return nullptr;
  }
  // The request record comes first: a build that runs out of memory at its
  // first block ends with 256, as one that runs out later.
  RequestHolder holder;
  if (holder.Get() == nullptr) {
    *statusOut = kStatusNoMemory;
    return nullptr;
  }
  PairArray pairs(model->pairCount);
  *statusOut = MakeKindPairs(kind, inserted, pairs, model->pairCount);
  if (*statusOut != kStatusOk) return nullptr;
  return RewriteTemplate(*model, pairs, holder.Get(), statusOut);
}

}  // namespace pushscan
