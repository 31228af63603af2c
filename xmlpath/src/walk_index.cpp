// The walk's private index: current path buffer, its segment stack, and the per-entry match memo.
#include "xmlpath/src/walk_index.h"

#include "xmlpath/src/bytes.h"

namespace pushscan::xml {
namespace {

constexpr std::uint64_t kMinPathCapacity = 128;
constexpr std::uint32_t kMinSplitCapacity = 16;

// Greedy segments of a path as MatchPath cuts them: FindSegmentEnd, then past the "/".
std::uint32_t CountPathSegments(const char* path, std::uint64_t length, SegmentSpan* out) {
  if (path == nullptr || length == 0) return 0;
  std::uint32_t count = 0;
  std::uint64_t start = 0;
  for (;;) {
    std::uint64_t end = 0;
    if (start == length) {
      end = 0;  // an empty segment after a final "/": it never matches
    } else {
      FindSegmentEnd(path + start, length - start, &end);
    }
    if (out != nullptr) out[count] = {start, start + end};
    ++count;
    if (start + end >= length) return count;
    start += end + 1;
  }
}

void ForgetFrom(WalkIndex* index, std::uint32_t segment) {
  for (std::uint32_t i = 0; i < index->entryCount; ++i) {
    EntryMemo& memo = index->memos[i];
    if (memo.knownGood > segment) memo.knownGood = segment;
    if (memo.knownBad != kNoSegment && memo.knownBad >= segment) memo.knownBad = kNoSegment;
  }
}

bool ReservePath(PathWalk* walk, WalkIndex* index, std::uint64_t extra) {
  if (extra >= UINT64_MAX - index->pathLength - 1) return false;
  const std::uint64_t needed = index->pathLength + extra + 1;
  if (walk->currentPath != nullptr && needed <= index->pathCapacity) return true;
  std::uint64_t capacity = index->pathCapacity < kMinPathCapacity ? kMinPathCapacity
                                                                  : index->pathCapacity;
  while (capacity < needed) capacity = capacity > UINT64_MAX / 2 ? needed : capacity * 2;
  auto* grown = static_cast<char*>(AllocZeroed(capacity));
  if (grown == nullptr) return false;
  if (walk->currentPath != nullptr) MoveBytes(walk->currentPath, grown, index->pathLength);
  FreeBlock(walk->currentPath);
  walk->currentPath = grown;
  index->path = grown;
  index->pathCapacity = capacity;
  return true;
}

bool ReserveSplits(WalkIndex* index, std::uint64_t extra) {
  const std::uint64_t needed = static_cast<std::uint64_t>(index->segmentCount) + extra;
  if (needed <= index->splitCapacity) return true;
  if (needed >= kNoSegment) return false;
  std::uint64_t capacity = index->splitCapacity < kMinSplitCapacity ? kMinSplitCapacity
                                                                    : index->splitCapacity;
  while (capacity < needed) capacity *= 2;
  if (capacity >= kNoSegment) capacity = kNoSegment - 1;
  auto* grown = static_cast<std::uint64_t*>(AllocZeroed(capacity * sizeof(std::uint64_t)));
  if (grown == nullptr) return false;
  if (index->splits != nullptr) {
    MoveBytes(index->splits, grown, index->splitCapacity * sizeof(std::uint64_t));
  }
  FreeBlock(index->splits);
  index->splits = grown;
  index->splitCapacity = static_cast<std::uint32_t>(capacity);
  return true;
}

// Appends bytes and records every "/" outside quotes as a new segment.
void AppendBytes(PathWalk* walk, WalkIndex* index, const char* bytes, std::uint64_t length) {
  char* out = walk->currentPath + index->pathLength;
  MoveBytes(bytes, out, length);
  for (std::uint64_t i = 0; i < length; ++i) {
    if (bytes[i] == '"') {
      index->quoteOdd ^= 1u;
    } else if (bytes[i] == '/' && index->quoteOdd == 0) {
      index->splits[index->segmentCount - 1] = index->pathLength + i;
      ++index->segmentCount;
    }
  }
  index->pathLength += length;
  walk->currentPath[index->pathLength] = '\0';
}

}  // namespace

std::int32_t CreateWalkIndex(PathWalk* walk) {
  std::uint64_t segments = 0;
  for (std::uint32_t i = 0; i < walk->entryCount; ++i) {
    segments += CountPathSegments(walk->entries[i].path, walk->entries[i].pathLength, nullptr);
  }
  auto* index = static_cast<WalkIndex*>(AllocZeroed(sizeof(WalkIndex)));
  if (index == nullptr) return kPathErrNoMemory;
  walk->index = index;
  index->entryCount = walk->entryCount;
  index->memos = static_cast<EntryMemo*>(AllocZeroed(sizeof(EntryMemo) * walk->entryCount));
  if (index->memos == nullptr || segments >= kNoSegment) return kPathErrNoMemory;
  if (segments > 0) {
    index->pathSegments = static_cast<SegmentSpan*>(AllocZeroed(sizeof(SegmentSpan) * segments));
    if (index->pathSegments == nullptr) return kPathErrNoMemory;
  }
  std::uint32_t next = 0;
  for (std::uint32_t i = 0; i < walk->entryCount; ++i) {
    const WalkEntry& entry = walk->entries[i];
    EntryMemo& memo = index->memos[i];
    memo.firstSegment = next;
    memo.segmentCount = CountPathSegments(entry.path, entry.pathLength, index->pathSegments + next);
    memo.knownBad = kNoSegment;
    next += memo.segmentCount;
  }
  return 0;
}

void FreeWalkIndex(WalkIndex* index) {
  if (index == nullptr) return;
  FreeBlock(index->splits);
  FreeBlock(index->memos);
  FreeBlock(index->pathSegments);
  FreeBlock(index);
}

std::int32_t ExtendCurrentPath(PathWalk* walk, const PathPiece* pieces, int count) {
  WalkIndex* index = walk->index;
  std::uint64_t total = 0;
  std::uint64_t slashes = 0;
  for (int p = 0; p < count; ++p) {
    if (pieces[p].length > UINT64_MAX - total) return kPathErrNoMemory;
    total += pieces[p].length;
    for (std::uint64_t i = 0; i < pieces[p].length; ++i) slashes += pieces[p].bytes[i] == '/';
  }
  if (!ReserveSplits(index, slashes + 1) || !ReservePath(walk, index, total)) {
    return kPathErrNoMemory;
  }
  // The lowest segment that changes: the last one, unless a "/" splits off a new one at once.
  std::uint32_t changed = index->segmentCount == 0 ? 0 : index->segmentCount - 1;
  const char* first = count > 0 && pieces[0].length > 0 ? pieces[0].bytes : nullptr;
  if (index->segmentCount > 0 && first != nullptr && first[0] == '/' && index->quoteOdd == 0) {
    changed = index->segmentCount;
  }
  if (index->segmentCount == 0) index->segmentCount = 1;
  for (int p = 0; p < count; ++p) AppendBytes(walk, index, pieces[p].bytes, pieces[p].length);
  ForgetFrom(index, changed);
  return 0;
}

void DropLastSegment(PathWalk* walk) {
  WalkIndex* index = walk->index;
  if (index == nullptr || index->segmentCount < 2 || walk->currentPath == nullptr) return;
  index->segmentCount -= 1;
  index->pathLength = index->splits[index->segmentCount - 1];
  walk->currentPath[index->pathLength] = '\0';
  index->quoteOdd = 0;  // a segment ends only at a "/" outside quotes
  ForgetFrom(index, index->segmentCount);
}

void ReleaseCurrentPath(PathWalk* walk) {
  FreeBlock(walk->currentPath);
  walk->currentPath = nullptr;
  WalkIndex* index = walk->index;
  if (index == nullptr) return;
  index->path = nullptr;
  index->pathLength = 0;
  index->pathCapacity = 0;
  index->segmentCount = 0;
  index->quoteOdd = 0;
  ForgetFrom(index, 0);
}

void ForgetAllMatches(PathWalk* walk) {
  if (walk != nullptr && walk->index != nullptr) ForgetFrom(walk->index, 0);
}

SegmentSpan CurrentSegment(const WalkIndex* index, std::uint32_t i) {
  const std::uint64_t start = i == 0 ? 0 : index->splits[i - 1] + 1;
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
