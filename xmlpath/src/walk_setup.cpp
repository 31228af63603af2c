// Making a walk from a request and collecting its matches: RunPathWalk.
#include "xmlpath/src/bytes.h"
#include "xmlpath/src/walk_state.h"

namespace pushscan {
namespace {

using namespace pushscan::xml;

// ---- Making the walk and collecting its results ---------------------------

// What the walk needs of either kind of request.
struct Source {
  const char* document;
  std::uint64_t documentLength;
  std::uint32_t entryCount;
  PathEntry* entries;
  MultiPathEntry* multiEntries;
  const char* Path(std::uint32_t i, std::uint64_t* length) const {
    *length = entries != nullptr ? entries[i].pathLength : multiEntries[i].pathLength;
    return entries != nullptr ? entries[i].path : multiEntries[i].path;
  }
  bool Usable() const {
    if (document == nullptr || documentLength == 0 || entryCount == 0 ||
        (entries == nullptr && multiEntries == nullptr)) {
      return false;
    }
    std::uint64_t firstLength = 0;
    return Path(0, &firstLength) != nullptr && firstLength != 0;
  }
};

// Requests whose paths make at most this many nodes keep their tree on the
// stack; the heap block then holds only the entries and the indexes.
constexpr std::uint64_t kStackNodes = 32;

// The entries' last nodes, entries that are marked at every event, and the deepest node.
void IndexEntries(Walk& w) {
  for (std::uint32_t i = 0; i < w.entryCount; ++i) {
    const xml::CompiledEntry& entry = w.entries[i].compiled;
    if (!entry.hasPath) {
      w.anyNoPath = true;
      continue;
    }
    w.leaves[entry.leaf / 64] |= std::uint64_t{1} << (entry.leaf % 64);
    w.unsettled[entry.isAttribute ? 1 : 0] += 1;
    // Every node lies on some entry's path, no deeper than its leaf.
    if (entry.depth > w.maxDepth) w.maxDepth = entry.depth;
  }
}

// The nodes of each depth, in node order within a depth: counted per depth,
// then placed. depthStart[d + 1] serves as depth d's cursor while placing, so
// it ends as depth d + 1's start.
void IndexDepths(Walk& w) {
  const xml::PathNode* nodes = w.tree.nodes;
  const std::uint32_t count = w.tree.nodeCount;
  if (count == 0) return;  // the block is cleared: no depth holds a node
  // A node's parent is one depth up, so maxDepth + 3 <= count + 2 places exist.
  for (std::uint32_t n = 0; n < count; ++n) w.depthStart[nodes[n].depth + 2] += 1;
  for (std::uint32_t d = 2; d <= w.maxDepth + 2; ++d) w.depthStart[d] += w.depthStart[d - 1];
  for (std::uint32_t n = 0; n < count; ++n) w.byDepth[w.depthStart[nodes[n].depth + 1]++] = n;
}

// The lengths of the table's fixed prefixes, measured once.
const std::uint64_t* FixedPrefixLengths() {
  static const struct Lengths {
    std::uint64_t of[kNamespaceRows] = {};
    Lengths() {
      for (std::uint32_t i = 0; i + 1 < kNamespaceRows; ++i) {
        of[i] = static_cast<std::uint64_t>(TextLength(NamespaceTable()[i].fixedPrefix));
      }
    }
  } lengths;
  return lengths.of;
}

// The most nodes that the source's paths can add to the tree.
std::uint64_t NodesBound(const Source& source) {
  std::uint64_t nodes = 0;
  for (std::uint32_t i = 0; i < source.entryCount; ++i) {
    std::uint64_t length = 0;
    const char* path = source.Path(i, &length);
    nodes += xml::NodeBound(path, length);
  }
  return nodes;
}

// The heap block of the walk: its entries, the tree unless it is on the stack
// (stackNodes), the leaves' set and the depth indexes. False without memory.
bool MakeBlock(Walk& w, std::uint32_t entryCount, std::uint64_t nodes, xml::PathNode* stackNodes) {
  const std::uint64_t words = nodes / 64 + 1;
  const std::uint64_t treeBytes = stackNodes != nullptr ? 0 : sizeof(xml::PathNode) * nodes;
  const std::uint64_t bytes = sizeof(EntryState) * entryCount + treeBytes +
                              sizeof(std::uint64_t) * words +
                              sizeof(std::uint32_t) * (2 * nodes + 2);
  auto* block = static_cast<char*>(AllocZeroed(bytes));
  if (block == nullptr) return false;
  w.entries = reinterpret_cast<EntryState*>(block);
  w.tree.nodes =
      stackNodes != nullptr ? stackNodes : reinterpret_cast<xml::PathNode*>(w.entries + entryCount);
  w.tree.capacity = static_cast<std::uint32_t>(nodes);
  w.leaves = reinterpret_cast<std::uint64_t*>(block + sizeof(EntryState) * entryCount + treeBytes);
  w.byDepth = reinterpret_cast<std::uint32_t*>(w.leaves + words);
  w.depthStart = w.byDepth + nodes;
  return true;
}

// Compiles the source's paths into w's entries, tree and indexes, which are
// cleared and have room for as many nodes as the tree's capacity. False when
// the paths make more nodes than that.
bool Compile(Walk& w, const Source& source) {
  for (std::uint32_t i = 0; i < source.entryCount; ++i) {
    xml::CompiledEntry& entry = w.entries[i].compiled;
    entry.path = source.Path(i, &entry.pathLength);
    if (!xml::CompilePath(&w.tree, &entry, i > 0 ? &w.entries[i - 1].compiled : nullptr)) {
      return false;
    }
  }
  w.words = w.tree.nodeCount / 64 + 1;
  IndexEntries(w);
  IndexDepths(w);
  return true;
}

// The block and the compiled paths in w, a cleared record: most requests' trees
// fit the stack's nodes, and the paths' bound is counted only for one that does
// not. stackNodes has room for kStackNodes nodes.
bool MakeTree(Walk& w, const Source& source, xml::PathNode* stackNodes) {
  if (!MakeBlock(w, source.entryCount, kStackNodes, stackNodes)) return false;
  if (Compile(w, source)) return true;
  FreeBlock(w.entries);
  w.tree = {};
  const std::uint64_t nodes = NodesBound(source);
  if (!MakeBlock(w, source.entryCount, nodes, nullptr)) return false;
  return Compile(w, source);  // the bound always fits
}

// Makes the walk in w, a cleared record: its block, the compiled paths and the
// first current-path block. stackNodes has room for kStackNodes nodes.
bool MakeWalk(Walk& w, const Source& source, std::uint32_t flags, bool keepAll,
              xml::PathNode* stackNodes) {
  MoveBytes(NamespaceTable(), w.table, sizeof w.table);
  MoveBytes(FixedPrefixLengths(), w.fixedLength, sizeof w.fixedLength);
  w.namespaces = w.table;
  w.flags = flags;
  w.keepAll = keepAll;
  w.text = source.document;
  w.length = source.documentLength;
  w.entryCount = source.entryCount;
  if (!MakeTree(w, source, stackNodes)) return false;
  if (MakeStack(w, kFirstPathBytes, kFirstSegments)) return true;
  FreeBlock(w.entries);
  return false;
}

// The current path, the match arrays (which only a multi request's entries
// keep) and the block of the entries.
void FreeWalk(Walk& w) {
  if (w.keepAll) {
    for (std::uint32_t i = 0; i < w.entryCount; ++i) FreeBlock(w.entries[i].matches);
  }
  FreeBlock(w.stack);
  FreeBlock(w.entries);
}

void CollectEntry(const EntryState& state, PathEntry& entry) {
  if (state.matchCount > 0) {
    entry.foundOffset = state.first.offset;
    entry.foundLength = state.first.length;
    entry.status = state.first.status;
  } else {
    entry.foundOffset = 0;
    entry.foundLength = 0;
    entry.status = state.status != 0 ? state.status : kPathNotFound;
  }
}

std::int32_t CollectMultiEntry(const EntryState& state, MultiPathEntry& entry) {
  entry.spans = nullptr;
  entry.spanCount = 0;
  if (state.matchCount == 0 || state.matches == nullptr) {
    entry.status = kPathNotFound;
    return 0;
  }
  auto* spans = static_cast<ValueSpan*>(AllocZeroed(sizeof(ValueSpan) * state.matchCount));
  if (spans == nullptr) {
    // No span array: the entry says so rather than claim a count it cannot show.
    entry.status = kPathErrNoMemory;
    return kPathErrNoMemory;
  }
  entry.status = state.matches[0].status;
  for (std::uint32_t k = 0; k < state.matchCount; ++k) {
    spans[k] = {state.matches[k].offset, state.matches[k].length};
    if (spans[k].offset != 0 && spans[k].length != 0) entry.status = kPathFound;
  }
  entry.spans = spans;
  entry.spanCount = state.matchCount;
  return 0;
}

std::int32_t Collect(const Walk& w, PathRequest* request, MultiPathRequest* multi) {
  std::int32_t result = 0;
  if (request != nullptr) {
    request->stopOffset = w.stopOffset;
    for (std::uint32_t i = 0; i < w.entryCount; ++i)
      CollectEntry(w.entries[i], request->entries[i]);
    return 0;
  }
  multi->stopOffset = w.stopOffset;
  for (std::uint32_t i = 0; i < w.entryCount; ++i) {
    if (CollectMultiEntry(w.entries[i], multi->entries[i]) != 0) result = kPathErrNoMemory;
  }
  return result;
}

}  // namespace

std::int32_t RunPathWalk(std::uint32_t flags, PathRequest* request, MultiPathRequest* multi) {
  if ((request == nullptr) == (multi == nullptr)) return kPathErrParam;
  const Source source = request != nullptr ? Source{request->document, request->documentLength,
                                                    request->entryCount, request->entries, nullptr}
                                           : Source{multi->document, multi->documentLength,
                                                    multi->entryCount, nullptr, multi->entries};
  if (!source.Usable()) return kPathErrParam;
  Walk w{};
  xml::PathNode stackNodes[kStackNodes];
  if (!MakeWalk(w, source, flags, multi != nullptr, stackNodes)) return kPathErrNoMemory;
  const std::int32_t result = WalkDocument(w);
  const std::int32_t collected = Collect(w, request, multi);
  FreeWalk(w);
  // A multi entry whose spans could not be kept must not read as success.
  return result == 0 && collected == kPathErrNoMemory ? kPathErrNoMemory : result;
}

}  // namespace pushscan
