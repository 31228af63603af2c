// The engine operations: GetPathValues, GetPathValuesLenient, SetPathValues, GetAllPathValues,
// FreeMultiPathSpans.
#include "runtime/memory_text.h"
#include "xmlpath/src/layers.h"

namespace pushscan {

// Checks requests and hands them to RunPathWalk, which does the searching for single and multi
// requests alike. Setting values is the same strict walk followed by RewriteDocument, which is
// reached only when the walk returns 0.
std::int32_t GetPathValues(PathRequest* request) {
  if (request == nullptr) return kPathErrParam;
  return RunPathWalk(0, request, nullptr);
}

std::int32_t GetPathValuesLenient(PathRequest* request) {
  if (request == nullptr) return kPathErrParam;
  return RunPathWalk(kPathLenient, request, nullptr);
}

std::int32_t SetPathValues(PathRequest* request) {
  if (request == nullptr) return kPathErrParam;
  const std::int32_t result = RunPathWalk(0, request, nullptr);
  if (result != 0) return result;
  return RewriteDocument(request);
}

std::int32_t GetAllPathValues(MultiPathRequest* multi) {
  if (multi == nullptr) return kPathErrParam;
  if (multi->entries != nullptr) {
    for (std::uint32_t i = 0; i < multi->entryCount; ++i) {
      // Every entry is checked before the walk starts, so old spans are refused rather than
      // overwritten; FreeMultiPathSpans releases them between calls.
      if (multi->entries[i].spans != nullptr) return kPathErrParam;
    }
  }
  return RunPathWalk(0, nullptr, multi);
}

std::int32_t FreeMultiPathSpans(MultiPathRequest* multi) {
  if (multi == nullptr) return kPathErrParam;
  if (multi->entries == nullptr) return 0;
  for (std::uint32_t i = 0; i < multi->entryCount; ++i) {
    FreeAndClear(&multi->entries[i].spans);
    // The count is reset along with the spans so that it never describes released memory.
    multi->entries[i].spanCount = 0;
  }
  return 0;
}

}  // namespace pushscan
