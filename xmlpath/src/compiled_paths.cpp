// Compiling the requested paths into a tree of segments, and comparing one segment with the current path's.
#include "xmlpath/src/compiled_paths.h"

#include "xmlpath/src/bytes.h"
#include "xmlpath/src/tokens_internal.h"

namespace pushscan::xml {
namespace {

// Counts the segment's attribute conditions (its name is already cut). An
// empty segment, an empty name or an unclosed quote matches nothing: such a
// node gets a name length that no segment has.
void ReadSegment(PathNode* node) {
  bool broken = node->length == 0;
  std::uint64_t cursor = node->nameLength;
  TagAttribute attribute{};
  TagAttribute last{};
  for (int step = 0; !broken && node->nameLength < node->length &&
                     (step = NextAttribute(node->text, node->length, &cursor, &attribute)) != 0;) {
    broken = step < 0;
    if (node->attributeCount++ == 0) node->condition = attribute;
    last = attribute;
  }
  if (broken) {
    node->attributeCount = 0;
  } else {
    node->endsBare = node->attributeCount > 0 && last.value == nullptr && last.name != nullptr;
  }
  if (broken || node->nameLength == 0) node->nameLength = UINT64_MAX;
}

// The end of the segment that starts the text (the first "/" outside double
// quotes) and the end of its name.
std::uint64_t CutSegment(const char* text, std::uint64_t length, std::uint64_t* nameEnd) {
  constexpr unsigned kStops = kSpaceByte | kSlashByte | kQuoteByte;
  bool quoted = false;
  *nameEnd = length;
  for (std::uint64_t i = FindClassFrom(text, length, 0, kStops); i < length;
       i = FindClassFrom(text, length, i + 1, kStops)) {
    if (text[i] == '"') {
      quoted = !quoted;
    } else if (text[i] == '/') {
      if (!quoted) {
        if (*nameEnd > i) *nameEnd = i;
        return i;
      }
    } else if (*nameEnd > i) {
      *nameEnd = i;
    }
  }
  return length;
}

// The node of the segment under parent, made when no path before held it, or
// kNoNode when the tree is full. A node comes after its parent, and a parent
// that this path made has no other children yet (`fresh`, the nodes made before
// this path).
std::uint32_t NodeFor(PathTree* tree, std::uint32_t parent, std::uint32_t depth, const char* text,
                      std::uint64_t length, std::uint64_t nameEnd, std::uint32_t fresh) {
  const std::uint32_t first = parent == kNoNode ? 0 : parent + 1;
  for (std::uint32_t i = first; i < fresh; ++i) {
    const PathNode& node = tree->nodes[i];
    if (node.parent == parent && node.depth == depth &&
        SameSpan(node.text, node.length, text, length)) {
      return i;
    }
  }
  if (tree->nodeCount == tree->capacity) return kNoNode;
  PathNode& node = tree->nodes[tree->nodeCount];
  node = {parent, depth, text, length, nameEnd, 0, false, {}};
  ReadSegment(&node);
  return tree->nodeCount++;
}

// One pass over q's attributes (`only`, when not null, is the one there is):
// how many they are, and whether one has a's name and a value that a accepts.
// False when they do not read or the first has no name.
bool Meets(const PathWalk* walk, const TagAttribute& a, const char* q, std::uint64_t qLength,
           std::uint64_t nameEnd, const TagAttribute* only, std::uint32_t* count,
           std::uint32_t* nameOnly) {
  *count = 1;
  if (only != nullptr) {
    return SameSpan(a.name, a.nameLength, only->name, only->nameLength) &&
           SameAttributeValue(walk, &a, only, nameOnly) == 1;
  }
  *count = 0;
  bool met = false;
  std::uint64_t cursor = nameEnd;
  TagAttribute b{};
  for (int step = 0; (step = NextAttribute(q, qLength, &cursor, &b)) != 0;) {
    if (step < 0 || (*count == 0 && b.nameLength == 0)) return false;
    *count += 1;
    met = met || (SameSpan(a.name, a.nameLength, b.name, b.nameLength) &&
                  SameAttributeValue(walk, &a, &b, nameOnly) == 1);
  }
  return met;
}

// The leading segments that the entry shares with the previous path: a segment
// of that path that ended at its "/" cuts the same way here when the same
// bytes and the "/" come first, so the deepest one that ends inside the common
// start of both paths is the parent of the entry's first segment of its own.
// Walking up from the previous leaf, each segment's "/" lies before the one below.
void SharedSegments(const PathTree& tree, const CompiledEntry& entry, const CompiledEntry& previous,
                    std::uint32_t* parent, std::uint64_t* start, std::uint32_t* depth) {
  const std::uint64_t common =
      CommonLength(entry.path, entry.pathLength, previous.path, previous.pathLength);
  std::uint32_t node = previous.leaf;
  std::uint64_t end = previous.pathLength;  // where the segment of `node` ends
  for (std::uint32_t below = previous.depth; below > 0; --below) {
    end -= tree.nodes[node].length + 1;  // the "/" before it
    node = tree.nodes[node].parent;
    if (end < common) {
      *parent = node;
      *start = end + 1;
      *depth = below;
      return;
    }
  }
}

}  // namespace

std::uint64_t NodeBound(const char* path, std::uint64_t length) {
  if (path == nullptr || length == 0) return 0;
  return 1 + CountByte(path, length, '/');
}

bool CompilePath(PathTree* tree, CompiledEntry* entry, const CompiledEntry* previous) {
  entry->hasPath = entry->path != nullptr && entry->pathLength != 0;
  entry->leaf = kNoNode;
  if (!entry->hasPath) return true;
  const char* path = entry->path;
  const std::uint64_t length = entry->pathLength;
  std::uint32_t parent = kNoNode;
  std::uint64_t start = 0;
  std::uint32_t depth = 0;
  if (previous != nullptr && previous->hasPath) {
    SharedSegments(*tree, *entry, *previous, &parent, &start, &depth);
  }
  const std::uint32_t fresh = tree->nodeCount;
  for (;; ++depth) {
    // An empty segment after a final "/" never matches.
    std::uint64_t nameEnd = 0;
    const std::uint64_t end =
        start < length ? CutSegment(path + start, length - start, &nameEnd) : 0;
    parent = NodeFor(tree, parent, depth, path + start, end, nameEnd, fresh);
    if (parent == kNoNode) return false;
    if (start + end >= length) {
      const PathNode& leaf = tree->nodes[parent];
      entry->leaf = parent;
      entry->depth = depth;
      // A bare name that ends the segment: the node's one condition, or the last of several.
      entry->attributeName = leaf.condition.name;
      entry->attributeNameLength = leaf.condition.nameLength;
      entry->isAttribute =
          leaf.endsBare &&
          (leaf.attributeCount == 1 || BareAttributeName(path + start, end, &entry->attributeName,
                                                         &entry->attributeNameLength) == 1);
      return true;
    }
    start += end + 1;
  }
}

int AttributesMatch(const PathWalk* walk, const PathNode& node, const char* q,
                    std::uint64_t qLength, std::uint64_t qNameEnd, const TagAttribute* only) {
  if (node.attributeCount == 0) {
    std::uint64_t cursor = qNameEnd;
    TagAttribute first{};
    return NextAttribute(q, qLength, &cursor, &first) == 0 ? 1 : 0;
  }
  // Every condition must be met by some attribute of the element; q's name is
  // as long as the node's. A node of one condition has it read already.
  std::uint32_t count = 0;
  std::uint32_t nameOnly = 0;
  std::uint64_t cursor = node.nameLength;
  TagAttribute a = node.condition;
  for (std::uint32_t i = 0; i < node.attributeCount; ++i) {
    if (node.attributeCount > 1) NextAttribute(node.text, node.length, &cursor, &a);
    if ((i == 0 && a.nameLength == 0) ||
        !Meets(walk, a, q, qLength, node.nameLength, only, &count, &nameOnly)) {
      return 0;
    }
  }
  return node.attributeCount == count || nameOnly != 0 ? 1 : 0;
}

}  // namespace pushscan::xml
