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

// Copies one text of every pair (the path, or the value) into one block, each
// zero-terminated and in entry order, so the first entry that holds a copy holds
// the block. A text that cannot be measured is not copied, as a missing one.
ProtocolStatus CopyPairTexts(PathEntry* entries, const PathPair* pairs, std::uint32_t n,
                             char* PathPair::*text, char* PathEntry::*copy,
                             std::uint64_t PathEntry::*length) {
  std::uint64_t bytes = 0;
  for (std::uint32_t i = 0; i < n; ++i) {  // a copy names the caller's text until it is made
    if (pairs[i].*text == nullptr || !LengthOf(pairs[i].*text, &(entries[i].*length))) continue;
    entries[i].*copy = pairs[i].*text;
    bytes += entries[i].*length + 1;
  }
  if (bytes == 0) return kStatusOk;
  auto* block = static_cast<char*>(AllocZeroed(bytes));
  char* next = block;
  for (std::uint32_t i = 0; i < n; ++i) {
    char*& slot = entries[i].*copy;
    if (slot == nullptr) continue;
    if (block == nullptr) {
      slot = nullptr;  // nothing of the caller's may be released with the request
      continue;
    }
    MoveBytes(slot, next, entries[i].*length);
    slot = next;
    next += entries[i].*length + 1;
  }
  return block != nullptr ? kStatusOk : kStatusNoMemory;
}

// The block of one kind of copies: that of the first entry holding one.
char* CopyBlock(const PathEntry* entries, std::uint32_t n, char* PathEntry::*copy) {
  for (std::uint32_t i = 0; i < n; ++i) {
    if (entries[i].*copy != nullptr) return entries[i].*copy;
  }
  return nullptr;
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
  // The walk reads the paths, the rewrite the values: one block for each kind.
  const ProtocolStatus status = CopyPairTexts(request->entries, pairs, n, &PathPair::path,
                                              &PathEntry::path, &PathEntry::pathLength);
  if (status != kStatusOk) return status;
  return CopyPairTexts(request->entries, pairs, n, &PathPair::value, &PathEntry::newValue,
                       &PathEntry::newValueLength);
}

void FreePathRequest(PathRequest* request) {
  if (request == nullptr) return;
  FreeBlock(request->document);
  FreeBlock(request->output);
  if (request->entries != nullptr) {
    FreeBlock(CopyBlock(request->entries, request->entryCount, &PathEntry::path));
    FreeBlock(CopyBlock(request->entries, request->entryCount, &PathEntry::newValue));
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
