// The walk's private index: current path buffer, its segment stack with versions, and the cut paths.
#include "xmlpath/src/walk_index.h"

#include "xmlpath/src/bytes.h"
#include "xmlpath/src/tokens_internal.h"

namespace pushscan::xml {
namespace {

// Rounds up to a multiple of 8: 13 gives 20 / 8 * 8 = 16, and 16 stays 16. PlaceWalkIndex moves on
// by such steps, so each array it hands out starts 8-aligned when the block does.
constexpr std::uint64_t Round8(std::uint64_t bytes) { return (bytes + 7) / 8 * 8; }

constexpr std::uint64_t kMinPathCapacity = 128;
constexpr std::uint32_t kMinSegmentCapacity = 16;

// One pass of the tokenizer over a path segment: name, attribute count, and a
// bare name at its end.
void ReadPathSegment(const char* segment, std::uint64_t length, PathSegment* row) {
  row->nameLength = TagNameEnd(segment, length);
  if (length == 0) {
    // Reads as an error so that SegmentRow sets selfMatch to 0: an empty segment does not even
    // match itself.
    row->attributeCount = kTokenError;
    return;
  }
  std::uint64_t cursor = row->nameLength;
  TagAttribute attribute{};
  TagAttribute last{};
  std::uint32_t count = 0;
  for (int step = 0; (step = NextAttribute(segment, length, &cursor, &attribute)) != 0; ++count) {
    // The second test stops a real count from reaching kTokenError, which would make a valid
    // segment look like an error.
    if (step < 0 || count == kTokenError - 1) {
      row->attributeCount = kTokenError;
      return;
    }
    last = attribute;
  }
  row->attributeCount = count;
  // For the segment a b="1" c the last attribute is c, without a value, so the offset is 8 and the
  // length 1. After an error the early return leaves both at 0, which reads as no bare name.
  if (count > 0 && last.value == nullptr && last.name != nullptr) {
    row->bareNameOffset = static_cast<std::uint64_t>(last.name - segment);
    row->bareNameLength = last.nameLength;
  }
}

// The row of a new distinct segment, or of the previous entry's segment at
// the same depth when that one has the same bytes.
std::uint32_t SegmentRow(WalkIndex* index, std::uint32_t entry,
                         std::uint32_t depth, const char* path, std::uint64_t start,
                         std::uint64_t end, std::uint32_t* rows) {
  // Only the entry just before is looked at, so its refs must already be complete. With paths a/b
  // and a/c, the second entry reuses row 0 for a and makes row 2 for c: four refs, three rows.
  // Equal segments in entries further apart get rows of their own.
  if (entry > 0 && depth < index->entries[entry - 1].segmentCount) {
    const std::uint32_t previous = index->segmentRefs[index->entries[entry - 1].firstRef + depth];
    const PathSegment& other = index->pathSegments[previous];
    if (SameSpan(other.path + other.start, other.end - other.start, path + start, end - start)) {
      return previous;
    }
  }
  PathSegment& row = index->pathSegments[*rows];
  // Clearing sets knownVersion to 0, which no current segment carries because Renew increments
  // before it assigns.
  row = {};
  row.start = start;
  row.end = end;
  row.path = path;
  ReadPathSegment(path + start, end - start, &row);
  // A plain name matches itself; a segment with attributes is worked out when first needed.
  row.selfMatch = row.attributeCount == 0 ? (row.nameLength > 0 ? 1 : 0)
                  : row.attributeCount == kTokenError ? 0 : kSelfMatchUnknown;
  return (*rows)++;
}

// Cuts an entry's path into greedy segments as MatchPath does: FindSegmentEnd, then past the "/".
void CutPath(WalkIndex* index, const PathWalk* walk, std::uint32_t entry, std::uint32_t* refs,
             std::uint32_t* rows) {
  const char* path = walk->entries[entry].path;
  const std::uint64_t length = walk->entries[entry].pathLength;
  EntrySegments& cut = index->entries[entry];
  cut.firstRef = *refs;
  // The entry keeps segmentCount 0 from the zeroed block, which PathAttributeName takes as no
  // path.
  if (path == nullptr || length == 0) return;
  std::uint64_t start = 0;
  for (;;) {
    std::uint64_t end = 0;  // an empty segment after a final "/" never matches
    if (start < length) FindSegmentEnd(path + start, length - start, &end);
    index->segmentRefs[(*refs)++] = SegmentRow(index, entry, cut.segmentCount, path, start,
                                               start + end, rows);
    cut.segmentCount += 1;
    // Tested after the segment is stored, so a final "/" still yields its empty segment: a/b/ is
    // cut at 0 to 1, 2 to 3 and 4 to 4, three segments in all.
    if (start + end >= length) return;
    start += end + 1;
  }
}

// Makes room for extra more bytes and the terminator. Capacity doubles from its present size:
// needing 300 bytes with 256 in place allocates 512. On failure the old buffer and its capacity
// stay as they were.
bool ReservePath(PathWalk* walk, WalkIndex* index, std::uint64_t extra) {
  // Rejects a length whose sum with the present path and the terminator would wrap around to a
  // small number.
  if (extra >= UINT64_MAX - index->pathLength - 1) return false;
  const std::uint64_t needed = index->pathLength + extra + 1;
  if (walk->currentPath != nullptr && needed <= index->pathCapacity) return true;
  std::uint64_t capacity = index->pathCapacity < kMinPathCapacity ? kMinPathCapacity
                                                                  : index->pathCapacity;
  while (capacity < needed) capacity = capacity > UINT64_MAX / 2 ? needed : capacity * 2;
  // The inline buffer serves only when there is no path yet, so it is never both source and target
  // of the move below. A path that outgrows it moves to a block of its own, and after
  // ReleaseCurrentPath the next path can start inline again.
  char* grown = walk->currentPath == nullptr && needed <= kInlinePathBytes && index->inlinePath != nullptr
                    ? index->inlinePath
                    : static_cast<char*>(AllocZeroed(capacity));
  if (grown == nullptr) return false;
  if (grown == index->inlinePath) capacity = kInlinePathBytes;
  // The terminator is not carried over; AppendBytes writes it after the new bytes.
  if (walk->currentPath != nullptr) MoveBytes(walk->currentPath, grown, index->pathLength);
  // The inline buffer is part of the walk's block and must not be freed by itself.
  if (walk->currentPath != index->inlinePath) FreeBlock(walk->currentPath);
  walk->currentPath = grown;
  // Kept equal to currentPath, since CurrentIndex compares the two pointers to tell whether the
  // index describes the path.
  index->path = grown;
  index->pathCapacity = capacity;
  return true;
}

// Replaces the array with a larger zeroed one holding its first oldCount values. The old block is
// freed only after the copy and only if it is not the inline one; on failure the array is
// untouched.
bool GrowArray(std::uint64_t** array, const std::uint64_t* inlineArray, std::uint32_t oldCount,
               std::uint64_t newCount) {
  auto* grown = static_cast<std::uint64_t*>(AllocZeroed(newCount * sizeof(std::uint64_t)));
  if (grown == nullptr) return false;
  if (*array != nullptr) MoveBytes(*array, grown, oldCount * sizeof(std::uint64_t));
  if (*array != inlineArray) FreeBlock(*array);
  *array = grown;
  return true;
}

bool ReserveSegments(WalkIndex* index, std::uint64_t extra) {
  const std::uint64_t needed = static_cast<std::uint64_t>(index->segmentCount) + extra;
  if (needed <= index->segmentCapacity) return true;
  if (needed >= UINT32_MAX) return false;
  std::uint64_t capacity = index->segmentCapacity < kMinSegmentCapacity ? kMinSegmentCapacity
                                                                        : index->segmentCapacity;
  while (capacity < needed) capacity *= 2;
  // Doubling can pass 32 bits. The clamp still leaves enough room, because needed is below
  // UINT32_MAX here.
  if (capacity >= UINT32_MAX) capacity = UINT32_MAX - 1;
  // segmentCapacity is raised only once both arrays have grown, so it holds for the smaller of the
  // two.
  if (!GrowArray(&index->splits, index->inlineSplits, index->segmentCapacity, capacity) ||
      !GrowArray(&index->versions, index->inlineVersions, index->segmentCapacity, capacity)) {
    return false;  // the larger splits array, if made, is simply kept
  }
  index->segmentCapacity = static_cast<std::uint32_t>(capacity);
  return true;
}

// Appends bytes and records every "/" outside quotes as a new segment.
void AppendBytes(PathWalk* walk, WalkIndex* index, const char* bytes, std::uint64_t length) {
  // The caller must have reserved the bytes and set segmentCount to at least 1, since the loop
  // writes at segmentCount - 1.
  MoveBytes(bytes, walk->currentPath + index->pathLength, length);
  for (std::uint64_t i = 0; i < length; ++i) {
    if (bytes[i] == '"') {
      // The state outlives the call, so a quoted value may be spread over several pieces and a "/"
      // inside it still does not split.
      index->quoteOdd ^= 1u;
    } else if (bytes[i] == '/' && index->quoteOdd == 0) {
      // pathLength is not advanced until after the loop, so this is an offset in the whole path.
      // Appending /b to a stores split 1, and the path then has two segments and length 3.
      index->splits[index->segmentCount - 1] = index->pathLength + i;
      ++index->segmentCount;
    }
  }
  index->pathLength += length;
  walk->currentPath[index->pathLength] = '\0';
}

// Numbers are not reused, so a segment that is dropped and later added with the same bytes gets a
// new version and an old result cannot be taken for it.
void Renew(WalkIndex* index, std::uint32_t from) {
  for (std::uint32_t i = from; i < index->segmentCount; ++i) index->versions[i] = ++index->nextVersion;
}

}  // namespace

// Counts a "/" inside quotes too, so this is an upper bound: a k="x/y"/b gives 3.
std::uint64_t SegmentBound(const char* path, std::uint64_t length) {
  if (path == nullptr || length == 0) return 0;
  std::uint64_t bound = 1;
  for (std::uint64_t at = 0; (at = FindFrom(path, length, at, '/')) < length; ++at) ++bound;
  return bound;
}

// Must add up to at least what PlaceWalkIndex takes, array by array; an array added there needs
// its term here. The terms without Round8 rely on element sizes that are multiples of 8.
std::uint64_t WalkIndexBytes(std::uint32_t entryCount, std::uint64_t segmentBound) {
  return Round8(sizeof(WalkIndex)) + Round8(sizeof(EntrySegments) * entryCount) +
         Round8(sizeof(std::uint32_t) * segmentBound) + sizeof(PathSegment) * segmentBound +
         sizeof(PathMatch) * kInlineMatches * entryCount + kInlinePathBytes +
         2 * sizeof(std::uint64_t) * kInlineSegments;
}

void PlaceWalkIndex(PathWalk* walk, void* memory, std::uint64_t segmentBound) {
  auto* at = static_cast<char*>(memory);
  const auto take = [&at](std::uint64_t bytes) {
    char* here = at;
    at += Round8(bytes);
    return here;
  };
  auto* index = reinterpret_cast<WalkIndex*>(take(sizeof(WalkIndex)));
  walk->index = index;
  index->entryCount = walk->entryCount;
  index->entries = reinterpret_cast<EntrySegments*>(take(sizeof(EntrySegments) * walk->entryCount));
  index->segmentRefs = reinterpret_cast<std::uint32_t*>(take(sizeof(std::uint32_t) * segmentBound));
  index->pathSegments = reinterpret_cast<PathSegment*>(take(sizeof(PathSegment) * segmentBound));
  index->inlineMatches =
      reinterpret_cast<PathMatch*>(take(sizeof(PathMatch) * kInlineMatches * walk->entryCount));
  index->inlinePath = take(kInlinePathBytes);
  index->inlineSplits = reinterpret_cast<std::uint64_t*>(take(sizeof(std::uint64_t) * kInlineSegments));
  index->inlineVersions = reinterpret_cast<std::uint64_t*>(take(sizeof(std::uint64_t) * kInlineSegments));
  index->splits = index->inlineSplits;
  index->versions = index->inlineVersions;
  index->segmentCapacity = kInlineSegments;
  std::uint32_t refs = 0;
  std::uint32_t rows = 0;
  // Entries are cut in ascending order with shared counters, because SegmentRow reads the refs of
  // the entry before.
  for (std::uint32_t i = 0; i < walk->entryCount; ++i) CutPath(index, walk, i, &refs, &rows);
}

void ReleaseMatches(PathWalk* walk, WalkEntry* entry) {
  const WalkIndex* index = walk->index;
  const PathMatch* inlineStart = index != nullptr ? index->inlineMatches : nullptr;
  // Inline matches are recognised by address alone, so any pointer within the inline area is left
  // for the walk's block to release.
  const bool isInline = inlineStart != nullptr && entry->matches >= inlineStart &&
                        entry->matches < inlineStart + kInlineMatches * index->entryCount;
  if (!isInline) FreeBlock(entry->matches);
  entry->matches = nullptr;
  entry->matchCount = 0;
  entry->matchCapacity = 0;
}

bool ReserveMatch(PathWalk* walk, WalkEntry* entry) {
  if (entry->matches != nullptr && entry->matchCount < entry->matchCapacity) return true;
  WalkIndex* index = walk->index;
  // A first match takes the entry's two inline places. The third moves them to a block of 4, the
  // fifth to one of 8.
  if (entry->matches == nullptr && entry->matchCount == 0 && index != nullptr) {
    // The place follows from the entry's position, so entry must point into walk->entries.
    entry->matches = index->inlineMatches + kInlineMatches * static_cast<std::uint64_t>(entry - walk->entries);
    entry->matchCapacity = kInlineMatches;
    return true;
  }
  if (entry->matchCount >= UINT32_MAX / 2) return false;
  const std::uint32_t capacity = entry->matchCount < 2 ? 4 : entry->matchCount * 2;
  auto* grown = static_cast<PathMatch*>(AllocZeroed(sizeof(PathMatch) * capacity));
  if (grown == nullptr) return false;
  if (entry->matches != nullptr) MoveBytes(entry->matches, grown, sizeof(PathMatch) * entry->matchCount);
  // ReleaseMatches sets the count to 0, so it is saved first; the matches themselves were copied
  // above.
  const std::uint32_t count = entry->matchCount;
  ReleaseMatches(walk, entry);
  entry->matches = grown;
  entry->matchCount = count;
  entry->matchCapacity = capacity;
  return true;
}

// Must run while the walk's block still exists: the inline addresses in the index decide what is
// freed here.
void ReleaseGrownParts(PathWalk* walk) {
  if (walk->entries != nullptr) {
    for (std::uint32_t i = 0; i < walk->entryCount; ++i) ReleaseMatches(walk, &walk->entries[i]);
  }
  ReleaseCurrentPath(walk);
  WalkIndex* index = walk->index;
  if (index == nullptr) return;
  if (index->splits != index->inlineSplits) FreeBlock(index->splits);
  if (index->versions != index->inlineVersions) FreeBlock(index->versions);
  index->splits = nullptr;
  index->versions = nullptr;
}

std::int32_t ExtendCurrentPath(PathWalk* walk, const PathPiece* pieces, int count) {
  WalkIndex* index = walk->index;
  std::uint64_t total = 0;
  for (int p = 0; p < count; ++p) {
    if (pieces[p].length > UINT64_MAX - total) return kPathErrNoMemory;
    total += pieces[p].length;
  }
  // Every appended byte could start a segment; count the "/" only when that bound does not fit.
  std::uint64_t newSegments = total + 1;
  // With 30 segments, 32 places and /item k=1 to append, the bound gives 30 + 10 and does not fit.
  // Counting the one "/" gives 30 + 2, which does, so nothing grows.
  if (index->segmentCount + newSegments > index->segmentCapacity) {
    newSegments = 1;
    for (int p = 0; p < count; ++p) {
      for (std::uint64_t at = 0;
           (at = FindFrom(pieces[p].bytes, pieces[p].length, at, '/')) < pieces[p].length; ++at) {
        ++newSegments;
      }
    }
  }
  // All room is reserved before any byte is written, so a failure leaves the path, its segments
  // and their versions as they were.
  if (!ReserveSegments(index, newSegments) || !ReservePath(walk, index, total)) {
    return kPathErrNoMemory;
  }
  // The lowest segment that changes: the last one, unless a "/" splits off a new one at once.
  std::uint32_t changed = index->segmentCount == 0 ? 0 : index->segmentCount - 1;
  const char* first = count > 0 && pieces[0].length > 0 ? pieces[0].bytes : nullptr;
  // Appending /c to a/b leaves both old versions standing and renews from segment 2. Appending a
  // space and an attribute instead changes b, so segment 1 is renewed. An empty first piece takes
  // the second course, which at worst repeats a comparison.
  if (index->segmentCount > 0 && first != nullptr && first[0] == '/' && index->quoteOdd == 0) {
    changed = index->segmentCount;
  }
  if (index->segmentCount == 0) index->segmentCount = 1;
  for (int p = 0; p < count; ++p) AppendBytes(walk, index, pieces[p].bytes, pieces[p].length);
  // Comes after the appends, when segmentCount includes the new segments.
  Renew(index, changed);
  return 0;
}

// Dropping from a/b makes pathLength the split at 1 and leaves a. The remaining versions are
// untouched, so results kept for the outer segments still hold.
void DropLastSegment(PathWalk* walk) {
  WalkIndex* index = walk->index;
  if (index == nullptr || index->segmentCount < 2 || walk->currentPath == nullptr) return;
  index->segmentCount -= 1;
  index->pathLength = index->splits[index->segmentCount - 1];
  walk->currentPath[index->pathLength] = '\0';
  index->quoteOdd = 0;  // a segment ends only at a "/" outside quotes
}

void ReleaseCurrentPath(PathWalk* walk) {
  WalkIndex* index = walk->index;
  // Without an index there is no inline buffer, so the path is a block of its own.
  if (index == nullptr || walk->currentPath != index->inlinePath) FreeBlock(walk->currentPath);
  walk->currentPath = nullptr;
  if (index == nullptr) return;
  index->path = nullptr;
  index->pathLength = 0;
  index->pathCapacity = 0;
  // nextVersion is not reset, so segments of a later path cannot meet a version that a kept result
  // still names.
  index->segmentCount = 0;
  index->quoteOdd = 0;
}

// Cached results are not cleared one by one; new versions for the current segments make them
// stale.
void ForgetAllMatches(PathWalk* walk) {
  if (walk != nullptr && walk->index != nullptr) Renew(walk->index, 0);
}

int PathAttributeName(const PathWalk* walk, std::uint32_t entry, const char** name,
                      std::uint64_t* nameLength) {
  const WalkIndex* index = walk->index;
  const EntrySegments& cut = index->entries[entry];
  if (cut.segmentCount == 0) return 0;
  // For the path a/b c the last segment has length 3, so it starts at 5 - 3 = 2 and its bare name,
  // at offset 2 in it, is at 4.
  const PathSegment& last = index->pathSegments[index->segmentRefs[cut.firstRef + cut.segmentCount - 1]];
  if (last.bareNameLength == 0) return 0;
  // The row may be shared with another entry's path; the last segment always
  // runs to the end of the path, so its length places it in this one.
  const WalkEntry& own = walk->entries[entry];
  *name = own.path + (own.pathLength - (last.end - last.start)) + last.bareNameOffset;
  *nameLength = last.bareNameLength;
  return 1;
}

SegmentSpan CurrentSegment(const WalkIndex* index, std::uint32_t i) {
  const std::uint64_t start = i == 0 ? 0 : index->splits[i - 1] + 1;
  // The last segment ends at pathLength, because its place in splits is unset or left over from a
  // dropped segment. For ab/c the spans are 0 to 2 and 3 to 4.
  const std::uint64_t end = i + 1 == index->segmentCount ? index->pathLength : index->splits[i];
  return {start, end};
}

const WalkIndex* CurrentIndex(const PathWalk* walk) {
  const WalkIndex* index = walk->index;
  if (index == nullptr || walk->currentPath == nullptr || index->segmentCount == 0) return nullptr;
  // A current path set by hand (in a test) is not described by the index.
  return walk->currentPath == index->path ? index : nullptr;
}

}  // namespace pushscan::xml
