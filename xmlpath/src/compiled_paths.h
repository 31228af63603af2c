// The requested paths compiled once per walk: a tree of distinct leading segments, and their comparison with the current path.
#pragma once

#include <cstdint>

#include "xmlpath/src/layers.h"

namespace pushscan::xml {

inline constexpr std::uint32_t kNoNode = 0xFFFFFFFFu;

// One distinct segment at one depth, reached through the same segments before it.
// Paths with equal leading segments share their nodes, so each is compared once.
struct PathNode {
  std::uint32_t parent;  // kNoNode for a first segment
  std::uint32_t depth;
  const char* text;  // the segment's bytes in the first path that holds it
  std::uint64_t length;
  std::uint64_t nameLength;  // up to the first whitespace
  const TagAttribute* attributes;  // the segment's attribute conditions, in order
  std::uint32_t attributeCount;
  bool broken;  // an unclosed quote: the segment matches nothing
};

// What the walk knows of one requested path.
struct CompiledEntry {
  const char* path;  // borrowed from the request
  std::uint64_t pathLength;
  std::uint32_t leaf;  // the node of the last segment
  std::uint32_t depth;  // segments less one
  bool hasPath;
  bool isAttribute;  // the last segment ends in a bare attribute name
  const char* attributeName;
  std::uint64_t attributeNameLength;
};

// Upper bounds of the nodes and attribute conditions that a path compiles to.
struct CompileBounds {
  std::uint64_t nodes = 0;
  std::uint64_t attributes = 0;
};
void AddPathBounds(const char* path, std::uint64_t length, CompileBounds* bounds);

struct PathTree {
  PathNode* nodes;
  std::uint32_t nodeCount;
  TagAttribute* attributes;  // room for the bounds' attributes
  std::uint32_t attributeCount;
};

// Cuts the entry's path into segments as the matcher compares them and adds its
// new nodes to the tree.
void CompilePath(PathTree* tree, CompiledEntry* entry);

// 1 when the node's segment names the current path's segment q.
int SegmentMatches(const PathWalk* walk, const PathNode& node, const char* q, std::uint64_t qLength);

}  // namespace pushscan::xml
