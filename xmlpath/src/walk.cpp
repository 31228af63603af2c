// The walk: one pass over the document with a stack of open segments, from each tag to the spans it records.
//
// The current path is kept as the text that requested paths are written like
// (declared prefixes mapped to the fixed ones, attributes as name="value"),
// cut into segments at every "/" outside double quotes. Each segment carries
// the set of path-tree nodes that match it and every segment before it, made
// once when the segment is pushed; a text run or a tag then only tests each
// entry's leaf node in the set of the last segment.
#include "xmlpath/src/bytes.h"
#include "xmlpath/src/tokens_internal.h"
#include "xmlpath/src/walk_state.h"

namespace pushscan::xml {
namespace {

// ---- The current path ------------------------------------------------------

std::uint64_t Stride(const Walk& w) { return 1 + static_cast<std::uint64_t>(w.words); }
std::uint64_t* Row(const Walk& w, std::uint32_t segment) { return w.rows + segment * Stride(w); }

}  // namespace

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

namespace {

// Room for bytes more bytes and segments more segments.
bool Reserve(Walk& w, std::uint64_t bytes, std::uint64_t segments) {
  if (bytes >= UINT64_MAX / 4 || segments >= UINT32_MAX / 4 - w.segmentCount) return false;
  std::uint64_t pathCapacity = w.pathCapacity;
  std::uint64_t segmentCapacity = w.segmentCapacity;
  while (pathCapacity < w.pathLength + bytes + 1) pathCapacity *= 2;
  while (segmentCapacity < w.segmentCount + segments) segmentCapacity *= 2;
  if (pathCapacity == w.pathCapacity && segmentCapacity == w.segmentCapacity) return true;
  return segmentCapacity < UINT32_MAX &&
         MakeStack(w, pathCapacity, static_cast<std::uint32_t>(segmentCapacity));
}

void Put(Walk& w, const char* bytes, std::uint64_t length) {
  CopyBytes(bytes, w.path + w.pathLength, length);
  w.pathLength += length;
}

std::uint64_t FixedLength(const Walk& w, const NamespaceRow& row) {
  return w.fixedLength[&row - w.table];
}

// The table's row whose declared prefix is the text before the name's first ":", or null.
const NamespaceRow* DeclaredRow(const Walk& w, const char* name, std::uint64_t length,
                                std::uint64_t* colon) {
  // A ":" further in than the longest mapped prefix follows none or one that maps to itself.
  *colon = 0;
  if (w.longestMapped == 0) return nullptr;
  const std::uint64_t reach = length < w.longestMapped + 1 ? length : w.longestMapped + 1;
  while (*colon < reach && name[*colon] != ':') ++*colon;
  if (*colon == reach || *colon == 0) return nullptr;
  for (std::uint32_t i = 0; i + 1 < kNamespaceRows; ++i) {
    const NamespaceRow& row = w.table[i];
    if (row.declaredPrefixLength == *colon && row.declaredPrefix != nullptr &&
        SameBytes(row.declaredPrefix, name, *colon)) {
      return &row;
    }
  }
  return nullptr;
}

// PutMapped once some declared prefix maps to another fixed one.
[[gnu::noinline]] void PutWithPrefix(Walk& w, const char* text, std::uint64_t length) {
  std::uint64_t colon = 0;
  const NamespaceRow* row = DeclaredRow(w, text, length, &colon);
  if (row != nullptr) {
    Put(w, row->fixedPrefix, FixedLength(w, *row));
    text += colon;
    length -= colon;
  }
  Put(w, text, length);
}

// A name or value, with a declared prefix before its first ":" replaced by the fixed one.
void PutMapped(Walk& w, const char* text, std::uint64_t length) {
  if (w.longestMapped == 0) {
    Put(w, text, length);  // no declared prefix maps to another
  } else {
    PutWithPrefix(w, text, length);
  }
}

// Cuts the bytes appended from `from` on into segments; false without memory.
bool CutSegments(Walk& w, std::uint64_t from) {
  // Reserve may move the path: it is read again at every step.
  for (std::uint64_t i = FindClassFrom(w.path, w.pathLength, from, kSlashByte | kQuoteByte);
       i < w.pathLength; i = FindClassFrom(w.path, w.pathLength, i + 1, kSlashByte | kQuoteByte)) {
    if (w.path[i] == '"') {
      w.quoteOdd = !w.quoteOdd;
    } else if (!w.quoteOdd) {
      if (!Reserve(w, 0, 1)) return false;
      Row(w, w.segmentCount)[0] = i + 1;
      w.segmentCount += 1;
    }
  }
  return true;
}

std::uint64_t SegmentEnd(const Walk& w, std::uint32_t segment) {
  return segment + 1 < w.segmentCount ? Row(w, segment + 1)[0] - 1 : w.pathLength;
}

bool HasNode(const std::uint64_t* row, std::uint32_t node) {
  return ((row[1 + node / 64] >> (node % 64)) & 1u) != 0;
}

bool IsEmptySet(const Walk& w, const std::uint64_t* row) {
  for (std::uint32_t k = 0; k < w.words; ++k) {
    if (row[1 + k] != 0) return false;
  }
  return true;
}

// The current path's last segment as the records test it: its row (null
// before the root) and the number of segments, read once per record.
struct LastSegment {
  const std::uint64_t* row;
  std::uint32_t count;
};

LastSegment Last(const Walk& w) {
  return {w.segmentCount == 0 ? nullptr : Row(w, w.segmentCount - 1), w.segmentCount};
}

// Some entry's last segment matches the last segment of the current path.
bool AnyLeafMatches(const Walk& w, const LastSegment& last) {
  if (last.row == nullptr) return false;
  for (std::uint32_t k = 0; k < w.words; ++k) {
    if ((last.row[1 + k] & w.leaves[k]) != 0) return true;
  }
  return false;
}

// The node set of segment d, q, from the one before it: q's name is qNameEnd
// bytes long, and `only`, when not null, is its one attribute.
void MatchSegment(Walk& w, std::uint32_t d, const char* q, std::uint64_t qLength,
                  std::uint64_t qNameEnd, const TagAttribute* only) {
  std::uint64_t* row = Row(w, d);
  row[1] = 0;  // most trees fit one word
  for (std::uint32_t k = 1; k < w.words; ++k) row[1 + k] = 0;
  const std::uint64_t* above = d > 0 ? Row(w, d - 1) : nullptr;
  if (d > w.maxDepth || (above != nullptr && IsEmptySet(w, above))) return;
  for (std::uint32_t k = w.depthStart[d]; k < w.depthStart[d + 1]; ++k) {
    const std::uint32_t n = w.byDepth[k];
    const PathNode& node = w.tree.nodes[n];
    // The name's length first: it passes over most nodes.
    if (node.nameLength != qNameEnd || (above != nullptr && !HasNode(above, node.parent))) {
      continue;
    }
    if (SegmentMatches(&w, node, q, qLength, qNameEnd, only)) {
      row[1 + n / 64] |= std::uint64_t{1} << (n % 64);
    }
  }
}

// The node sets of the segments from `from` on; `only`, when not null, is the
// last segment's one attribute.
void MatchSegments(Walk& w, std::uint32_t from, const TagAttribute* only) {
  for (std::uint32_t d = from; d < w.segmentCount; ++d) {
    const char* q = w.path + Row(w, d)[0];
    const std::uint64_t qLength = SegmentEnd(w, d) - Row(w, d)[0];
    MatchSegment(w, d, q, qLength, FindSpaceFrom(q, qLength, 0),
                 d + 1 == w.segmentCount ? only : nullptr);
  }
}

bool Matches(const LastSegment& last, const EntryState& entry) {
  const CompiledEntry& c = entry.compiled;
  return last.row != nullptr && c.depth + 1 == last.count && HasNode(last.row, c.leaf);
}

// ---- Recording ---------------------------------------------------------------

std::int32_t Append(Walk& w, EntryState& entry, const PathMatch& match) {
  if (w.keepAll) {
    if (entry.matchCount == entry.capacity) {
      if (entry.capacity >= UINT32_MAX / 2) return kPathErrNoMemory;
      const std::uint32_t capacity = entry.capacity == 0 ? 2 : entry.capacity * 2;
      auto* grown = static_cast<PathMatch*>(AllocZeroed(sizeof(PathMatch) * capacity));
      if (grown == nullptr) return kPathErrNoMemory;
      if (entry.matches != nullptr)
        MoveBytes(entry.matches, grown, sizeof(PathMatch) * entry.matchCount);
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
  // Nothing to mark and nothing that matches: the event changes nothing.
  std::uint32_t& unsettled = w.unsettled[attributes ? 1 : 0];
  const LastSegment last = Last(w);
  if (!w.anyNoPath && unsettled == 0 && !AnyLeafMatches(w, last)) return 0;
  std::int32_t result = 0;
  const std::uint32_t entryCount = w.entryCount;
  for (std::uint32_t i = 0; i < entryCount; ++i) {
    EntryState& entry = w.entries[i];
    if (!entry.compiled.hasPath) {
      entry.status = kPathErrNoPath;
      result = kPathErrNoPath;
    } else if (entry.compiled.isAttribute != attributes) {
      continue;
    } else if (Matches(last, entry)) {
      if (Append(w, entry, makeMatch(entry)) != 0) return kPathErrNoMemory;
      if (entry.status == 0) unsettled -= 1;
      entry.status = kPathFound;
    } else {
      result = 0;
      if (entry.status == 0) {
        entry.status = kPathNotFound;
        unsettled -= 1;
      }
    }
  }
  return result;
}

std::int32_t RecordText(Walk& w, std::uint64_t offset, std::uint64_t length) {
  if (offset == 0 || length == 0) return kPathErrParam;
  const std::int32_t result = RecordMatches(w, false, [&](const EntryState&) {
    return PathMatch{w.elementCount, offset, length, kPathFound};
  });
  if (result != kPathErrNoMemory) {
    w.textMark = std::uint64_t{w.elementCount} + 1;
    w.textDepth = w.segmentCount;
  }
  return result;
}

bool IsDeclaration(const TagAttribute& attribute) {
  return attribute.nameLength >= 5 && attribute.name != nullptr &&
         SameBytes(attribute.name, "xmlns", 5);
}

// The attributes of a start tag that are no declarations: how many, and the last one.
struct PlainAttributes {
  std::uint32_t count;
  TagAttribute last;
};

bool SameName(const TagAttribute& attribute, const CompiledEntry& entry) {
  return SameSpan(attribute.name, attribute.nameLength, entry.attributeName,
                  entry.attributeNameLength);
}

// The span of an attribute match: the last plain attribute of the tag with the
// path's name (a tag of one is not read again).
std::int32_t RecordAttributes(Walk& w, const char* content, std::uint64_t length,
                              std::uint64_t nameEnd, const PlainAttributes& plain) {
  return RecordMatches(w, true, [&](const EntryState& entry) {
    PathMatch match{w.elementCount, 0, 0, kPathFound};
    if (plain.count == 1) {
      if (SameName(plain.last, entry.compiled)) {
        match.offset = static_cast<std::uint64_t>(plain.last.value - w.text);
        match.length = plain.last.valueLength;
      }
      return match;
    }
    std::uint64_t cursor = nameEnd;
    TagAttribute attribute{};
    while (NextAttribute(content, length, &cursor, &attribute) == 1) {
      if (IsDeclaration(attribute) || !SameName(attribute, entry.compiled)) continue;
      match.offset = static_cast<std::uint64_t>(attribute.value - w.text);
      match.length = attribute.valueLength;
    }
    return match;
  });
}

// No tag since the last text run: the current path is the one it was recorded on.
bool AtTextRun(const Walk& w) {
  return w.textMark == std::uint64_t{w.elementCount} + 1 && w.textDepth == w.segmentCount;
}

// An element without text gets an empty span at its end tag or after its empty-element
// tag: the first matching entry only, and not when its text was recorded.
std::int32_t RecordElement(Walk& w, std::uint64_t offset, bool empty) {
  if (!w.anyNoPath && AtTextRun(w)) return 0;  // each entry that matches has that text
  const LastSegment last = Last(w);
  if (!w.anyNoPath && !AnyLeafMatches(w, last)) return 0;
  std::int32_t result = 0;
  const std::uint32_t entryCount = w.entryCount;
  for (std::uint32_t i = 0; i < entryCount; ++i) {
    EntryState& entry = w.entries[i];
    if (!entry.compiled.hasPath) {
      entry.status = kPathErrNoPath;
      result = kPathErrNoPath;
      continue;
    }
    if (entry.compiled.isAttribute) continue;
    if (entry.matchCount > 0 && entry.lastElement == w.elementCount) continue;
    if (Matches(last, entry)) {
      return Append(w, entry,
                    {w.elementCount, offset, 0, empty ? kPathEmptyTag : kPathEmptyElement});
    }
  }
  return result;
}

// ---- Tags ------------------------------------------------------------------

// After a declaration: the longest declared prefix that differs from its row's fixed one.
void NoteMappedPrefixes(Walk& w) {
  for (std::uint32_t i = 0; i + 1 < kNamespaceRows; ++i) {
    const NamespaceRow& row = w.table[i];
    const std::uint64_t length = row.declaredPrefixLength;
    if (row.declaredPrefix == nullptr || length <= w.longestMapped) continue;
    if (length != w.fixedLength[i] || !SameBytes(row.declaredPrefix, row.fixedPrefix, length)) {
      w.longestMapped = length;
    }
  }
}

// One attribute of a start tag: a declaration, or name="value" on the current path.
std::int32_t AddAttribute(Walk& w, const TagAttribute& a, bool* declared, PlainAttributes* plain) {
  if (a.value == nullptr || a.valueLength == 0) return kPathErrBadAttribute;
  if (FindSpaceFrom(a.name, a.nameLength, 0) != a.nameLength ||
      FindFrom(a.value, a.valueLength, 0, '<') != a.valueLength) {
    return kPathErrBadAttribute;
  }
  if (IsDeclaration(a)) {
    // xmlns:p declares p; a bare xmlns records the text "xmlns" itself.
    const bool hasColon = FindByte(a.name, a.nameLength, ':') != nullptr;
    *declared = true;
    const std::int32_t result = RecordNamespaceDeclaration(
        &w, hasColon ? a.name + 6 : a.name, hasColon ? a.nameLength - 6 : a.nameLength, a.value,
        a.valueLength);
    NoteMappedPrefixes(w);
    return result;
  }
  if (a.nameLength == 0) return kPathErrParam;
  Put(w, " ", 1);
  PutMapped(w, a.name, a.nameLength);
  Put(w, "=", 1);
  PutMapped(w, a.value, a.valueLength);
  plain->count += 1;
  plain->last = a;
  return 0;
}

// The attributes after the name, as they are read: 0 or the first failure.
std::int32_t PutAttributes(Walk& w, const char* content, std::uint64_t length,
                           std::uint64_t nameEnd, bool* declared, PlainAttributes* plain) {
  std::uint64_t cursor = nameEnd;
  TagAttribute attribute{};
  int step = 0;
  while ((step = NextAttribute(content, length, &cursor, &attribute)) == 1) {
    const std::int32_t result = AddAttribute(w, attribute, declared, plain);
    if (result != 0) return result;
  }
  return step < 0 ? kPathErrBadMarkup : 0;  // an opening quote that never closes
}

// Drops the last segment, which starts at `start`.
std::int32_t Pop(Walk& w, std::uint64_t start) {
  w.segmentCount -= 1;
  w.pathLength = start - 1;
  w.quoteOdd = false;  // a segment ends only at a "/" outside quotes
  return 0;
}

// Pushes the element's name and attributes onto the current path and matches what changed.
std::int32_t OpenElement(Walk& w, const char* content, std::uint64_t length, std::uint64_t nameEnd,
                         PlainAttributes* plain) {
  const bool root = w.segmentCount == 0;
  if (root && (w.flags & kPathLenient) == 0 &&
      (nameEnd < 3 || EqualBytes(content, "cmd", 3) != 1)) {
    return kPathErrWrongRoot;
  }
  // The piece holds at most the tag's bytes, a "/", and three more bytes for
  // each mapped name and value (a declared prefix of one byte or more becomes
  // a fixed one of at most four).
  const std::uint64_t equals = CountByte(content + nameEnd, length - nameEnd, '=');
  if (!Reserve(w, length + 4 + 6 * equals, 1)) return kPathErrNoMemory;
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
  if (nameEnd < length) {
    const std::int32_t result = PutAttributes(w, content, length, nameEnd, &declared, plain);
    if (result != 0) return result;
  }
  if (!CutSegments(w, from)) return kPathErrNoMemory;
  // The last segment is this tag's name and its one attribute as it stands in the tag
  // unless a cut or a mapped prefix changed it.
  const bool one = plain->count == 1 && w.longestMapped == 0 &&
                   Row(w, w.segmentCount - 1)[0] == from + (root ? 0 : 1);
  // A declaration can change how a value compares on every open segment.
  MatchSegments(w, declared ? 0 : changed, one ? &plain->last : nullptr);
  return 0;
}

// "<name>" below the root outside quotes, most start tags: the name alone is the new segment.
std::int32_t OpenName(Walk& w, const char* name, std::uint64_t length) {
  if (w.elementCount == UINT32_MAX) return kPathErrNoMemory;
  w.elementCount += 1;
  if (!Reserve(w, length + 4, 1)) return kPathErrNoMemory;
  const std::uint64_t from = w.pathLength;
  Put(w, "/", 1);
  PutMapped(w, name, length);
  Row(w, w.segmentCount)[0] = from + 1;
  w.segmentCount += 1;
  MatchSegment(w, w.segmentCount - 1, w.path + from + 1, w.pathLength - from - 1,
               w.pathLength - from - 1, nullptr);
  return 0;
}

// Both texts alike up to the first whitespace of each.
bool SameUpToSpace(const char* a, std::uint64_t aLength, const char* b, std::uint64_t bLength) {
  if (aLength == bLength && SameBytes(a, b, aLength)) return true;  // most end tags
  // A segment with attributes: the end tag's whole name, then whitespace.
  if (aLength > bLength && IsSpace(a[bLength]) && SameBytes(a, b, bLength) &&
      FindSpaceFrom(b, bLength, 0) == bLength) {
    return true;
  }
  std::uint64_t i = 0;
  while (i < aLength && i < bLength && a[i] == b[i] && !IsSpace(a[i])) ++i;
  const bool aEnds = i == aLength || IsSpace(a[i]);
  const bool bEnds = i == bLength || IsSpace(b[i]);
  return aEnds && bEnds;
}

// An end tag's name against the last segment; drops that segment, or reports the root's end.
std::int32_t CloseElement(Walk& w, const char* name, std::uint64_t nameLength) {
  if (nameLength == 0 || w.segmentCount == 0) return kPathErrParam;
  const std::uint64_t start = Row(w, w.segmentCount - 1)[0];
  const char* segment = w.path + start;
  std::uint64_t segmentLength = w.pathLength - start;
  const char* endName = name;
  const std::uint64_t endNameLength = nameLength;
  std::uint64_t colon = 0;
  const NamespaceRow* row = DeclaredRow(w, name, nameLength, &colon);
  if (row != nullptr) {
    // A declared prefix: the segment holds the fixed prefix in its place.
    const char* fixed = row->fixedPrefix;
    const std::uint64_t fixedLength = FixedLength(w, *row);
    if (segmentLength < fixedLength || !SameBytes(segment, fixed, fixedLength)) {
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
    return endNameLength == 3 && EqualBytes(endName, "cmd", 3) == 1 ? kPathRootClosed
                                                                    : kPathErrWrongRoot;
  }
  return Pop(w, start);
}

// Whether the tokenizer reads every attribute: it fails only at an "=" whose
// value opens a double quote that never closes, so the quotes are all it looks at.
bool AttributesReadable(const char* content, std::uint64_t length, std::uint64_t nameEnd) {
  for (std::uint64_t at = nameEnd;;) {
    const std::uint64_t equals = FindFrom(content, length, at, '=');
    const std::uint64_t open = FindFrom(content, length, equals + 1, '"');
    if (open >= length) return true;
    const std::uint64_t close = FindFrom(content, length, open + 1, '"');
    if (close == length) return false;
    at = close + 1;
  }
}

// A start tag or empty-element tag from "<" at `at` to ">" at `gt`.
std::int32_t StartTag(Walk& w, std::uint64_t at, std::uint64_t gt) {
  const char* content = w.text + at + 1;
  std::uint64_t length = gt - at - 1;
  const bool empty = length > 0 && content[length - 1] == '/';
  if (empty) --length;
  length = TrimEnd(content, length);
  const std::uint64_t nameEnd = FindSpaceFrom(content, length, 0);
  if (length == 0 || nameEnd == 0) return kPathErrBadMarkup;
  // The attributes are read as they are put on the path. Any failure on the
  // way ends the walk, and an attribute list that does not read to its end
  // fails the tag first, whatever else would.
  PlainAttributes plain{};
  std::int32_t result = kPathErrNoMemory;
  if (w.elementCount != UINT32_MAX) {
    w.elementCount += 1;
    result = OpenElement(w, content, length, nameEnd, &plain);
  }
  if (result != 0 && nameEnd < length && !AttributesReadable(content, length, nameEnd)) {
    return kPathErrBadMarkup;
  }
  if (result == 0 && plain.count > 0) result = RecordAttributes(w, content, length, nameEnd, plain);
  if (result != 0 || !empty) return result;
  if (RecordElement(w, gt + 1, true) != 0) return kPathErrParam;
  return CloseElement(w, content, nameEnd);
}

// Most end tags are "</", the bytes of the last segment below the root and ">": a segment
// holds no ">", so that is where the search for it would stop, and the names match
// unless a declared prefix stands in place of a fixed one.
std::int32_t EndTag(Walk& w, std::uint64_t* position) {
  const std::uint64_t at = *position;
  const std::uint64_t start = w.segmentCount > 1 ? Row(w, w.segmentCount - 1)[0] : w.pathLength;
  const std::uint64_t end = at + 2 + w.pathLength - start;
  const bool same = end > at + 2 && end < w.length && w.text[end] == '>' && w.longestMapped == 0 &&
                    SameBytes(w.text + at + 2, w.path + start, end - at - 2);
  const std::uint64_t gt = same ? end : FindFrom(w.text, w.length, at + 2, '>');
  if (gt == w.length) return kPathErrUnterminated;
  *position = gt;
  if (RecordElement(w, at, false) != 0) return kPathErrParam;
  return same ? Pop(w, start) : CloseElement(w, w.text + at + 2, gt - at - 2);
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
  const std::uint64_t gt = FindFrom(w.text, w.length, at + 1, '>');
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
  if (next == '/') return EndTag(w, position);
  if (next != '?' && !IsAsciiLetter(next)) return kPathErrBadMarkup;
  // Read a start tag's name first: most tags are "<name>".
  std::uint64_t gt = at + 1;
  if (next != '?') {
    gt = FindClassFrom(w.text, w.length, gt, kSpaceByte | kSlashByte | kQuoteByte | kGreaterByte);
    if (gt < w.length && w.text[gt] == '>' && w.segmentCount > 0 && !w.quoteOdd) {
      *position = gt;
      return OpenName(w, w.text + at + 1, gt - at - 1);
    }
  }
  gt = FindFrom(w.text, w.length, gt, '>');
  if (gt == w.length) return kPathErrUnterminated;
  *position = gt;
  return next == '?' ? 0 : StartTag(w, at, gt);
}

// A text run from its first byte that is not whitespace up to the next "<".
std::int32_t TextRun(Walk& w, std::uint64_t* position) {
  const std::uint64_t start = *position;
  const std::uint64_t lt = FindFrom(w.text, w.length, start, '<');
  if (lt == w.length) return kPathErrUnterminated;
  *position = lt - 1;
  return RecordText(w, start, TrimEnd(w.text + start, lt - start));
}

// SkipSpaceFrom for the space between tags: after its first byte (mostly a line
// end) a run of spaces (the indentation) goes a word at a time.
std::uint64_t SkipIndent(const char* text, std::uint64_t length, std::uint64_t from) {
  if (from >= length || !IsSpace(text[from])) return from;
  for (++from; from + 8 <= length; from += 8) {
    const std::uint64_t other = LoadWord<std::uint64_t>(text + from) ^ (kEveryByte * ' ');
    if (other != 0) return SkipSpaceFrom(text, length, from + FirstMark(other));
  }
  return SkipSpaceFrom(text, length, from);
}

std::int32_t CheckDeclaration(Walk& w) {
  if (w.length <= 5) return kPathErrTooShort;
  // Most documents start with it: no search then.
  const void* found =
      SameBytes(w.text, "<?xml", 5) ? w.text : FindBytes(w.text, w.length, "<?xml", 5);
  if (found == nullptr) return kPathErrNoDeclaration;
  const auto at = static_cast<std::uint64_t>(static_cast<const char*>(found) - w.text);
  // The byte after "<?xml" must be whitespace; at the very end there is none.
  if (at + 5 >= w.length || !IsSpace(w.text[at + 5])) return kPathErrNoDeclaration;
  if (at == 0) return 0;
  w.stopOffset = at;
  return kPathErrDeclarationNotAtStart;
}

}  // namespace

std::int32_t WalkDocument(Walk& w) {
  const std::int32_t declaration = CheckDeclaration(w);
  if (declaration != 0) return declaration;
  std::uint64_t position = 0;
  std::int32_t result = 0;
  while ((position = SkipIndent(w.text, w.length, position)) < w.length) {
    result = w.text[position] == '<' ? Markup(w, &position) : TextRun(w, &position);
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

}  // namespace pushscan::xml
