// Making a walk from a request, collecting its matches into the request, and RunPathWalk.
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

// What the events need to know quickly: the entries' last nodes, entries that
// are marked at every event, and the nodes of each depth.
void IndexTree(Walk& w) {
  for (std::uint32_t i = 0; i < w.entryCount; ++i) {
    const xml::CompiledEntry& entry = w.entries[i].compiled;
    if (!entry.hasPath) {
      w.anyNoPath = true;
      continue;
    }
    w.leaves[entry.leaf / 64] |= std::uint64_t{1} << (entry.leaf % 64);
    w.unsettled[entry.isAttribute ? 1 : 0] += 1;
  }
  for (std::uint32_t n = 0; n < w.tree.nodeCount; ++n) {
    if (w.tree.nodes[n].depth > w.maxDepth) w.maxDepth = w.tree.nodes[n].depth;
  }
  std::uint32_t placed = 0;
  for (std::uint32_t d = 0; d <= w.maxDepth; ++d) {
    w.depthStart[d] = placed;
    for (std::uint32_t n = 0; n < w.tree.nodeCount; ++n) {
      if (w.tree.nodes[n].depth == d) w.byDepth[placed++] = n;
    }
  }
  w.depthStart[w.maxDepth + 1] = placed;
}

// The walk's block: the record, its entries and the path tree.
Walk* MakeWalk(const Source& source, std::uint32_t flags, bool keepAll) {
  std::uint64_t nodes = 0;
  for (std::uint32_t i = 0; i < source.entryCount; ++i) {
    std::uint64_t length = 0;
    const char* path = source.Path(i, &length);
    nodes += xml::NodeBound(path, length);
  }
  const std::uint64_t words = nodes / 64 + 1;
  const std::uint64_t bytes = sizeof(Walk) + sizeof(EntryState) * source.entryCount + sizeof(xml::PathNode) * nodes +
                              sizeof(std::uint64_t) * words + sizeof(std::uint32_t) * (2 * nodes + 2);
  auto* block = static_cast<char*>(AllocZeroed(bytes));
  if (block == nullptr) return nullptr;
  auto* w = reinterpret_cast<Walk*>(block);
  w->entries = reinterpret_cast<EntryState*>(block + sizeof(Walk));
  w->tree.nodes = reinterpret_cast<xml::PathNode*>(w->entries + source.entryCount);
  w->leaves = reinterpret_cast<std::uint64_t*>(w->tree.nodes + nodes);
  w->byDepth = reinterpret_cast<std::uint32_t*>(w->leaves + words);
  w->depthStart = w->byDepth + nodes;
  MoveBytes(NamespaceTable(), w->table, sizeof w->table);
  w->namespaces = w->table;
  for (std::uint32_t i = 0; i + 1 < kNamespaceRows; ++i) {
    w->fixedLength[i] = static_cast<std::uint64_t>(TextLength(w->table[i].fixedPrefix));
  }
  w->flags = flags;
  w->keepAll = keepAll;
  w->text = source.document;
  w->length = source.documentLength;
  w->entryCount = source.entryCount;
  for (std::uint32_t i = 0; i < source.entryCount; ++i) {
    xml::CompiledEntry& entry = w->entries[i].compiled;
    entry.path = source.Path(i, &entry.pathLength);
    xml::CompilePath(&w->tree, &entry, i > 0 ? &w->entries[i - 1].compiled : nullptr);
  }
  w->words = w->tree.nodeCount / 64 + 1;
  IndexTree(*w);
  if (!MakeStack(*w, kFirstPathBytes, kFirstSegments)) {
    FreeBlock(block);
    return nullptr;
  }
  return w;
}

void FreeWalk(Walk* w) {
  for (std::uint32_t i = 0; i < w->entryCount; ++i) FreeBlock(w->entries[i].matches);
  FreeBlock(w->stack);
  FreeBlock(w);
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
    for (std::uint32_t i = 0; i < w.entryCount; ++i) CollectEntry(w.entries[i], request->entries[i]);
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
  const Source source = request != nullptr
                            ? Source{request->document, request->documentLength, request->entryCount,
                                     request->entries, nullptr}
                            : Source{multi->document, multi->documentLength, multi->entryCount, nullptr,
                                     multi->entries};
  if (!source.Usable()) return kPathErrParam;
  Walk* w = MakeWalk(source, flags, multi != nullptr);
  if (w == nullptr) return kPathErrNoMemory;
  const std::int32_t result = WalkDocument(*w);
  const std::int32_t collected = Collect(*w, request, multi);
  FreeWalk(w);
  // A multi entry whose spans could not be kept must not read as success.
  return result == 0 && collected == kPathErrNoMemory ? kPathErrNoMemory : result;
}

}  // namespace pushscan
