// The rewrite of SetPathValues: RewriteDocument, FindEmptyElementName and ExpandEmptyElement.
#include <cstdint>

#include "xmlpath/src/bytes.h"
#include "xmlpath/src/layers.h"

namespace pushscan {
namespace {

// One entry of the working copy; entry.outputOffset is the working offset.
struct WorkEntry {
  PathEntry entry;
  std::uint32_t source;        // its index in the request
  std::uint64_t nameOffset;    // an empty-element tag's name, in the document
  std::uint64_t nameLength;
};

bool TakesPart(const PathEntry& entry) {
  if (entry.newValue == nullptr || entry.newValueLength == 0) return false;
  return entry.foundLength != 0 || entry.status == kPathEmptyElement ||
         entry.status == kPathEmptyTag;
}

// Copies bytes to out[at, ...) as far as the capacity allows; returns the end of the full write.
std::uint64_t PutBytes(char* out, std::uint64_t capacity, std::uint64_t at, const char* bytes,
                       std::uint64_t count) {
  if (at < capacity) MoveBytes(bytes, out + at, count < capacity - at ? count : capacity - at);
  return at + count;
}

// ">", the value, "</", the name and ">" from at on; returns the end.
std::uint64_t WriteExpansion(char* out, std::uint64_t capacity, std::uint64_t at,
                             const PathEntry& entry, const char* name, std::uint64_t nameLength) {
  at = PutBytes(out, capacity, at, ">", 1);
  at = PutBytes(out, capacity, at, entry.newValue, entry.newValueLength);
  at = PutBytes(out, capacity, at, "</", 2);
  at = PutBytes(out, capacity, at, name, nameLength);
  return PutBytes(out, capacity, at, ">", 1);
}

void SortByOffset(WorkEntry* work, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    for (std::uint32_t j = i + 1; j < count; ++j) {
      if (work[j].entry.foundOffset < work[i].entry.foundOffset) {
        const WorkEntry swap = work[i];
        work[i] = work[j];
        work[j] = swap;
      }
    }
  }
}

// Before anything is written: every replaced span lies in the document, no two
// start at the same offset or overlap, and every empty-element tag has a name.
std::int32_t CheckSpans(const PathRequest& request, WorkEntry* work, std::uint32_t count) {
  bool havePrevious = false;
  std::uint64_t previousStart = 0;
  std::uint64_t previousEnd = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const PathEntry& entry = work[i].entry;
    if (!TakesPart(entry)) continue;
    if (entry.foundOffset > request.documentLength ||
        entry.foundLength > request.documentLength - entry.foundOffset) {
      return kPathErrParam;
    }
    if (havePrevious && (entry.foundOffset == previousStart || entry.foundOffset < previousEnd)) {
      return kPathErrParam;
    }
    if (entry.status == kPathEmptyTag) {
      PathEntry at = entry;
      at.outputOffset = entry.foundOffset;
      const std::int32_t found =
          FindEmptyElementName(request.document, &at, &work[i].nameOffset, &work[i].nameLength);
      if (found != 0) return found;
    }
    havePrevious = true;
    previousStart = entry.foundOffset;
    previousEnd = entry.foundOffset + entry.foundLength;
  }
  return 0;
}

// The length of the rewritten document (saturating, so it can only read as too long).
std::uint64_t MeasureOutput(const PathRequest& request, WorkEntry* work, std::uint32_t count) {
  std::uint64_t length = request.documentLength;
  for (std::uint32_t i = 0; i < count; ++i) {
    PathEntry& entry = work[i].entry;
    entry.outputOffset = entry.foundOffset;
    if (!TakesPart(entry)) continue;
    std::uint64_t grow = entry.newValueLength;
    if (entry.status == kPathEmptyTag) grow += work[i].nameLength + 2;
    length = grow > UINT64_MAX - length ? UINT64_MAX : length + grow;
    if (length != UINT64_MAX) length -= entry.foundLength;
  }
  return length;
}

// Writes one entry's value where its span now begins and the rest of the document behind it.
void WriteEntry(const PathRequest& request, std::uint64_t capacity, WorkEntry* work,
                std::uint32_t count, std::uint32_t i) {
  PathEntry& entry = work[i].entry;
  std::uint64_t end = 0;
  std::uint64_t extra = 0;
  if (entry.status == kPathEmptyTag) {
    end = WriteExpansion(request.output, capacity, entry.outputOffset - 2, entry,
                         request.document + work[i].nameOffset, work[i].nameLength);
    entry.outputOffset -= 1;
    extra = work[i].nameLength + 2;
  } else {
    end = PutBytes(request.output, capacity, entry.outputOffset, entry.newValue,
                   entry.newValueLength);
  }
  const std::uint64_t restStart = entry.foundOffset + entry.foundLength;
  PutBytes(request.output, capacity, end, request.document + restStart,
           request.documentLength - restStart);
  const std::int64_t shift = static_cast<std::int64_t>(entry.newValueLength + extra) -
                             static_cast<std::int64_t>(entry.foundLength);
  for (std::uint32_t k = 0; k < count; ++k) {
    PathEntry& other = work[k].entry;
    if (other.outputOffset > entry.outputOffset) {
      other.outputOffset = static_cast<std::uint64_t>(static_cast<std::int64_t>(other.outputOffset) + shift);
    }
  }
  if (entry.status == kPathEmptyElement || entry.status == kPathEmptyTag) entry.status = kPathFound;
}

}  // namespace

std::int32_t RewriteDocument(PathRequest* request) {
  if (request == nullptr || request->output == nullptr || request->outputLength == 0 ||
      request->entryCount == 0 || request->entries == nullptr || request->document == nullptr) {
    return kPathErrParam;
  }
  // The area is kPathOutputCapacity bytes whatever outputLength says (after an
  // overflow it holds the length that was needed).
  const std::uint64_t capacity =
      request->outputLength < kPathOutputCapacity ? request->outputLength : kPathOutputCapacity;
  const std::uint32_t count = request->entryCount;
  auto* work = static_cast<WorkEntry*>(AllocZeroed(sizeof(WorkEntry) * count));
  if (work == nullptr) return kPathErrNoMemory;
  for (std::uint32_t i = 0; i < count; ++i) work[i] = {request->entries[i], i, 0, 0};
  SortByOffset(work, count);
  std::int32_t result = CheckSpans(*request, work, count);
  if (result == 0) {
    const std::uint64_t docBytes = request->documentLength < capacity ? request->documentLength : capacity;
    MoveBytes(request->document, request->output, docBytes);
    const std::uint64_t length = MeasureOutput(*request, work, count);
    if (length > capacity) {
      request->outputLength = length;
      result = kPathErrNoRoom;
    } else {
      for (std::uint32_t i = 0; i < count; ++i) {
        if (TakesPart(work[i].entry)) WriteEntry(*request, capacity, work, count, i);
      }
      for (std::uint32_t i = 0; i < count; ++i) {
        PathEntry& target = request->entries[work[i].source];
        if (target.newValue == nullptr) continue;
        target.outputOffset = work[i].entry.outputOffset;
        target.status = work[i].entry.status;
      }
      request->outputLength = length;
    }
  }
  FreeBlock(work);
  return result;
}

std::int32_t FindEmptyElementName(const char* text, const PathEntry* entry,
                                  std::uint64_t* nameOffset, std::uint64_t* nameLength) {
  if (text == nullptr || entry == nullptr || nameOffset == nullptr || nameLength == nullptr) {
    return kPathErrParam;
  }
  const void* slashHit = FindByteReverse(text, entry->outputOffset, '/');
  if (slashHit == nullptr) return kPathErrNoMemory;
  const auto slash = static_cast<std::uint64_t>(static_cast<const char*>(slashHit) - text);
  const void* ltHit = FindByteReverse(text, slash, '<');
  if (ltHit == nullptr) return kPathErrNoMemory;
  const auto start = static_cast<std::uint64_t>(static_cast<const char*>(ltHit) - text) + 1;
  std::uint64_t end = start;
  while (end < slash && !xml::IsSpace(text[end]) && text[end] != '/') ++end;
  *nameOffset = start;
  *nameLength = end - start;
  return 0;
}

std::int32_t ExpandEmptyElement(char* text, PathEntry* entry, std::uint64_t* end,
                                std::uint64_t* nameLength) {
  if (text == nullptr || entry == nullptr || end == nullptr || nameLength == nullptr ||
      (entry->newValue == nullptr && entry->newValueLength != 0)) {
    return kPathErrParam;
  }
  std::uint64_t nameOffset = 0;
  const std::int32_t found = FindEmptyElementName(text, entry, &nameOffset, nameLength);
  if (found != 0) return found;
  if (entry->outputOffset < 2) return kPathErrParam;
  // The caller guarantees the room (RewriteDocument measured it first).
  *end = WriteExpansion(text, UINT64_MAX, entry->outputOffset - 2, *entry, text + nameOffset,
                        *nameLength);
  entry->outputOffset -= 1;
  return 0;
}

}  // namespace pushscan
