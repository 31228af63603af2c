// The requested paths compiled once per walk: a tree of distinct leading segments, and their comparison with the current path.
#pragma once

#include <cstdint>

#include "xmlpath/src/bytes.h"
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
  std::uint64_t nameLength;      // up to the first whitespace, or UINT64_MAX: it matches nothing
  std::uint32_t attributeCount;  // its attribute conditions
  bool endsBare;                 // its last attribute is a bare name
  TagAttribute condition;        // the first one, read once here rather than at every element
};

// What the walk knows of one requested path.
struct CompiledEntry {
  const char* path;  // borrowed from the request
  std::uint64_t pathLength;
  std::uint32_t leaf;   // the node of the last segment
  std::uint32_t depth;  // segments less one
  bool hasPath;
  bool isAttribute;           // the last segment ends in a bare attribute name
  const char* attributeName;  // that name, in this path or an earlier one of the request
  std::uint64_t attributeNameLength;
};

// The most nodes that a path can add to the tree: one per segment.
std::uint64_t NodeBound(const char* path, std::uint64_t length);

struct PathTree {
  PathNode* nodes;
  std::uint32_t nodeCount;
  std::uint32_t capacity;  // the room in nodes
};

// Cuts the entry's path into segments as the matcher compares them and adds its
// new nodes to the tree. The segments that it shares with the path before it
// (or null) are taken from that path's nodes without cutting them again. False
// when the tree has no room for a new node (the bound of every path always fits).
bool CompilePath(PathTree* tree, CompiledEntry* entry, const CompiledEntry* previous);

// SegmentMatches past equal names: 1 when the node's attribute conditions hold
// for q's attributes (a node without any wants q to have none).
int AttributesMatch(const PathWalk* walk, const PathNode& node, const char* q,
                    std::uint64_t qLength, std::uint64_t qNameEnd, const TagAttribute* only);

// 1 when the node's segment names the current path's segment q, whose name
// (up to its first whitespace) is qNameEnd bytes long. Most are a name alone,
// settled here in line. `only`, when not null, is q's one attribute, known
// without reading q.
inline int SegmentMatches(const PathWalk* walk, const PathNode& node, const char* q,
                          std::uint64_t qLength, std::uint64_t qNameEnd, const TagAttribute* only) {
  // Names first: equal bytes up to the first whitespace on both sides.
  const std::uint64_t name = node.nameLength;
  if (name != qNameEnd || !SameBytes(node.text, q, name)) return 0;
  if (node.attributeCount == 0 && qNameEnd == qLength) return 1;
  return AttributesMatch(walk, node, q, qLength, qNameEnd, only);
}

}  // namespace pushscan::xml
