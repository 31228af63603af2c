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
using protocol_detail::NamedRequest;
using protocol_detail::PairArray;

bool HasText(const char* text) { return text != nullptr && text[0] != '\0'; }

// A job id goes into the document unescaped; a "<" in it would open markup of
// the caller's choosing. "&" and quotes cannot: the job id stands in element
// text, and one read back from an answer carries its entities undecoded.
bool OpensMarkup(const char* jobId) { return FindByte(jobId, std::strlen(jobId), '<') != nullptr; }

// The job id text that kind writes into the document, or null for none.
const char* InsertedJobId(CommandKind kind, const char* jobId, std::uint8_t useJobId) {
  if (!HasText(jobId)) return nullptr;
  if (kind == kEndJob || (kind == kModeShift && useJobId != 0)) return jobId;
  return nullptr;
}

// The paths that each kind's pairs fill, in the pairs' order (kStartJob on).
constexpr const char* kKindPaths[][protocol_detail::kMostTemplatePairs] = {
    {protocol_detail::kServiceTypePath, protocol_detail::kTemplateBidiPath, nullptr},
    {protocol_detail::kServiceTypePath, protocol_detail::kTemplateJobIdPath, nullptr},
    {protocol_detail::kServiceTypePath, protocol_detail::kTemplateModePath,
     protocol_detail::kTemplateJobIdPath},
};

const char* const* KindPaths(CommandKind kind) { return kKindPaths[kind - kStartJob]; }

// Makes the kind's pairs in their order. An empty job id counts as none: the
// rewrite skips empty values, which would leave the template's own id in place.
// The pairs name the fixed texts and the caller's job id, all of which outlive
// the build, but for ModeShift's mode value: running out of memory while making
// that pair ends the build with 512 rather than 256, so the value is a copy.
ProtocolStatus MakeKindPairs(CommandKind kind, const char* jobId, PairArray& pairs,
                             std::uint32_t pairCount) {
  const char* const* paths = KindPaths(kind);
  ProtocolStatus status = pairs.Name(paths[0], protocol_detail::kScanServiceValue);
  if (status != kStatusOk) return status;
  if (kind == kStartJob) {
    status = pairs.Name(paths[1], "1");
  } else if (kind == kEndJob) {
    if (jobId != nullptr) status = pairs.Name(paths[1], jobId);
  } else {
    if (pairs.CopyValue(paths[1], "1") != kStatusOk) return kStatusFailed;
    status = pairs.Name(paths[2], jobId != nullptr ? jobId : " ");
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
// byte. The output area becomes the text when it has room for the terminator:
// cleared past the document's end, it is handed over instead of copied.
char* TakeOutput(PathRequest& request) {
  const std::size_t length = static_cast<std::size_t>(request.outputLength);
  char* output = request.output;
  request.output = nullptr;
  if (length < kPathOutputCapacity) {
    FillBytes(output + length, 0, kPathOutputCapacity - length);
    return output;
  }
  const void* zero = FindByte(output, length, 0);
  const std::size_t kept =
      zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - output) : length;
  auto* text = static_cast<char*>(AllocZeroed(length + 1));
  if (text != nullptr) MoveBytes(output, text, kept);
  FreeBlock(output);
  return text;
}

// The template rewritten into output, which the result takes over (or which is
// released): the request names the template and the pairs instead of copying them.
char* RewriteTemplate(const CommandTemplate& model, const PairArray& pairs, char* output,
                      ProtocolStatus* statusOut) {
  NamedRequest<PairArray::kMostPairs> named(model.text, model.length, pairs.Pairs(), pairs.Made());
  PathRequest* request = named.Get();
  request->output = output;
  request->outputLength = kPathOutputCapacity;
  ProtocolStatus status = kStatusOk;
  const std::int32_t code = SetPathValues(request);
  if (code != 0) {
    status = EngineStatus(code);
  } else if (request->outputLength == 0 || request->outputLength > kPathOutputCapacity ||
             !AllEntriesWritten(*request)) {
    status = kStatusFailed;
  }
  char* document = nullptr;
  if (status == kStatusOk) {
    document = TakeOutput(*request);
    if (document == nullptr) status = kStatusNoMemory;
  } else {
    FreeBlock(output);
  }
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
  // The output area comes first: a build that runs out of memory at its first
  // block ends with 256, as one that runs out later.
  auto* output = static_cast<char*>(AllocZeroed(kPathOutputCapacity));
  if (output == nullptr) {
    *statusOut = kStatusNoMemory;
    return nullptr;
  }
  PairArray pairs(model->pairCount);
  *statusOut = MakeKindPairs(kind, inserted, pairs, model->pairCount);
  if (*statusOut != kStatusOk) {
    FreeBlock(output);
    return nullptr;
  }
  return RewriteTemplate(*model, pairs, output, statusOut);
}

}  // namespace pushscan
