// The walk: one pass over the document with a stack of open segments, from each tag to the spans it records.
//
// The current path is kept as the text that requested paths are written like
// (declared prefixes mapped to the fixed ones, attributes as name="value"),
// cut into segments at every "/" outside double quotes. Each segment carries
// the set of path-tree nodes that match it and every segment before it, made
// once when the segment is pushed; a text run or a tag then only tests each
// entry's leaf node in the set of the last segment.
#include "xmlpath/src/bytes.h"
#include "xmlpath/src/compiled_paths.h"
#include "xmlpath/src/tokens_internal.h"

namespace pushscan {
namespace {

using xml::kNoNode;

constexpr std::uint32_t kNamespaceRows = 5;
constexpr std::uint64_t kFirstPathBytes = 256;
constexpr std::uint32_t kFirstSegments = 16;

struct EntryState {
  xml::CompiledEntry compiled;
  std::int32_t status;
  std::uint32_t matchCount;
  std::uint32_t lastElement;  // element number of the last match
  PathMatch first;
  PathMatch* matches;  // every match, for a multi request only
  std::uint32_t capacity;
};

struct Walk : PathWalk {
  const char* text;
  std::uint64_t length;
  std::uint64_t stopOffset;
  std::uint32_t elementCount;
  bool keepAll;  // a multi request: every match is kept
  EntryState* entries;
  std::uint32_t entryCount;
  xml::PathTree tree;
  std::uint32_t words;  // 64-bit words of one segment's node set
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
};

// ---- The current path ------------------------------------------------------

std::uint64_t Stride(const Walk& w) { return 1 + static_cast<std::uint64_t>(w.words); }
std::uint64_t* Row(const Walk& w, std::uint32_t segment) { return w.rows + segment * Stride(w); }

bool MakeStack(Walk& w, std::uint64_t pathCapacity, std::uint32_t segmentCapacity) {
  const std::uint64_t rowBytes = segmentCapacity * Stride(w) * sizeof(std::uint64_t);
  auto* block = static_cast<char*>(AllocZeroed(rowBytes + pathCapacity));
  if (block == nullptr) return false;
  if (w.stack != nullptr) {
    MoveBytes(w.rows, block, w.segmentCount * Stride(w) * sizeof(std::uint64_t));
    MoveBytes(w.path, block + rowBytes, w.pathLength);
    FreeBlock(w.stack);
  }
  w.stack = block;
  w.rows = reinterpret_cast<std::uint64_t*>(block);
  w.path = block + rowBytes;
  w.pathCapacity = pathCapacity;
  w.segmentCapacity = segmentCapacity;
  return true;
}

// Room for bytes more bytes and segments more segments.
bool Reserve(Walk& w, std::uint64_t bytes, std::uint64_t segments) {
  if (bytes >= UINT64_MAX / 4 || segments >= UINT32_MAX / 4 - w.segmentCount) return false;
  std::uint64_t pathCapacity = w.pathCapacity;
  std::uint64_t segmentCapacity = w.segmentCapacity;
  while (pathCapacity < w.pathLength + bytes + 1) pathCapacity *= 2;
  while (segmentCapacity < w.segmentCount + segments) segmentCapacity *= 2;
  if (pathCapacity == w.pathCapacity && segmentCapacity == w.segmentCapacity) return true;
  return segmentCapacity < UINT32_MAX && MakeStack(w, pathCapacity, static_cast<std::uint32_t>(segmentCapacity));
}

void Put(Walk& w, const char* bytes, std::uint64_t length) {
  MoveBytes(bytes, w.path + w.pathLength, length);
  w.pathLength += length;
}

// A name or value, with a declared prefix before its first ":" replaced by the fixed one.
void PutMapped(Walk& w, const char* text, std::uint64_t length) {
  const std::uint64_t colon = xml::FindFrom(text, length, 0, ':');
  std::uint32_t row = 0;
  if (colon < length && FindDeclaredPrefix(&w, text, colon, &row) == 1) {
    const char* fixed = w.table[row].fixedPrefix;
    Put(w, fixed, static_cast<std::uint64_t>(TextLength(fixed)));
    text += colon;
    length -= colon;
  }
  Put(w, text, length);
}

// Cuts the bytes appended from `from` on into segments.
void CutSegments(Walk& w, std::uint64_t from) {
  for (std::uint64_t i = from; i < w.pathLength; ++i) {
    const char c = w.path[i];
    if (c == '"') {
      w.quoteOdd = !w.quoteOdd;
    } else if (c == '/' && !w.quoteOdd) {
      Row(w, w.segmentCount)[0] = i + 1;
      w.segmentCount += 1;
    }
  }
}

std::uint64_t SegmentEnd(const Walk& w, std::uint32_t segment) {
  return segment + 1 < w.segmentCount ? Row(w, segment + 1)[0] - 1 : w.pathLength;
}

bool HasNode(const std::uint64_t* row, std::uint32_t node) {
  return ((row[1 + node / 64] >> (node % 64)) & 1u) != 0;
}

// The node sets of the segments from `from` on, each from the one before it.
void MatchSegments(Walk& w, std::uint32_t from) {
  for (std::uint32_t d = from; d < w.segmentCount; ++d) {
    std::uint64_t* row = Row(w, d);
    const std::uint64_t* above = d > 0 ? Row(w, d - 1) : nullptr;
    const char* q = w.path + row[0];
    const std::uint64_t qLength = SegmentEnd(w, d) - row[0];
    FillBytes(row + 1, 0, w.words * sizeof(std::uint64_t));
    for (std::uint32_t n = 0; n < w.tree.nodeCount; ++n) {
      const xml::PathNode& node = w.tree.nodes[n];
      if (node.depth != d || (above != nullptr && !HasNode(above, node.parent))) continue;
      if (xml::SegmentMatches(&w, node, q, qLength) == 1) row[1 + n / 64] |= std::uint64_t{1} << (n % 64);
    }
  }
}

bool Matches(const Walk& w, const EntryState& entry) {
  const xml::CompiledEntry& c = entry.compiled;
  return w.segmentCount != 0 && c.depth + 1 == w.segmentCount &&
         HasNode(Row(w, w.segmentCount - 1), c.leaf);
}

// ---- Recording ---------------------------------------------------------------

std::int32_t Append(Walk& w, EntryState& entry, const PathMatch& match) {
  if (w.keepAll) {
    if (entry.matchCount == entry.capacity) {
      if (entry.capacity >= UINT32_MAX / 2) return kPathErrNoMemory;
      const std::uint32_t capacity = entry.capacity == 0 ? 2 : entry.capacity * 2;
      auto* grown = static_cast<PathMatch*>(AllocZeroed(sizeof(PathMatch) * capacity));
      if (grown == nullptr) return kPathErrNoMemory;
      if (entry.matches != nullptr) MoveBytes(entry.matches, grown, sizeof(PathMatch) * entry.matchCount);
      FreeBlock(entry.matches);
      entry.matches = grown;
      entry.capacity = capacity;
    }
    entry.matches[entry.matchCount] = match;
  }
  if (entry.matchCount == 0) entry.first = match;
  if (entry.matchCount != UINT32_MAX) entry.matchCount += 1;
  entry.lastElement = match.elementNumber;
  return 0;
}

// Text and attribute matches: entries without a path are marked, entries of the
// other kind passed over, and each matching entry gets the match made for it.
template <typename MakeMatch>
std::int32_t RecordMatches(Walk& w, bool attributes, MakeMatch makeMatch) {
  std::int32_t result = 0;
  for (std::uint32_t i = 0; i < w.entryCount; ++i) {
    EntryState& entry = w.entries[i];
    if (!entry.compiled.hasPath) {
      entry.status = kPathErrNoPath;
      result = kPathErrNoPath;
    } else if (entry.compiled.isAttribute != attributes) {
      continue;
    } else if (Matches(w, entry)) {
      if (Append(w, entry, makeMatch(entry)) != 0) return kPathErrNoMemory;
      entry.status = kPathFound;
    } else {
      result = 0;
      if (entry.status == 0) entry.status = kPathNotFound;
    }
  }
  return result;
}

std::int32_t RecordText(Walk& w, std::uint64_t offset, std::uint64_t length) {
  if (offset == 0 || length == 0) return kPathErrParam;
  return RecordMatches(w, false, [&](const EntryState&) {
    return PathMatch{w.elementCount, offset, length, kPathFound};
  });
}

bool IsDeclaration(const TagAttribute& attribute) {
  return attribute.nameLength >= 5 && EqualBytes(attribute.name, "xmlns", 5) == 1;
}

// The span of an attribute match: the last plain attribute of the tag with the path's name.
std::int32_t RecordAttributes(Walk& w, const char* content, std::uint64_t length, std::uint64_t nameEnd) {
  return RecordMatches(w, true, [&](const EntryState& entry) {
    PathMatch match{w.elementCount, 0, 0, kPathFound};
    std::uint64_t cursor = nameEnd;
    TagAttribute attribute{};
    while (xml::NextAttribute(content, length, &cursor, &attribute) == 1) {
      if (IsDeclaration(attribute) ||
          !xml::SameSpan(attribute.name, attribute.nameLength, entry.compiled.attributeName,
                         entry.compiled.attributeNameLength)) {
        continue;
      }
      match.offset = static_cast<std::uint64_t>(attribute.value - w.text);
      match.length = attribute.valueLength;
    }
    return match;
  });
}

// An element without text gets an empty span at its end tag or after its empty-element
// tag: the first matching entry only, and not when its text was recorded.
std::int32_t RecordElement(Walk& w, std::uint64_t offset, bool empty) {
  std::int32_t result = 0;
  for (std::uint32_t i = 0; i < w.entryCount; ++i) {
    EntryState& entry = w.entries[i];
    if (!entry.compiled.hasPath) {
      entry.status = kPathErrNoPath;
      result = kPathErrNoPath;
      continue;
    }
    if (entry.compiled.isAttribute) continue;
    if (entry.matchCount > 0 && entry.lastElement == w.elementCount) continue;
    if (Matches(w, entry)) {
      return Append(w, entry, {w.elementCount, offset, 0, empty ? kPathEmptyTag : kPathEmptyElement});
    }
  }
  return result;
}

// ---- Tags ------------------------------------------------------------------

// One attribute of a start tag: a declaration, or name="value" on the current path.
std::int32_t AddAttribute(Walk& w, const TagAttribute& a, bool* declared, std::uint32_t* plain) {
  if (a.value == nullptr || a.valueLength == 0) return kPathErrBadAttribute;
  if (xml::FindSpaceFrom(a.name, a.nameLength, 0) != a.nameLength ||
      FindByte(a.value, a.valueLength, '<') != nullptr) {
    return kPathErrBadAttribute;
  }
  if (IsDeclaration(a)) {
    // xmlns:p declares p; a bare xmlns records the text "xmlns" itself.
    const bool hasColon = FindByte(a.name, a.nameLength, ':') != nullptr;
    *declared = true;
    return RecordNamespaceDeclaration(&w, hasColon ? a.name + 6 : a.name,
                                      hasColon ? a.nameLength - 6 : a.nameLength, a.value, a.valueLength);
  }
  if (a.nameLength == 0) return kPathErrParam;
  Put(w, " ", 1);
  PutMapped(w, a.name, a.nameLength);
  Put(w, "=", 1);
  PutMapped(w, a.value, a.valueLength);
  *plain += 1;
  return 0;
}

// Pushes the element's name and attributes onto the current path and matches what changed.
std::int32_t OpenElement(Walk& w, const char* content, std::uint64_t length, std::uint64_t nameEnd,
                         std::uint32_t* plain) {
  const bool root = w.segmentCount == 0;
  if (root && (w.flags & kPathLenient) == 0 && (nameEnd < 3 || EqualBytes(content, "cmd", 3) != 1)) {
    return kPathErrWrongRoot;
  }
  std::uint64_t slashes = 0;
  for (std::uint64_t at = 0; (at = xml::FindFrom(content, length, at, '/')) < length; ++at) ++slashes;
  // Mapping turns a prefix of one byte or more into one of at most four bytes.
  if (!Reserve(w, 3 * length + 8, slashes + 2)) return kPathErrNoMemory;
  const std::uint64_t from = w.pathLength;
  std::uint32_t changed = w.segmentCount == 0 ? 0 : w.segmentCount - 1;
  if (root) {
    Row(w, 0)[0] = 0;
    w.segmentCount = 1;
    Put(w, content, nameEnd);
  } else {
    if (!w.quoteOdd) changed = w.segmentCount;
    Put(w, "/", 1);
    PutMapped(w, content, nameEnd);
  }
  bool declared = false;
  std::uint64_t cursor = nameEnd;
  TagAttribute attribute{};
  while (xml::NextAttribute(content, length, &cursor, &attribute) == 1) {
    const std::int32_t result = AddAttribute(w, attribute, &declared, plain);
    if (result != 0) return result;
  }
  CutSegments(w, from);
  // A declaration can change how a value compares on every open segment.
  MatchSegments(w, declared ? 0 : changed);
  return 0;
}

bool SameUpToSpace(const char* a, std::uint64_t aLength, const char* b, std::uint64_t bLength) {
  return xml::SameSpan(a, xml::FindSpaceFrom(a, aLength, 0), b, xml::FindSpaceFrom(b, bLength, 0));
}

// An end tag's name against the last segment; drops that segment, or reports the root's end.
std::int32_t CloseElement(Walk& w, const char* name, std::uint64_t nameLength) {
  if (nameLength == 0 || w.segmentCount == 0) return kPathErrParam;
  const std::uint64_t start = Row(w, w.segmentCount - 1)[0];
  const char* segment = w.path + start;
  std::uint64_t segmentLength = w.pathLength - start;
  const char* endName = name;
  const std::uint64_t endNameLength = nameLength;
  const std::uint64_t colon = xml::FindFrom(name, nameLength, 0, ':');
  std::uint32_t row = 0;
  if (colon < nameLength && FindDeclaredPrefix(&w, name, colon, &row) == 1) {
    // A declared prefix: the segment holds the fixed prefix in its place.
    const char* fixed = w.table[row].fixedPrefix;
    const auto fixedLength = static_cast<std::uint64_t>(TextLength(fixed));
    if (segmentLength < fixedLength || EqualBytes(segment, fixed, fixedLength) != 1) {
      return kPathErrEndTagMismatch;
    }
    segment += fixedLength;
    segmentLength -= fixedLength;
    name += colon;
    nameLength -= colon;
  }
  if (!SameUpToSpace(segment, segmentLength, name, nameLength)) return kPathErrEndTagMismatch;
  if (w.segmentCount == 1) {
    if ((w.flags & kPathLenient) != 0) return kPathRootClosed;
    // Exactly "</cmd>": the three bytes and nothing before the ">".
    return endNameLength == 3 && EqualBytes(endName, "cmd", 3) == 1 ? kPathRootClosed : kPathErrWrongRoot;
  }
  w.segmentCount -= 1;
  w.pathLength = start - 1;
  w.quoteOdd = false;  // a segment ends only at a "/" outside quotes
  return 0;
}

// 1 when the tokenizer reads every attribute: an opening quote without its closing one fails.
bool AttributesReadable(const char* content, std::uint64_t length, std::uint64_t nameEnd) {
  std::uint64_t cursor = nameEnd;
  TagAttribute attribute{};
  int step = 0;
  while ((step = xml::NextAttribute(content, length, &cursor, &attribute)) == 1) {
  }
  return step == 0;
}

// A start tag or empty-element tag from "<" at `at` to ">" at `gt`.
std::int32_t StartTag(Walk& w, std::uint64_t at, std::uint64_t gt) {
  const char* content = w.text + at + 1;
  std::uint64_t length = gt - at - 1;
  const bool empty = length > 0 && content[length - 1] == '/';
  if (empty) --length;
  length = xml::TrimEnd(content, length);
  const std::uint64_t nameEnd = xml::TagNameEnd(content, length);
  if (length == 0 || nameEnd == 0) return kPathErrBadMarkup;
  if (nameEnd < length && !AttributesReadable(content, length, nameEnd)) return kPathErrBadMarkup;
  if (w.elementCount == UINT32_MAX) return kPathErrNoMemory;
  w.elementCount += 1;
  std::uint32_t plain = 0;
  std::int32_t result = OpenElement(w, content, length, nameEnd, &plain);
  if (result == 0 && plain > 0) result = RecordAttributes(w, content, length, nameEnd);
  if (result != 0 || !empty) return result;
  if (RecordElement(w, gt + 1, true) != 0) return kPathErrParam;
  return CloseElement(w, content, nameEnd);
}

std::int32_t EndTag(Walk& w, std::uint64_t at, std::uint64_t gt) {
  if (RecordElement(w, at, false) != 0) return kPathErrParam;
  return CloseElement(w, w.text + at + 2, gt - at - 2);
}

// "<!": a CDATA section is a text run; comments and document type declarations are skipped.
std::int32_t Exclamation(Walk& w, std::uint64_t* position) {
  const std::uint64_t at = *position;
  const std::uint64_t remaining = w.length - at;
  if (remaining < 3 || w.text[at + 2] == '>') return kPathErrTooShort;
  static constexpr char kCdata[] = "<![CDATA[";
  constexpr std::uint64_t kCdataLength = sizeof kCdata - 1;
  if (remaining > kCdataLength && EqualBytes(w.text + at, kCdata, kCdataLength) == 1) {
    const std::uint64_t content = at + kCdataLength;
    const void* close = FindBytes(w.text + content, w.length - content, "]]>", 3);
    if (close == nullptr) return kPathErrUnterminated;
    const auto end = static_cast<std::uint64_t>(static_cast<const char*>(close) - w.text);
    // An empty section records nothing; only running out of memory stops the walk.
    const std::int32_t recorded = end > content ? RecordText(w, content, end - content) : 0;
    *position = end + 2;
    return recorded == kPathErrNoMemory ? kPathErrNoMemory : 0;
  }
  const std::uint64_t gt = xml::FindFrom(w.text, w.length, at + 1, '>');
  if (gt == w.length) return kPathErrUnterminated;
  *position = gt;
  return 0;
}

// At a "<": the markup it starts; *position ends on its last byte.
std::int32_t Markup(Walk& w, std::uint64_t* position) {
  const std::uint64_t at = *position;
  // A "<" that is the last byte has nothing after it: it starts no markup.
  const char next = at + 1 < w.length ? w.text[at + 1] : '\0';
  if (next == '!') return Exclamation(w, position);
  const bool isTag = next == '/' || xml::IsAsciiLetter(next);
  if (next != '?' && !isTag) return kPathErrBadMarkup;
  const std::uint64_t gt = xml::FindFrom(w.text, w.length, at + 1, '>');
  if (gt == w.length) return kPathErrUnterminated;
  *position = gt;
  if (next == '?') return 0;
  return next == '/' ? EndTag(w, at, gt) : StartTag(w, at, gt);
}

// A text run from its first byte that is not whitespace up to the next "<".
std::int32_t TextRun(Walk& w, std::uint64_t* position) {
  const std::uint64_t start = *position;
  const std::uint64_t lt = xml::FindFrom(w.text, w.length, start, '<');
  if (lt == w.length) return kPathErrUnterminated;
  *position = lt - 1;
  return RecordText(w, start, xml::TrimEnd(w.text + start, lt - start));
}

std::int32_t CheckDeclaration(Walk& w) {
  if (w.length <= 5) return kPathErrTooShort;
  const void* found = FindBytes(w.text, w.length, "<?xml", 5);
  if (found == nullptr) return kPathErrNoDeclaration;
  const auto at = static_cast<std::uint64_t>(static_cast<const char*>(found) - w.text);
  // The byte after "<?xml" must be whitespace; at the very end there is none.
  if (at + 5 >= w.length || !xml::IsSpace(w.text[at + 5])) return kPathErrNoDeclaration;
  if (at == 0) return 0;
  w.stopOffset = at;
  return kPathErrDeclarationNotAtStart;
}

std::int32_t WalkDocument(Walk& w) {
  const std::int32_t declaration = CheckDeclaration(w);
  if (declaration != 0) return declaration;
  std::uint64_t position = 0;
  std::int32_t result = 0;
  while (position < w.length) {
    const char c = w.text[position];
    if (xml::IsSpace(c)) {
      ++position;
      continue;
    }
    result = c == '<' ? Markup(w, &position) : TextRun(w, &position);
    if (result != 0) break;
    ++position;
  }
  if (result == kPathRootClosed) {
    ++position;
    result = 0;
  }
  w.stopOffset = position;
  return result;
}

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

// The walk's block: the record, its entries, the path tree and its attribute conditions.
Walk* MakeWalk(const Source& source, std::uint32_t flags, bool keepAll) {
  xml::CompileBounds bounds;
  for (std::uint32_t i = 0; i < source.entryCount; ++i) {
    std::uint64_t length = 0;
    const char* path = source.Path(i, &length);
    xml::AddPathBounds(path, length, &bounds);
  }
  const std::uint64_t bytes = sizeof(Walk) + sizeof(EntryState) * source.entryCount +
                              sizeof(xml::PathNode) * bounds.nodes + sizeof(TagAttribute) * bounds.attributes;
  auto* block = static_cast<char*>(AllocZeroed(bytes));
  if (block == nullptr) return nullptr;
  auto* w = reinterpret_cast<Walk*>(block);
  w->entries = reinterpret_cast<EntryState*>(block + sizeof(Walk));
  w->tree.nodes = reinterpret_cast<xml::PathNode*>(w->entries + source.entryCount);
  w->tree.attributes = reinterpret_cast<TagAttribute*>(w->tree.nodes + bounds.nodes);
  MoveBytes(NamespaceTable(), w->table, sizeof w->table);
  w->namespaces = w->table;
  w->flags = flags;
  w->keepAll = keepAll;
  w->text = source.document;
  w->length = source.documentLength;
  w->entryCount = source.entryCount;
  for (std::uint32_t i = 0; i < source.entryCount; ++i) {
    xml::CompiledEntry& entry = w->entries[i].compiled;
    entry.path = source.Path(i, &entry.pathLength);
    xml::CompilePath(&w->tree, &entry);
  }
  w->words = (w->tree.nodeCount + 63) / 64;
  if (w->words == 0) w->words = 1;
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
