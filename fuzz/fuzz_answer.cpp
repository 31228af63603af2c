// libFuzzer target: ParseCommandResponse on arbitrary bytes, with and without a job-id destination.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "protocol/protocol.h"
#include "runtime/memory_text.h"

namespace {

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

// A job id handed back goes unchanged into an EndJob; only markup, an empty id
// or a document beyond the output area may refuse it.
void CheckJobIdRoundTrip(const char* jobId) {
  pushscan::ProtocolStatus status = 0xBEEF;
  char* document = pushscan::BuildCommandDocument(pushscan::kEndJob, jobId, 0, &status);
  Require((status == pushscan::kStatusOk) == (document != nullptr));
  if (document != nullptr) {
    Require(std::strstr(document, jobId) != nullptr);
  } else {
    const bool refusable = std::strchr(jobId, '<') != nullptr || jobId[0] == '\0';
    Require((status == pushscan::kStatusFailed && refusable) || status == 65524);
  }
  pushscan::FreeBlock(document);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string answer(reinterpret_cast<const char*>(data), size);
  char* jobId = nullptr;
  const pushscan::ProtocolStatus withJobId = pushscan::ParseCommandResponse(&jobId, answer.c_str());
  const pushscan::ProtocolStatus withoutJobId =
      pushscan::ParseCommandResponse(nullptr, answer.c_str());
  Require(withJobId == withoutJobId);
  Require(std::strcmp(pushscan::ProtocolStatusName(withJobId), "unknown") != 0);
  if (jobId != nullptr) {
    Require(withJobId == pushscan::kStatusOk);
    CheckJobIdRoundTrip(jobId);
    pushscan::FreeBlock(jobId);
  }
  return 0;
}
