// The engine operations: GetPathValues, GetPathValuesLenient, SetPathValues, GetAllPathValues, FreeMultiPathSpans.
#include "runtime/memory_text.h"
#include "xmlpath/xmlpath_layers.h"

namespace pushscan {
namespace {

// Create, walk, collect (also after a failed walk), free: the walk's result.
std::int32_t RunWalk(std::uint32_t flags, PathRequest* request, MultiPathRequest* multi) {
  PathWalk* walk = nullptr;
  const std::int32_t created = CreatePathWalk(&walk, flags, request, multi);
  if (created != 0) return created;
  const std::int32_t result = WalkDocument(walk);
  const std::int32_t collected = CollectPathResults(walk, request, multi);
  FreePathWalk(walk);
  // A multi entry whose spans could not be kept must not read as success.
  return result == 0 && collected == kPathErrNoMemory ? kPathErrNoMemory : result;
}

}  // namespace

std::int32_t GetPathValues(PathRequest* request) {
  if (request == nullptr) return kPathErrParam;
  return RunWalk(0, request, nullptr);
}

std::int32_t GetPathValuesLenient(PathRequest* request) {
  if (request == nullptr) return kPathErrParam;
  return RunWalk(kPathLenient, request, nullptr);
}

std::int32_t SetPathValues(PathRequest* request) {
  if (request == nullptr) return kPathErrParam;
  const std::int32_t result = RunWalk(0, request, nullptr);
  if (result != 0) return result;
  return RewriteDocument(request);
}

std::int32_t GetAllPathValues(MultiPathRequest* multi) {
  if (multi == nullptr) return kPathErrParam;
  if (multi->entries != nullptr) {
    for (std::uint32_t i = 0; i < multi->entryCount; ++i) {
      if (multi->entries[i].spans != nullptr) return kPathErrParam;
    }
  }
  return RunWalk(0, nullptr, multi);
}

std::int32_t FreeMultiPathSpans(MultiPathRequest* multi) {
  if (multi == nullptr) return kPathErrParam;
  if (multi->entries == nullptr) return 0;
  for (std::uint32_t i = 0; i < multi->entryCount; ++i) {
    FreeAndClear(&multi->entries[i].spans);
    multi->entries[i].spanCount = 0;
  }
  return 0;
}

}  // namespace pushscan
