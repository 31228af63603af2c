// The walk's private index: the current path's buffer and segments, and what MatchPath knows of each path segment.
//
// The current path only grows at its end and loses whole last segments, so
// the split points of its segments form a stack. Every current segment
// carries a version that changes whenever its bytes change; the result of
// comparing a path segment with it is kept with that version, so an open
// element is compared with each distinct path segment once, however many
// events it holds. Requests whose paths share leading segments share their
// comparisons too.
#pragma once

#include <cstdint>

#include "xmlpath/xmlpath_layers.h"

namespace pushscan {

struct SegmentSpan {
  std::uint64_t start;
  std::uint64_t end;
};

// One distinct segment of the requested paths (the same bytes at the same depth).
struct PathSegment {
  std::uint64_t start;           // in the path of the entry that first holds it
  std::uint64_t end;
  std::uint64_t nameLength;      // up to the first whitespace
  std::uint32_t attributeCount;  // as TokenizeTag counts, kTokenError included
  std::uint32_t selfMatch;       // 1 when the segment matches a current segment of the same bytes, 0
                                 // when not, kSelfMatchUnknown until first needed
  std::uint32_t knownMatch;
  const char* path;
  std::uint64_t knownVersion;    // the current segment's version that knownMatch is for; 0 for none
  std::uint64_t bareNameOffset;  // from the segment's start: its last attribute when that is a bare name
  std::uint64_t bareNameLength;  // 0 when the last attribute is not a bare name
};

struct EntrySegments {
  std::uint32_t segmentCount;  // segments of the entry's path; 0 without a path
  std::uint32_t firstRef;      // its first row in WalkIndex::segmentRefs
  // The whole path's answer for the current path whose last segment had this
  // version: while that segment stands, no segment before it can change.
  std::uint64_t knownVersion;
  std::uint32_t knownMatch;
};

inline constexpr std::uint32_t kSelfMatchUnknown = 2;
inline constexpr std::uint64_t kInlinePathBytes = 256;
inline constexpr std::uint32_t kInlineSegments = 32;
inline constexpr std::uint32_t kInlineMatches = 2;

struct WalkIndex {
  const char* path;            // the current path that this index describes
  std::uint64_t pathLength;    // bytes in currentPath, without the terminator
  std::uint64_t pathCapacity;  // bytes of the currentPath block
  std::uint64_t* splits;       // offset of the "/" that ends each segment but the last
  std::uint64_t* versions;     // version of each current segment
  std::uint32_t segmentCapacity;
  std::uint32_t segmentCount;  // 0 while there is no current path
  std::uint32_t quoteOdd;      // 1 when the last segment holds an odd number of '"'
  std::uint32_t entryCount;
  std::uint64_t nextVersion;
  EntrySegments* entries;
  std::uint32_t* segmentRefs;  // per entry and depth: its row in pathSegments
  PathSegment* pathSegments;
  // Starting room inside the walk's own block; larger arrays are blocks of their own.
  char* inlinePath;
  std::uint64_t* inlineSplits;
  std::uint64_t* inlineVersions;
  PathMatch* inlineMatches;  // kInlineMatches per entry
};

namespace xml {

// Bytes that the index needs for entryCount entries whose paths cut into at
// most segmentBound segments; CreatePathWalk makes them part of the walk's block.
std::uint64_t SegmentBound(const char* path, std::uint64_t length);
std::uint64_t WalkIndexBytes(std::uint32_t entryCount, std::uint64_t segmentBound);
// Lays the index out in memory (zeroed, WalkIndexBytes long) and cuts the walk's paths.
void PlaceWalkIndex(PathWalk* walk, void* memory, std::uint64_t segmentBound);
// Releases what grew out of the walk's block: the current path, the segment
// stack and every entry's matches.
void ReleaseGrownParts(PathWalk* walk);
void ReleaseMatches(PathWalk* walk, WalkEntry* entry);
// Room for one more match of the entry (its array may grow); false without memory.
bool ReserveMatch(PathWalk* walk, WalkEntry* entry);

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

// One segment of the path against one of the current path, as MatchPath step 4
// compares them (defined by the matcher). The second form knows the path's
// segment and keeps what it learns of the segment against itself.
int SegmentsMatch(const PathWalk* walk, const char* p, std::uint64_t pLength, const char* q,
                  std::uint64_t qLength);
int SegmentsMatch(const PathWalk* walk, PathSegment& p, const char* q, std::uint64_t qLength);

// MatchPath for a walk whose index describes its current path.
int MatchIndexed(PathWalk* walk, const WalkIndex* index, std::uint32_t entryIndex);

// Forgets every segment comparison: a namespace declaration can change what a value matches.
void ForgetAllMatches(PathWalk* walk);

// The bare attribute name that ends entry i's path (SplitAttributePath's
// answer, from the cut segments), pointing into that path; 1 or 0.
int PathAttributeName(const PathWalk* walk, std::uint32_t entry, const char** name,
                      std::uint64_t* nameLength);

// Segment i of the current path (i below segmentCount).
SegmentSpan CurrentSegment(const WalkIndex* index, std::uint32_t i);

// The index, when it describes the walk's current path.
const WalkIndex* CurrentIndex(const PathWalk* walk);

}  // namespace xml
}  // namespace pushscan
