// The state of one walk, shared by the walk itself and the code that makes it and collects its results.
#pragma once

#include <cstdint>

#include "xmlpath/src/compiled_paths.h"

namespace pushscan::xml {

inline constexpr std::uint32_t kNamespaceRows = 5;
inline constexpr std::uint64_t kFirstPathBytes = 256;
inline constexpr std::uint32_t kFirstSegments = 16;

struct EntryState {
  CompiledEntry compiled;
  std::int32_t status;
  std::uint32_t matchCount;
  std::uint32_t lastElement;  // element number of the last match
  std::uint32_t capacity;
  PathMatch first;
  PathMatch* matches;  // every match, for a multi request only
};

struct Walk : PathWalk {
  const char* text;
  std::uint64_t length;
  std::uint64_t stopOffset;
  std::uint32_t elementCount;
  bool keepAll;  // a multi request: every match is kept
  EntryState* entries;
  std::uint32_t entryCount;
  PathTree tree;
  std::uint32_t words;        // 64-bit words of one segment's node set
  std::uint64_t* leaves;      // the node set of every entry's last segment
  std::uint32_t* byDepth;     // node numbers in order of depth
  std::uint32_t* depthStart;  // per depth, its first place in byDepth; maxDepth + 2 places
  std::uint32_t maxDepth;
  bool anyNoPath;              // an entry without a path: every event marks it
  std::uint32_t unsettled[2];  // text and attribute entries whose status is still 0
  // The element count plus one and the depth at the last text run: until either
  // changes, every text entry that matches holds a match of that text.
  std::uint64_t textMark;
  std::uint32_t textDepth;
  // The current path: its bytes, and per segment its start and node set.
  void* stack;
  char* path;
  std::uint64_t pathLength;
  std::uint64_t pathCapacity;
  std::uint64_t* rows;
  std::uint32_t segmentCount;
  std::uint32_t segmentCapacity;
  bool quoteOdd;  // the last segment holds an odd number of '"'
  NamespaceRow table[kNamespaceRows];
  std::uint64_t fixedLength[kNamespaceRows];
  // The longest declared prefix that maps to another fixed one: a name whose first
  // ":" lies further in is put and compared as it stands.
  std::uint64_t longestMapped;
};

// Makes (or grows) the block of the current path's bytes and segments; false without memory.
bool MakeStack(Walk& w, std::uint64_t pathCapacity, std::uint32_t segmentCapacity);

// The whole walk over the document: 0 or an engine code; stopOffset tells where it ended.
std::int32_t WalkDocument(Walk& w);

}  // namespace pushscan::xml
