// The working context of one operation: CreatePathWalk, FreePathWalk and CollectPathResults.
#include "xmlpath/src/bytes.h"
#include "xmlpath/src/walk_index.h"

namespace pushscan {
namespace {

// What CreatePathWalk needs of either kind of request.
struct WalkSource {
  const char* document;
  std::uint64_t documentLength;
  std::uint32_t entryCount;
  bool hasEntries;
  // Reads path i from the untyped array below and writes its length through the pointer. It casts
  // that array to one entry type, so both fields must come from the same kind of request.
  const char* (*pathOf)(const void* entries, std::uint32_t i, std::uint64_t* length);
  const void* entries;
};

const char* RequestPath(const void* entries, std::uint32_t i, std::uint64_t* length) {
  const PathEntry& entry = static_cast<const PathEntry*>(entries)[i];
  *length = entry.pathLength;
  return entry.path;
}

const char* MultiPath(const void* entries, std::uint32_t i, std::uint64_t* length) {
  const MultiPathEntry& entry = static_cast<const MultiPathEntry*>(entries)[i];
  *length = entry.pathLength;
  return entry.path;
}

// Exactly one of the two pointers may be non-null, which CreatePathWalk checks first. The result
// borrows the request's pointers and copies no text.
WalkSource SourceOf(const PathRequest* request, const MultiPathRequest* multi) {
  if (request != nullptr) {
    return {request->document, request->documentLength, request->entryCount,
            request->entries != nullptr, RequestPath, request->entries};
  }
  return {multi->document, multi->documentLength, multi->entryCount, multi->entries != nullptr,
          MultiPath, multi->entries};
}

// Only the first path has to be present and non-empty. A null path further on does not reject the
// request; FillEntries gives it length 0.
bool SourceUsable(const WalkSource& source) {
  if (source.document == nullptr || source.documentLength == 0 || source.entryCount == 0 ||
      !source.hasEntries) {
    return false;
  }
  std::uint64_t firstLength = 0;
  return source.pathOf(source.entries, 0, &firstLength) != nullptr && firstLength != 0;
}

// The walk's block: the record, its text, its entries and the index, in one allocation.
std::uint64_t WalkBytes(std::uint32_t entryCount, std::uint64_t segmentBound) {
  // The terms stand in the order in which FillEntries lays the parts out, so a change to one needs
  // the same change in the other.
  return sizeof(PathWalk) + sizeof(WalkText) + sizeof(WalkEntry) * entryCount +
         xml::WalkIndexBytes(entryCount, segmentBound);
}

std::uint64_t SegmentBoundOf(const WalkSource& source) {
  std::uint64_t bound = 0;
  for (std::uint32_t i = 0; i < source.entryCount; ++i) {
    std::uint64_t length = 0;
    const char* path = source.pathOf(source.entries, i, &length);
    bound += xml::SegmentBound(path, length);
  }
  return bound;
}

void FillEntries(PathWalk* walk, const WalkSource& source, std::uint64_t segmentBound) {
  // Everything is carved out of the one block that starts at the walk. Document and paths stay in
  // the caller's memory and must outlive the walk.
  auto* memory = reinterpret_cast<char*>(walk);
  walk->text = reinterpret_cast<WalkText*>(memory + sizeof(PathWalk));
  walk->entries = reinterpret_cast<WalkEntry*>(memory + sizeof(PathWalk) + sizeof(WalkText));
  walk->entryCount = source.entryCount;
  *walk->text = {source.document, source.documentLength, 0};
  for (std::uint32_t i = 0; i < source.entryCount; ++i) {
    WalkEntry& entry = walk->entries[i];
    entry.path = source.pathOf(source.entries, i, &entry.pathLength);
    if (entry.path == nullptr) entry.pathLength = 0;
  }
  // The index begins right behind the last entry and needs the paths set above. It gets the same
  // segmentBound that sized the block, or it could run past the end.
  xml::PlaceWalkIndex(walk, walk->entries + source.entryCount, segmentBound);
  // SplitAttributePath's answer, read from the last segment that the index cut.
  for (std::uint32_t i = 0; i < source.entryCount; ++i) {
    WalkEntry& entry = walk->entries[i];
    entry.isAttribute = static_cast<std::uint32_t>(
        xml::PathAttributeName(walk, i, &entry.attributeName, &entry.attributeNameLength));
  }
}

// The first match's span and status; otherwise the entry's own status, or not found.
void CollectEntry(WalkEntry& walkEntry, PathEntry& entry) {
  if (walkEntry.matchCount > 0 && walkEntry.matches != nullptr) {
    const PathMatch& first = walkEntry.matches[0];
    entry.foundOffset = first.offset;
    entry.foundLength = first.length;
    entry.status = first.status;
  } else {
    entry.foundOffset = 0;
    entry.foundLength = 0;
    // A status of 0 means the walk left no verdict on this entry.
    entry.status = walkEntry.status != 0 ? walkEntry.status : kPathNotFound;
  }
}

std::int32_t CollectMultiEntry(WalkEntry& walkEntry, MultiPathEntry& entry) {
  // Cleared before anything can fail, so that an early return leaves no stale array or count.
  entry.spans = nullptr;
  entry.spanCount = 0;
  // Unlike CollectEntry, this does not pass on the walk entry's own status.
  if (walkEntry.matchCount == 0 || walkEntry.matches == nullptr) {
    entry.status = kPathNotFound;
    return 0;
  }
  auto* spans = static_cast<ValueSpan*>(AllocZeroed(sizeof(ValueSpan) * walkEntry.matchCount));
  if (spans == nullptr) {
    // No span array: the entry says so rather than claim a count it cannot show.
    entry.status = kPathErrNoMemory;
    return kPathErrNoMemory;
  }
  // The first match's status stands unless some span has both an offset and a length. With spans
  // {40, 0} and {90, 5} the second turns it into kPathFound, and both are still reported.
  entry.status = walkEntry.matches[0].status;
  for (std::uint32_t k = 0; k < walkEntry.matchCount; ++k) {
    spans[k] = {walkEntry.matches[k].offset, walkEntry.matches[k].length};
    if (spans[k].offset != 0 && spans[k].length != 0) entry.status = kPathFound;
  }
  // The array now belongs to the request's entry; FreePathWalk does not release it.
  entry.spans = spans;
  entry.spanCount = walkEntry.matchCount;
  return 0;
}

}  // namespace

std::int32_t CreatePathWalk(PathWalk** out, std::uint32_t flags, const PathRequest* request,
                            const MultiPathRequest* multi) {
  // The two null tests are equal when both requests are given or neither is, and both cases are
  // refused.
  if (out == nullptr || (request == nullptr) == (multi == nullptr)) return kPathErrParam;
  const WalkSource source = SourceOf(request, multi);
  const bool usable = SourceUsable(source);
  // An unusable request may have no entry array to read, so its paths are not measured.
  const std::uint64_t segmentBound = usable ? SegmentBoundOf(source) : 0;
  auto* walk = static_cast<PathWalk*>(
      AllocZeroed(WalkBytes(usable ? source.entryCount : 0, segmentBound)));
  if (walk == nullptr) return kPathErrNoMemory;
  // This comes before the usable test, so running out of memory is reported ahead of a bad
  // request. On every failure *out stays untouched.
  if (CopyNamespaceTable(&walk->namespaces) != 1) {
    FreePathWalk(walk);
    return kPathErrNoMemory;
  }
  if (!usable) {
    FreePathWalk(walk);
    return kPathErrParam;
  }
  walk->flags = flags;
  FillEntries(walk, source, segmentBound);
  *out = walk;
  return 0;
}

// Made by CreatePathWalk: text, entries and index live in the walk's own block.
void FreePathWalk(PathWalk* walk) {
  if (walk == nullptr) return;
  // The grown parts and the namespace table are reached through the walk, so its own block goes
  // last.
  xml::ReleaseGrownParts(walk);
  FreeBlock(walk->namespaces);
  FreeBlock(walk);
}

std::int32_t CollectPathResults(PathWalk* walk, PathRequest* request, MultiPathRequest* multi) {
  if (walk == nullptr || walk->text == nullptr || walk->entryCount == 0 ||
      walk->entries == nullptr || (request == nullptr) == (multi == nullptr)) {
    return kPathErrParam;
  }
  const std::uint32_t sourceCount = request != nullptr ? request->entryCount : multi->entryCount;
  const bool hasEntries = request != nullptr ? request->entries != nullptr : multi->entries != nullptr;
  if (!hasEntries) return kPathErrParam;
  // The smaller count keeps both arrays in bounds: a walk of 3 entries and a request of 5 fill the
  // first 3 and leave the other 2 as they were.
  const std::uint32_t count = walk->entryCount < sourceCount ? walk->entryCount : sourceCount;
  std::int32_t result = 0;
  if (request != nullptr) {
    request->stopOffset = walk->text->stopOffset;
    for (std::uint32_t i = 0; i < count; ++i) {
      CollectEntry(walk->entries[i], request->entries[i]);
      xml::ReleaseMatches(walk, &walk->entries[i]);
    }
    // Paths that were not found do not fail the call; each entry's status tells.
    return 0;
  }
  multi->stopOffset = walk->text->stopOffset;
  for (std::uint32_t i = 0; i < count; ++i) {
    // A failed entry does not stop the loop: the later ones are still collected, and every entry's
    // matches are released.
    if (CollectMultiEntry(walk->entries[i], multi->entries[i]) != 0) result = kPathErrNoMemory;
    xml::ReleaseMatches(walk, &walk->entries[i]);
  }
  return result;
}

}  // namespace pushscan
