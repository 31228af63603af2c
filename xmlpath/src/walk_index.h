// The walk's private index: the current path's buffer and segments, and what MatchPath knows per entry.
//
// The current path only grows at its end and loses whole last segments, so
// the split points of its segments form a stack, and a segment comparison
// made for an entry stays true until that segment changes. MatchPath uses
// this to test each open element against each path once, which keeps a walk
// linear in the document however many events an element holds.
#pragma once

#include <cstdint>

#include "xmlpath/xmlpath_layers.h"

namespace pushscan {

struct SegmentSpan {
  std::uint64_t start;
  std::uint64_t end;
};

inline constexpr std::uint32_t kNoSegment = 0xFFFFFFFFu;

struct EntryMemo {
  std::uint32_t segmentCount;  // segments of the entry's path; 0 without a path
  std::uint32_t firstSegment;  // its first row in WalkIndex::pathSegments
  std::uint32_t knownGood;     // leading segments known to match the current path
  std::uint32_t knownBad;      // a segment known not to match, or kNoSegment
};

struct WalkIndex {
  const char* path;            // the current path that this index describes
  std::uint64_t pathLength;    // bytes in currentPath, without the terminator
  std::uint64_t pathCapacity;  // bytes of the currentPath block
  std::uint64_t* splits;       // offset of the "/" that ends each segment but the last
  std::uint32_t splitCapacity;
  std::uint32_t segmentCount;  // 0 while there is no current path
  std::uint32_t quoteOdd;      // 1 when the last segment holds an odd number of '"'
  std::uint32_t entryCount;
  EntryMemo* memos;
  SegmentSpan* pathSegments;
};

namespace xml {

// Made by CreatePathWalk once the walk's entries hold their paths.
std::int32_t CreateWalkIndex(PathWalk* walk);
void FreeWalkIndex(WalkIndex* index);

// A piece of text to append to the current path.
struct PathPiece {
  const char* bytes;
  std::uint64_t length;
};

// Appends the pieces (making the current path when there is none); 0 or kPathErrNoMemory,
// in which case nothing changed.
std::int32_t ExtendCurrentPath(PathWalk* walk, const PathPiece* pieces, int count);
// Drops the last segment and the "/" before it; the path must have two segments or more.
void DropLastSegment(PathWalk* walk);
void ReleaseCurrentPath(PathWalk* walk);

// Forgets every segment comparison: a namespace declaration can change what a value matches.
void ForgetAllMatches(PathWalk* walk);

// Segment i of the current path (i below segmentCount).
SegmentSpan CurrentSegment(const WalkIndex* index, std::uint32_t i);

// The index, when it describes the walk's current path.
const WalkIndex* CurrentIndex(const PathWalk* walk);

}  // namespace xml
}  // namespace pushscan
