// Compiling the requested paths into a tree of segments, and comparing one segment with the current path's.
#include "xmlpath/src/compiled_paths.h"

#include "xmlpath/src/bytes.h"
#include "xmlpath/src/tokens_internal.h"

namespace pushscan::xml {
namespace {

// Reads the segment's name and attribute conditions into the tree's attribute room.
void ReadSegment(PathTree* tree, PathNode* node) {
  node->nameLength = TagNameEnd(node->text, node->length);
  node->attributes = tree->attributes + tree->attributeCount;
  node->broken = node->length == 0;
  std::uint64_t cursor = node->nameLength;
  TagAttribute attribute{};
  for (int step = 0; !node->broken && (step = NextAttribute(node->text, node->length, &cursor,
                                                            &attribute)) != 0;) {
    if (step < 0) {
      node->broken = true;
      break;
    }
    tree->attributes[tree->attributeCount++] = attribute;
    node->attributeCount += 1;
  }
  if (node->broken) {
    tree->attributeCount -= node->attributeCount;
    node->attributeCount = 0;
  }
}

std::uint32_t NodeFor(PathTree* tree, std::uint32_t parent, std::uint32_t depth, const char* text,
                      std::uint64_t length) {
  for (std::uint32_t i = 0; i < tree->nodeCount; ++i) {
    const PathNode& node = tree->nodes[i];
    if (node.parent == parent && node.depth == depth && SameSpan(node.text, node.length, text, length)) {
      return i;
    }
  }
  PathNode& node = tree->nodes[tree->nodeCount];
  node = {parent, depth, text, length, 0, nullptr, 0, false};
  ReadSegment(tree, &node);
  return tree->nodeCount++;
}

// The bare attribute name that ends the last segment, pointing into the entry's own path.
void FindBareName(const PathNode& last, const char* segment, CompiledEntry* entry) {
  if (last.broken || last.attributeCount == 0) return;
  const TagAttribute& attribute = last.attributes[last.attributeCount - 1];
  if (attribute.value != nullptr || attribute.name == nullptr) return;
  entry->isAttribute = true;
  entry->attributeName = segment + (attribute.name - last.text);
  entry->attributeNameLength = attribute.nameLength;
}

// Whether the element's segment q has no attributes, or else how many, with a named first one.
struct CurrentAttributes {
  std::uint32_t count;
  bool usable;
};

CurrentAttributes CountCurrent(const char* q, std::uint64_t qLength, std::uint64_t nameEnd) {
  CurrentAttributes result{0, true};
  std::uint64_t cursor = nameEnd;
  TagAttribute attribute{};
  for (int step = 0; (step = NextAttribute(q, qLength, &cursor, &attribute)) != 0;) {
    if (step < 0 || (result.count == 0 && attribute.nameLength == 0)) return {0, false};
    result.count += 1;
  }
  return result;
}

}  // namespace

void AddPathBounds(const char* path, std::uint64_t length, CompileBounds* bounds) {
  if (path == nullptr || length == 0) return;
  std::uint64_t slashes = 0;
  std::uint64_t equals = 0;
  for (std::uint64_t i = 0; i < length; ++i) {
    slashes += path[i] == '/';
    equals += path[i] == '=';
  }
  // Every segment ends at a "/" or the end; every condition but a final bare name holds a "=".
  bounds->nodes += slashes + 1;
  bounds->attributes += equals + slashes + 1;
}

void CompilePath(PathTree* tree, CompiledEntry* entry) {
  entry->hasPath = entry->path != nullptr && entry->pathLength != 0;
  entry->leaf = kNoNode;
  if (!entry->hasPath) return;
  const char* path = entry->path;
  const std::uint64_t length = entry->pathLength;
  std::uint32_t parent = kNoNode;
  std::uint64_t start = 0;
  for (std::uint32_t depth = 0;; ++depth) {
    std::uint64_t end = 0;  // an empty segment after a final "/" never matches
    if (start < length) FindSegmentEnd(path + start, length - start, &end);
    parent = NodeFor(tree, parent, depth, path + start, end);
    if (start + end >= length) {
      entry->leaf = parent;
      entry->depth = depth;
      FindBareName(tree->nodes[parent], path + start, entry);
      return;
    }
    start += end + 1;
  }
}

int SegmentMatches(const PathWalk* walk, const PathNode& node, const char* q, std::uint64_t qLength) {
  const std::uint64_t name = node.nameLength;
  if (node.broken || name == 0 || qLength < name || EqualBytes(node.text, q, name) != 1) return 0;
  if (qLength > name && !IsSpace(q[name])) return 0;
  std::uint64_t cursor = name;
  TagAttribute b{};
  if (node.attributeCount == 0) return NextAttribute(q, qLength, &cursor, &b) == 0 ? 1 : 0;
  const CurrentAttributes current = CountCurrent(q, qLength, name);
  if (!current.usable || current.count == 0 || node.attributes[0].nameLength == 0) return 0;
  // Every condition must be met by some attribute of the element.
  std::uint32_t nameOnly = 0;
  for (std::uint32_t i = 0; i < node.attributeCount; ++i) {
    const TagAttribute& a = node.attributes[i];
    bool met = false;
    cursor = name;
    while (!met && NextAttribute(q, qLength, &cursor, &b) == 1) {
      met = SameSpan(a.name, a.nameLength, b.name, b.nameLength) &&
            SameAttributeValue(walk, &a, &b, &nameOnly) == 1;
    }
    if (!met) return 0;
  }
  return node.attributeCount == current.count || nameOnly != 0 ? 1 : 0;
}

}  // namespace pushscan::xml
