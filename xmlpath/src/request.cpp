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

// The two texts of a pair that a request copies.
enum PairText { kPathText, kValueText };

const char* TextOf(const PathPair& pair, PairText which) {
  return which == kPathText ? pair.path : pair.value;
}

// Where entry keeps the copy and the length of one of its pair's texts.
char*& CopyOf(PathEntry& entry, PairText which) {
  return which == kPathText ? entry.path : entry.newValue;
}
std::uint64_t& LengthSlot(PathEntry& entry, PairText which) {
  return which == kPathText ? entry.pathLength : entry.newValueLength;
}

// Copies one kind of text of every pair into one block, each zero-terminated, in
// entry order, so the first entry that holds a copy holds the block. A text that
// cannot be measured is not copied, as a missing one.
ProtocolStatus CopyPairTexts(PathEntry* entries, const PathPair* pairs, std::uint32_t n,
                             PairText which) {
  std::uint64_t bytes = 0;
  for (std::uint32_t i = 0; i < n; ++i) {  // a slot names the caller's text until it is copied
    std::uint64_t length = 0;
    const char* text = TextOf(pairs[i], which);
    if (text == nullptr || !LengthOf(text, &length)) continue;
    CopyOf(entries[i], which) = const_cast<char*>(text);
    LengthSlot(entries[i], which) = length;
    bytes += length + 1;
  }
  if (bytes == 0) return kStatusOk;
  auto* block = static_cast<char*>(AllocZeroed(bytes));
  char* next = block;
  for (std::uint32_t i = 0; i < n; ++i) {
    char*& slot = CopyOf(entries[i], which);
    if (slot == nullptr) continue;
    if (block != nullptr) {
      MoveBytes(slot, next, LengthSlot(entries[i], which));
      slot = next;
      next += LengthSlot(entries[i], which) + 1;
    } else {
      slot = nullptr;  // nothing of the caller's may be released with the request
    }
  }
  return block != nullptr ? kStatusOk : kStatusNoMemory;
}

// The block of one kind of copies: that of the first entry holding one.
char* CopyBlock(PathEntry* entries, std::uint32_t n, PairText which) {
  for (std::uint32_t i = 0; i < n; ++i) {
    if (CopyOf(entries[i], which) != nullptr) return CopyOf(entries[i], which);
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
  const ProtocolStatus status = CopyPairTexts(request->entries, pairs, n, kPathText);
  if (status != kStatusOk) return status;
  return CopyPairTexts(request->entries, pairs, n, kValueText);
}

void FreePathRequest(PathRequest* request) {
  if (request == nullptr) return;
  FreeBlock(request->document);
  FreeBlock(request->output);
  if (request->entries != nullptr) {
    FreeBlock(CopyBlock(request->entries, request->entryCount, kPathText));
    FreeBlock(CopyBlock(request->entries, request->entryCount, kValueText));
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
