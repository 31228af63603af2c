// Request builders: MakePathPair, FreePathPairs, InitPathRequest, FreePathRequest and the multi-request pair.
#include "xmlpath/src/bytes.h"
#include "xmlpath/src/layers.h"

namespace pushscan {
namespace {

// A zero-terminated copy of text[0, length), or null.
char* CopySpan(const char* text, std::uint64_t length) {
  if (length == UINT64_MAX) return nullptr;
  auto* copy = static_cast<char*>(AllocZeroed(length + 1));
  if (copy != nullptr) MoveBytes(text, copy, length);
  return copy;
}

// The length of a text as the engine counts it; false outside the data model.
bool LengthOf(const char* text, std::uint64_t* length) {
  const int measured = TextLength(text);
  if (measured < 0) return false;
  *length = static_cast<std::uint64_t>(measured);
  return true;
}

ProtocolStatus FillEntry(PathEntry* entry, const PathPair& pair) {
  std::uint64_t length = 0;
  if (pair.path != nullptr && LengthOf(pair.path, &length)) {
    entry->path = CopySpan(pair.path, length);
    if (entry->path == nullptr) return kStatusNoMemory;
    entry->pathLength = length;
  }
  if (pair.value != nullptr && LengthOf(pair.value, &length)) {
    entry->newValue = CopySpan(pair.value, length);
    if (entry->newValue == nullptr) return kStatusNoMemory;
    entry->newValueLength = length;
  }
  return kStatusOk;
}

}  // namespace

ProtocolStatus MakePathPair(PathPair* pair, const char* path, const char* value) {
  if (pair == nullptr) return kStatusFailed;
  pair->path = nullptr;
  pair->value = nullptr;
  std::uint64_t length = 0;
  if (path == nullptr || !LengthOf(path, &length)) return kStatusFailed;
  pair->path = CopySpan(path, length);
  if (pair->path == nullptr) return kStatusNoMemory;
  if (value == nullptr) return kStatusOk;
  if (!LengthOf(value, &length) || (pair->value = CopySpan(value, length)) == nullptr) {
    FreeAndClear(&pair->path);
    return kStatusNoMemory;
  }
  return kStatusOk;
}

void FreePathPairs(PathPair* pairs, std::int32_t n) {
  if (pairs == nullptr) return;
  for (std::int32_t i = 0; i < n; ++i) {
    FreeBlock(pairs[i].path);
    FreeBlock(pairs[i].value);
  }
  FreeBlock(pairs);
}

ProtocolStatus InitPathRequest(PathRequest* request, const char* text, const PathPair* pairs,
                               std::uint32_t n, std::uint32_t startOffset) {
  // A missing argument or a start beyond the text's end would be read out of bounds.
  std::uint64_t textLength = 0;
  if (request == nullptr || text == nullptr || pairs == nullptr || !LengthOf(text, &textLength) ||
      startOffset > textLength) {
    return kStatusFailed;
  }
  request->document = CopySpan(text + startOffset, textLength - startOffset);
  if (request->document == nullptr) return kStatusNoMemory;
  request->documentLength = textLength - startOffset;
  request->outputLength = kPathOutputCapacity;
  request->output = static_cast<char*>(AllocZeroed(kPathOutputCapacity));
  if (request->output == nullptr) return kStatusNoMemory;
  request->entryCount = n;
  request->stopOffset = 0;
  if (n == 0) return kStatusOk;
  request->entries = static_cast<PathEntry*>(AllocZeroed(sizeof(PathEntry) * n));
  if (request->entries == nullptr) return kStatusNoMemory;
  for (std::uint32_t i = 0; i < n; ++i) {
    const ProtocolStatus status = FillEntry(&request->entries[i], pairs[i]);
    if (status != kStatusOk) return status;
  }
  return kStatusOk;
}

void FreePathRequest(PathRequest* request) {
  if (request == nullptr) return;
  FreeBlock(request->document);
  FreeBlock(request->output);
  if (request->entries != nullptr) {
    for (std::uint32_t i = 0; i < request->entryCount; ++i) {
      FreeBlock(request->entries[i].path);
      FreeBlock(request->entries[i].newValue);
    }
  }
  FreeBlock(request->entries);
  FreeBlock(request);
}

std::int32_t MakeMultiPathRequest(MultiPathRequest** out, const char* text,
                                  const char* const* paths, std::uint32_t n) {
  std::uint64_t textLength = 0;
  if (out == nullptr || text == nullptr || (paths == nullptr && n > 0) ||
      !LengthOf(text, &textLength)) {
    return kPathErrParam;
  }
  auto* multi = static_cast<MultiPathRequest*>(AllocZeroed(sizeof(MultiPathRequest)));
  if (multi == nullptr) return kPathErrNoMemory;
  multi->document = CopySpan(text, textLength);
  multi->documentLength = textLength;
  multi->entryCount = n;
  if (multi->document == nullptr ||
      (n > 0 && (multi->entries = static_cast<MultiPathEntry*>(
                     AllocZeroed(sizeof(MultiPathEntry) * n))) == nullptr)) {
    FreeMultiPathRequest(multi);
    return kPathErrNoMemory;
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint64_t length = 0;
    if (paths[i] == nullptr || !LengthOf(paths[i], &length)) continue;
    multi->entries[i].path = CopySpan(paths[i], length);
    if (multi->entries[i].path == nullptr) {
      FreeMultiPathRequest(multi);
      return kPathErrNoMemory;
    }
    multi->entries[i].pathLength = length;
  }
  *out = multi;
  return 0;
}

void FreeMultiPathRequest(MultiPathRequest* multi) {
  if (multi == nullptr) return;
  FreeBlock(multi->document);
  FreeBlock(multi->output);
  if (multi->entries != nullptr) {
    for (std::uint32_t i = 0; i < multi->entryCount; ++i) {
      FreeBlock(multi->entries[i].path);
      FreeBlock(multi->entries[i].spans);
    }
  }
  FreeBlock(multi->entries);
  FreeBlock(multi);
}

}  // namespace pushscan
