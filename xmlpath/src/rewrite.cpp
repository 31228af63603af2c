// The rewrite of SetPathValues: RewriteDocument, FindEmptyElementName and ExpandEmptyElement.
//
// The rewritten document is written once, front to back: the document's bytes
// between the replaced spans, each new value in its span's place. Past its end
// the area holds what it always held there: as if the document had been copied
// in and then, value by value, each value and the rest of the document behind
// it, each later byte holds the tail of the last of those steps that reached it.
#include <cstdint>

#include "xmlpath/src/bytes.h"
#include "xmlpath/src/layers.h"

namespace pushscan {
namespace {

// What the rewrite keeps of one entry; outputOffset is the working offset.
struct WorkEntry {
  std::uint64_t foundOffset;
  std::uint64_t foundLength;
  std::uint64_t outputOffset;
  std::uint64_t nameOffset;  // an empty-element tag's name, in the document
  std::uint64_t nameLength;
  std::uint64_t end;     // the length of the document once this entry's value is in
  std::uint32_t source;  // its index in the request
  std::int32_t status;
  bool takesPart;
};

// Requests up to this many entries keep their working entries on the stack.
constexpr std::uint32_t kStackEntries = 16;

bool TakesPart(const PathEntry& entry) {
  if (entry.newValue == nullptr || entry.newValueLength == 0) return false;
  return entry.foundLength != 0 || entry.status == kPathEmptyElement ||
         entry.status == kPathEmptyTag;
}

// Copies bytes to out[at, ...); returns the end of the write.
std::uint64_t PutBytes(char* out, std::uint64_t at, const char* bytes, std::uint64_t count) {
  MoveBytes(bytes, out + at, count);
  return at + count;
}

// ">", the value, "</", the name and ">" from at on; returns the end.
std::uint64_t WriteExpansion(char* out, std::uint64_t at, const char* value,
                             std::uint64_t valueLength, const char* name,
                             std::uint64_t nameLength) {
  at = PutBytes(out, at, ">", 1);
  at = PutBytes(out, at, value, valueLength);
  at = PutBytes(out, at, "</", 2);
  at = PutBytes(out, at, name, nameLength);
  return PutBytes(out, at, ">", 1);
}

// The same exchange sort as ever: entries at one offset keep the order that
// decides which of two refused spans is reported.
void SortByOffset(WorkEntry* work, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    for (std::uint32_t j = i + 1; j < count; ++j) {
      if (work[j].foundOffset < work[i].foundOffset) {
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
    WorkEntry& entry = work[i];
    if (!entry.takesPart) continue;
    if (entry.foundOffset > request.documentLength ||
        entry.foundLength > request.documentLength - entry.foundOffset) {
      return kPathErrParam;
    }
    if (havePrevious && (entry.foundOffset == previousStart || entry.foundOffset < previousEnd)) {
      return kPathErrParam;
    }
    if (entry.status == kPathEmptyTag) {
      PathEntry at{};
      at.outputOffset = entry.foundOffset;
      const std::int32_t found =
          FindEmptyElementName(request.document, &at, &entry.nameOffset, &entry.nameLength);
      if (found != 0) return found;
    }
    havePrevious = true;
    previousStart = entry.foundOffset;
    previousEnd = entry.foundOffset + entry.foundLength;
  }
  return 0;
}

// The length of the rewritten document (saturating, so it can only read as too
// long), with each entry's step on the way. kPathErrParam for an empty-element tag
// whose "/>" would begin before the output does (only made-up spans do that).
std::int32_t MeasureOutput(const PathRequest& request, WorkEntry* work, std::uint32_t count,
                           std::uint64_t* measured) {
  const std::uint64_t documentLength = request.documentLength;
  std::uint64_t length = documentLength;
  for (std::uint32_t i = 0; i < count; ++i) {
    WorkEntry& entry = work[i];
    if (!entry.takesPart) continue;
    std::uint64_t grow = request.entries[entry.source].newValueLength;
    if (entry.status == kPathEmptyTag) {
      if (length != UINT64_MAX && entry.foundOffset + length < documentLength + 2)
        return kPathErrParam;
      grow += entry.nameLength + 2;
    }
    length = grow > UINT64_MAX - length ? UINT64_MAX : length + grow;
    if (length != UINT64_MAX) length -= entry.foundLength;
    entry.end = length;
  }
  *measured = length;
  return 0;
}

// Writes entry i's value where its span now begins and moves the offsets behind it;
// returns the end of what it wrote. An empty-element tag's "/>" becomes
// ">value</name>", so its value begins one byte before the tag's end.
std::uint64_t PlaceEntry(const PathRequest& request, WorkEntry* work, std::uint32_t count,
                         std::uint32_t i, std::uint64_t at) {
  WorkEntry& entry = work[i];
  const PathEntry& source = request.entries[entry.source];
  std::uint64_t end = 0;
  std::uint64_t grow = source.newValueLength;
  if (entry.status == kPathEmptyTag) {
    end = WriteExpansion(request.output, at, source.newValue, source.newValueLength,
                         request.document + entry.nameOffset, entry.nameLength);
    entry.outputOffset -= 1;
    grow += entry.nameLength + 2;
  } else {
    end = PutBytes(request.output, at, source.newValue, source.newValueLength);
  }
  const std::int64_t shift =
      static_cast<std::int64_t>(grow) - static_cast<std::int64_t>(entry.foundLength);
  for (std::uint32_t k = 0; k < count; ++k) {
    WorkEntry& other = work[k];
    if (other.outputOffset > entry.outputOffset) {
      other.outputOffset =
          static_cast<std::uint64_t>(static_cast<std::int64_t>(other.outputOffset) + shift);
    }
  }
  if (entry.status == kPathEmptyElement || entry.status == kPathEmptyTag) entry.status = kPathFound;
  return end;
}

// The rewritten document, length bytes (it fits), in one pass.
void WriteOutput(const PathRequest& request, WorkEntry* work, std::uint32_t count) {
  std::uint64_t at = 0;    // in the output
  std::uint64_t from = 0;  // the document's byte that belongs at `at`
  for (std::uint32_t i = 0; i < count; ++i) {
    const WorkEntry& entry = work[i];
    if (!entry.takesPart) continue;
    const std::uint64_t start = entry.outputOffset - (entry.status == kPathEmptyTag ? 2 : 0);
    if (start > at) MoveBytes(request.document + from, request.output + at, start - at);
    at = PlaceEntry(request, work, count, i, start);
    from = entry.foundOffset + entry.foundLength;
  }
  MoveBytes(request.document + from, request.output + at, request.documentLength - from);
}

// Copies the document's tail that ended at end (a length the document had on the
// way) to the area from `from` on, up to end or the capacity; returns where it stopped.
std::uint64_t CopyStaleTail(const PathRequest& request, std::uint64_t from, std::uint64_t end,
                            std::uint64_t capacity) {
  if (end <= from) return from;
  const std::uint64_t to = end < capacity ? end : capacity;
  MoveBytes(request.document + request.documentLength - (end - from), request.output + from,
            to - from);
  return to;
}

// The area from length to the capacity: each byte holds the document tail of the
// last step (each value from the last back, then the first copy) that reached it.
void WriteStaleTail(const PathRequest& request, const WorkEntry* work, std::uint32_t count,
                    std::uint64_t length, std::uint64_t capacity) {
  std::uint64_t from = length;
  for (std::uint32_t i = count; i > 0 && from < capacity; --i) {
    if (work[i - 1].takesPart) from = CopyStaleTail(request, from, work[i - 1].end, capacity);
  }
  if (from < capacity) CopyStaleTail(request, from, request.documentLength, capacity);
}

std::int32_t Rewrite(PathRequest* request, WorkEntry* work, std::uint32_t count,
                     std::uint64_t capacity) {
  for (std::uint32_t i = 0; i < count; ++i) {
    const PathEntry& entry = request->entries[i];
    work[i] = {entry.foundOffset, entry.foundLength, entry.foundOffset, 0, 0, 0, i,
               entry.status,      TakesPart(entry)};
  }
  SortByOffset(work, count);
  std::uint64_t length = 0;
  std::int32_t result = CheckSpans(*request, work, count);
  if (result == 0) result = MeasureOutput(*request, work, count, &length);
  if (result != 0) return result;
  if (length > capacity) {
    const std::uint64_t docBytes =
        request->documentLength < capacity ? request->documentLength : capacity;
    MoveBytes(request->document, request->output, docBytes);
    request->outputLength = length;
    return kPathErrNoRoom;
  }
  WriteOutput(*request, work, count);
  WriteStaleTail(*request, work, count, length, capacity);
  for (std::uint32_t i = 0; i < count; ++i) {
    PathEntry& target = request->entries[work[i].source];
    if (target.newValue == nullptr) continue;
    target.outputOffset = work[i].outputOffset;
    target.status = work[i].status;
  }
  request->outputLength = length;
  return 0;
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
  if (count <= kStackEntries) {
    WorkEntry work[kStackEntries];
    return Rewrite(request, work, count, capacity);
  }
  auto* work = static_cast<WorkEntry*>(AllocZeroed(sizeof(WorkEntry) * count));
  if (work == nullptr) return kPathErrNoMemory;
  const std::int32_t result = Rewrite(request, work, count, capacity);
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
  *end = WriteExpansion(text, entry->outputOffset - 2, entry->newValue, entry->newValueLength,
                        text + nameOffset, *nameLength);
  entry->outputOffset -= 1;
  return 0;
}

}  // namespace pushscan
