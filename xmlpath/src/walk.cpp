// The walk: one pass over the document with a stack of open segments, from each tag to the spans it records.
//
// The current path is kept as the text that requested paths are written like
// (declared prefixes mapped to the fixed ones, attributes as name="value"),
// cut into segments at every "/" outside double quotes. Each segment carries
// the set of path-tree nodes that match it and every segment before it, made
// once when the segment is pushed; a text run or a tag then only tests each
// entry's leaf node in the set of the last segment.
//
// Fast paths. Each takes a common shape a shorter way and must give exactly
// what the general way gives. The differential fuzz target
// (fuzz/fuzz_xmlpath_differential.cpp, against the reference walk of
// tests/xmlpath/oracle/) holds them all; the rows named hold each one on its
// own (WalkTable and DeclarationTable in walker_test.cpp, PrefixWalkTable in
// namespaces_test.cpp, AllMatchesTable and Recorders in recorders_test.cpp).
//
// - A document that starts with "<?xml" is not searched for it
//   (CheckDeclaration): the search would find that occurrence first.
//   DeclarationTable: DeclarationOnly, FollowedByALetter; OneSpaceBefore is searched.
// - The space between tags goes eight bytes at a time after its first byte
//   (SkipIndent): a word of spaces is passed over whole, and a word holding
//   another byte hands SkipSpaceFrom that byte, so both stop on the same first
//   byte that is not whitespace. WalkTable: IndentationOfMoreThanAWordThenATab,
//   IndentationRunningToTheEnd, TextIsTrimmedOfTheFourWhitespaceBytes.
// - "<name>" below the root outside quotes pushes its one segment and matches
//   it directly (Markup, OpenName). The name scan stopped at ">" before any
//   whitespace, "/" or '"', so the general tag would put "/" and the name, cut
//   one new segment at that "/", find no attribute, and match that segment
//   alone, its name being all of it. No ">" comes before where the scan
//   stopped, so any other start tag searches for its ">" from there. The root
//   takes the general way for its name rule, and after an open quote the name
//   joins the last segment. WalkTable:
//   NameAfterAnOpenQuoteJoinsTheLastSegment, RootNotCmdFailsAtOnce, and every
//   row with "<a>".
// - An end tag that is "</", the last segment's bytes and ">", below the root
//   and while no declared prefix maps to another, pops that segment with no
//   search for ">" and no name comparison (EndTag). A segment holds no ">", so
//   the search would stop there, and CloseElement would find no prefix to map
//   and equal names. The root's end takes CloseElement for its "</cmd>" rule.
//   WalkTable: EndTagLongerThanTheSegment,
//   PrefixDeclaredInsideItsElementFailsItsEndTag, RootNamedCmdxFailsAtItsEndTag.
// - CloseElement's names (SameUpToSpace): equal bytes, or the end tag's whole
//   name then whitespace in the segment (an element with attributes), settle it
//   before the byte loop, which would end the same way. WalkTable:
//   EndTagWithTheFrontOfTheSegmentsName, MismatchedEndTagKeepsEarlierSpans;
//   AllMatchesTable: AttributeOfEveryMatchingElement.
// - A start tag's attributes are read once, as they are put on the path
//   (PutAttributes). Only a tag that fails has its quotes looked at
//   (AttributesReadable), so that a list the reference walk's tokenizer refuses
//   still fails the tag as bad markup before any other failure. WalkTable:
//   UnclosedQuoteFailsTheTagBeforeABadAttribute, AttributeValueWithGreaterThan.
// - A tag of one plain attribute whose piece is the last segment as it stands
//   (no cut inside the tag, no mapped prefix) hands that attribute to the
//   conditions (OpenElement's `one`): its bytes are those the conditions would
//   read back from the segment. WalkTable:
//   LoneAttributeOfATagJoinedToTheSegmentBefore; PrefixWalkTable:
//   AttributeNamesAreMappedToo.
// - An attribute match on a tag of one plain attribute takes its span from
//   that attribute without reading the tag again (RecordAttributes): the
//   reading skips declarations and keeps the last attribute of the path's name,
//   and there is only the one. AllMatchesTable: AttributeOfEveryMatchingElement,
//   FirstOfTwoAttributes; RecordAttributeMatches.APrefixedNameThatMapsKeepsAnEmptySpan.
// - A tag matches again only the segments it changed (MatchSegments from
//   `changed`): a segment's set follows from its bytes and the set above it.
//   After a declaration every open segment is matched again, since it can
//   change how a value compares. PrefixWalkTable:
//   ADeclarationInAChildComparesTheSegmentsAboveAgain.
// - A segment deeper than every path, or below one whose set is empty, gets an
//   empty set without a look at the nodes, and a node's name length is tested
//   before its parent (MatchSegment): every node needs its parent in the set
//   above, and its name's length equal. AllMatchesTable:
//   ChildOnlyGivesAnEmptyElement, and every row that nests deeper than its paths.
// - Names are put and compared as they stand while no declared prefix maps to
//   another fixed one (PutMapped, DeclaredRow); after that, a ":" is looked for
//   only within the longest mapped prefix and one byte: a prefix further in
//   maps to itself or to nothing. PrefixWalkTable: DeclaredPrefixReadsAsTheFixedOne
//   (its ":" just at that reach), SecondPrefixOfANamespaceStaysAsWritten.
// - A record with nothing to mark (no entry without a path, every entry of its
//   kind with a status) and no entry's leaf in the last segment's set passes at
//   once (RecordMatches, RecordElement): the loop over the entries would change
//   nothing. Recorders.EntryWithoutPathStopsTheWalk.
// - An end tag right after its element's text (no tag since, same depth)
//   records nothing (RecordElement, AtTextRun): every matching entry holds that
//   text as a match of this element, which the loop passes over.
//   AllMatchesTable: TextChildText, TextThenChildGetsAnEmptySpanAtTheEnd,
//   ChildOnlyGivesAnEmptyElement.
#include "xmlpath/src/bytes.h"
#include "xmlpath/src/tokens_internal.h"
#include "xmlpath/src/walk_state.h"

namespace pushscan::xml {
namespace {

// ---- The current path ------------------------------------------------------

// Each open segment has a row of Stride words: its start in the path, then its node set.
std::uint64_t Stride(const Walk& walk) { return 1 + static_cast<std::uint64_t>(walk.words); }
std::uint64_t* Row(const Walk& walk, std::uint32_t segment) {
  return walk.rows + segment * Stride(walk);
}

// Where the segment's bytes start in the path: past the "/" that cut it, 0 for the root.
std::uint64_t& SegmentStart(const Walk& walk, std::uint32_t segment) {
  return Row(walk, segment)[0];
}

}  // namespace

bool MakeStack(Walk& walk, std::uint64_t pathCapacity, std::uint32_t segmentCapacity) {
  const std::uint64_t rowBytes = segmentCapacity * Stride(walk) * sizeof(std::uint64_t);
  auto* block = static_cast<char*>(AllocZeroed(rowBytes + pathCapacity));
  if (block == nullptr) return false;
  if (walk.stack != nullptr) {
    MoveBytes(walk.rows, block, walk.segmentCount * Stride(walk) * sizeof(std::uint64_t));
    MoveBytes(walk.path, block + rowBytes, walk.pathLength);
    FreeBlock(walk.stack);
  }
  walk.stack = block;
  walk.rows = reinterpret_cast<std::uint64_t*>(block);
  walk.path = block + rowBytes;
  walk.pathCapacity = pathCapacity;
  walk.segmentCapacity = segmentCapacity;
  return true;
}

namespace {

// Room for bytes more bytes and segments more segments.
bool Reserve(Walk& walk, std::uint64_t bytes, std::uint64_t segments) {
  if (bytes >= UINT64_MAX / 4 || segments >= UINT32_MAX / 4 - walk.segmentCount) return false;
  std::uint64_t pathCapacity = walk.pathCapacity;
  std::uint64_t segmentCapacity = walk.segmentCapacity;
  while (pathCapacity < walk.pathLength + bytes + 1) pathCapacity *= 2;
  while (segmentCapacity < walk.segmentCount + segments) segmentCapacity *= 2;
  if (pathCapacity == walk.pathCapacity && segmentCapacity == walk.segmentCapacity) return true;
  return segmentCapacity < UINT32_MAX &&
         MakeStack(walk, pathCapacity, static_cast<std::uint32_t>(segmentCapacity));
}

void Put(Walk& walk, const char* bytes, std::uint64_t length) {
  CopyBytes(bytes, walk.path + walk.pathLength, length);
  walk.pathLength += length;
}

std::uint64_t FixedLength(const Walk& walk, const NamespaceRow& row) {
  return walk.fixedLength[&row - walk.table];
}

// The table's row whose declared prefix is the text before the name's first ":", or null.
const NamespaceRow* DeclaredRow(const Walk& walk, const char* name, std::uint64_t length,
                                std::uint64_t* colon) {
  // A ":" further in than the longest mapped prefix follows none or one that maps to itself.
  *colon = 0;
  if (walk.longestMapped == 0) return nullptr;
  const std::uint64_t reach = length < walk.longestMapped + 1 ? length : walk.longestMapped + 1;
  while (*colon < reach && name[*colon] != ':') ++*colon;
  if (*colon == reach || *colon == 0) return nullptr;
  for (std::uint32_t i = 0; i + 1 < kNamespaceRows; ++i) {
    const NamespaceRow& row = walk.table[i];
    if (row.declaredPrefixLength == *colon && row.declaredPrefix != nullptr &&
        SameBytes(row.declaredPrefix, name, *colon)) {
      return &row;
    }
  }
  return nullptr;
}

// PutMapped once some declared prefix maps to another fixed one.
[[gnu::noinline]] void PutWithPrefix(Walk& walk, const char* text, std::uint64_t length) {
  std::uint64_t colon = 0;
  const NamespaceRow* row = DeclaredRow(walk, text, length, &colon);
  if (row != nullptr) {
    Put(walk, row->fixedPrefix, FixedLength(walk, *row));
    text += colon;
    length -= colon;
  }
  Put(walk, text, length);
}

// A name or value, with a declared prefix before its first ":" replaced by the fixed one.
void PutMapped(Walk& walk, const char* text, std::uint64_t length) {
  if (walk.longestMapped == 0) {
    Put(walk, text, length);  // no declared prefix maps to another
  } else {
    PutWithPrefix(walk, text, length);
  }
}

// Cuts the bytes appended from `from` on into segments; false without memory.
bool CutSegments(Walk& walk, std::uint64_t from) {
  // Reserve may move the path: it is read again at every step.
  for (std::uint64_t i = FindClassFrom(walk.path, walk.pathLength, from, kSlashByte | kQuoteByte);
       i < walk.pathLength;
       i = FindClassFrom(walk.path, walk.pathLength, i + 1, kSlashByte | kQuoteByte)) {
    if (walk.path[i] == '"') {
      walk.quoteOdd = !walk.quoteOdd;
    } else if (!walk.quoteOdd) {
      if (!Reserve(walk, 0, 1)) return false;
      SegmentStart(walk, walk.segmentCount) = i + 1;
      walk.segmentCount += 1;
    }
  }
  return true;
}

std::uint64_t SegmentEnd(const Walk& walk, std::uint32_t segment) {
  return segment + 1 < walk.segmentCount ? SegmentStart(walk, segment + 1) - 1 : walk.pathLength;
}

bool HasNode(const std::uint64_t* row, std::uint32_t node) {
  return ((row[1 + node / 64] >> (node % 64)) & 1u) != 0;
}

bool IsEmptySet(const Walk& walk, const std::uint64_t* row) {
  for (std::uint32_t k = 0; k < walk.words; ++k) {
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

LastSegment Last(const Walk& walk) {
  return {walk.segmentCount == 0 ? nullptr : Row(walk, walk.segmentCount - 1), walk.segmentCount};
}

// Some entry's last segment matches the last segment of the current path.
bool AnyLeafMatches(const Walk& walk, const LastSegment& last) {
  if (last.row == nullptr) return false;
  for (std::uint32_t k = 0; k < walk.words; ++k) {
    if ((last.row[1 + k] & walk.leaves[k]) != 0) return true;
  }
  return false;
}

// The node set of the segment at `depth`, whose bytes are `segment`, from the
// set of the one above it: the segment's name is nameEnd bytes long, and
// `only`, when not null, is its one attribute.
void MatchSegment(Walk& walk, std::uint32_t depth, const char* segment, std::uint64_t segmentLength,
                  std::uint64_t nameEnd, const TagAttribute* only) {
  std::uint64_t* row = Row(walk, depth);
  row[1] = 0;  // most trees fit one word
  for (std::uint32_t k = 1; k < walk.words; ++k) row[1 + k] = 0;
  const std::uint64_t* above = depth > 0 ? Row(walk, depth - 1) : nullptr;
  if (depth > walk.maxDepth || (above != nullptr && IsEmptySet(walk, above))) return;
  for (std::uint32_t k = walk.depthStart[depth]; k < walk.depthStart[depth + 1]; ++k) {
    const std::uint32_t number = walk.byDepth[k];
    const PathNode& node = walk.tree.nodes[number];
    // The name's length first: it passes over most nodes.
    if (node.nameLength != nameEnd || (above != nullptr && !HasNode(above, node.parent))) {
      continue;
    }
    if (SegmentMatches(&walk, node, segment, segmentLength, nameEnd, only)) {
      row[1 + number / 64] |= std::uint64_t{1} << (number % 64);
    }
  }
}

// The node sets of the segments from `from` on; `only`, when not null, is the
// last segment's one attribute.
void MatchSegments(Walk& walk, std::uint32_t from, const TagAttribute* only) {
  for (std::uint32_t depth = from; depth < walk.segmentCount; ++depth) {
    const char* segment = walk.path + SegmentStart(walk, depth);
    const std::uint64_t segmentLength = SegmentEnd(walk, depth) - SegmentStart(walk, depth);
    MatchSegment(walk, depth, segment, segmentLength, FindSpaceFrom(segment, segmentLength, 0),
                 depth + 1 == walk.segmentCount ? only : nullptr);
  }
}

bool Matches(const LastSegment& last, const EntryState& entry) {
  const CompiledEntry& compiled = entry.compiled;
  return last.row != nullptr && compiled.depth + 1 == last.count &&
         HasNode(last.row, compiled.leaf);
}

// ---- Recording ---------------------------------------------------------------

std::int32_t Append(Walk& walk, EntryState& entry, const PathMatch& match) {
  if (walk.keepAll) {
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
std::int32_t RecordMatches(Walk& walk, bool attributes, MakeMatch makeMatch) {
  // Nothing to mark and nothing that matches: the event changes nothing.
  std::uint32_t& unsettled = walk.unsettled[attributes ? 1 : 0];
  const LastSegment last = Last(walk);
  if (!walk.anyNoPath && unsettled == 0 && !AnyLeafMatches(walk, last)) return 0;
  std::int32_t result = 0;
  const std::uint32_t entryCount = walk.entryCount;
  for (std::uint32_t i = 0; i < entryCount; ++i) {
    EntryState& entry = walk.entries[i];
    if (!entry.compiled.hasPath) {
      entry.status = kPathErrNoPath;
      result = kPathErrNoPath;
    } else if (entry.compiled.isAttribute != attributes) {
      continue;
    } else if (Matches(last, entry)) {
      if (Append(walk, entry, makeMatch(entry)) != 0) return kPathErrNoMemory;
      if (entry.status == 0) unsettled -= 1;
      entry.status = kPathFound;
    } else {
      // The last entry that has no path or misses decides the result, as in the reference walk.
      result = 0;
      if (entry.status == 0) {
        entry.status = kPathNotFound;
        unsettled -= 1;
      }
    }
  }
  return result;
}

std::int32_t RecordText(Walk& walk, std::uint64_t offset, std::uint64_t length) {
  if (offset == 0 || length == 0) return kPathErrParam;
  const std::int32_t result = RecordMatches(walk, false, [&](const EntryState&) {
    return PathMatch{walk.elementCount, offset, length, kPathFound};
  });
  if (result != kPathErrNoMemory) {
    walk.textMark = std::uint64_t{walk.elementCount} + 1;
    walk.textDepth = walk.segmentCount;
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
std::int32_t RecordAttributes(Walk& walk, const char* content, std::uint64_t length,
                              std::uint64_t nameEnd, const PlainAttributes& plain) {
  return RecordMatches(walk, true, [&](const EntryState& entry) {
    PathMatch match{walk.elementCount, 0, 0, kPathFound};
    if (plain.count == 1) {
      if (SameName(plain.last, entry.compiled)) {
        match.offset = static_cast<std::uint64_t>(plain.last.value - walk.text);
        match.length = plain.last.valueLength;
      }
      return match;
    }
    std::uint64_t cursor = nameEnd;
    TagAttribute attribute{};
    while (NextAttribute(content, length, &cursor, &attribute) == 1) {
      if (IsDeclaration(attribute) || !SameName(attribute, entry.compiled)) continue;
      match.offset = static_cast<std::uint64_t>(attribute.value - walk.text);
      match.length = attribute.valueLength;
    }
    return match;
  });
}

// No tag since the last text run: the current path is the one it was recorded on.
bool AtTextRun(const Walk& walk) {
  return walk.textMark == std::uint64_t{walk.elementCount} + 1 &&
         walk.textDepth == walk.segmentCount;
}

// An element without text gets an empty span at its end tag or after its empty-element
// tag: the first matching entry only, and not when its text was recorded.
std::int32_t RecordElement(Walk& walk, std::uint64_t offset, bool empty) {
  if (!walk.anyNoPath && AtTextRun(walk)) return 0;  // each entry that matches has that text
  const LastSegment last = Last(walk);
  if (!walk.anyNoPath && !AnyLeafMatches(walk, last)) return 0;
  std::int32_t result = 0;
  const std::uint32_t entryCount = walk.entryCount;
  for (std::uint32_t i = 0; i < entryCount; ++i) {
    EntryState& entry = walk.entries[i];
    if (!entry.compiled.hasPath) {
      entry.status = kPathErrNoPath;
      result = kPathErrNoPath;
      continue;
    }
    if (entry.compiled.isAttribute) continue;
    if (entry.matchCount > 0 && entry.lastElement == walk.elementCount) continue;
    if (Matches(last, entry)) {
      return Append(walk, entry,
                    {walk.elementCount, offset, 0, empty ? kPathEmptyTag : kPathEmptyElement});
    }
  }
  return result;
}

// ---- Tags ------------------------------------------------------------------

// After a declaration: the longest declared prefix that differs from its row's fixed one.
void NoteMappedPrefixes(Walk& walk) {
  for (std::uint32_t i = 0; i + 1 < kNamespaceRows; ++i) {
    const NamespaceRow& row = walk.table[i];
    const std::uint64_t length = row.declaredPrefixLength;
    if (row.declaredPrefix == nullptr || length <= walk.longestMapped) continue;
    if (length != walk.fixedLength[i] || !SameBytes(row.declaredPrefix, row.fixedPrefix, length)) {
      walk.longestMapped = length;
    }
  }
}

// One attribute of a start tag: a declaration, or name="value" on the current path.
std::int32_t AddAttribute(Walk& walk, const TagAttribute& attribute, bool* declared,
                          PlainAttributes* plain) {
  if (attribute.value == nullptr || attribute.valueLength == 0) return kPathErrBadAttribute;
  if (FindSpaceFrom(attribute.name, attribute.nameLength, 0) != attribute.nameLength ||
      FindFrom(attribute.value, attribute.valueLength, 0, '<') != attribute.valueLength) {
    return kPathErrBadAttribute;
  }
  if (IsDeclaration(attribute)) {
    // xmlns:p declares p; a bare xmlns records the text "xmlns" itself.
    const bool hasColon = FindByte(attribute.name, attribute.nameLength, ':') != nullptr;
    *declared = true;
    const std::int32_t result =
        RecordNamespaceDeclaration(&walk, hasColon ? attribute.name + 6 : attribute.name,
                                   hasColon ? attribute.nameLength - 6 : attribute.nameLength,
                                   attribute.value, attribute.valueLength);
    NoteMappedPrefixes(walk);
    return result;
  }
  if (attribute.nameLength == 0) return kPathErrParam;
  Put(walk, " ", 1);
  PutMapped(walk, attribute.name, attribute.nameLength);
  Put(walk, "=", 1);
  PutMapped(walk, attribute.value, attribute.valueLength);
  plain->count += 1;
  plain->last = attribute;
  return 0;
}

// The attributes after the name, as they are read: 0 or the first failure.
std::int32_t PutAttributes(Walk& walk, const char* content, std::uint64_t length,
                           std::uint64_t nameEnd, bool* declared, PlainAttributes* plain) {
  std::uint64_t cursor = nameEnd;
  TagAttribute attribute{};
  int step = 0;
  while ((step = NextAttribute(content, length, &cursor, &attribute)) == 1) {
    const std::int32_t result = AddAttribute(walk, attribute, declared, plain);
    if (result != 0) return result;
  }
  return step < 0 ? kPathErrBadMarkup : 0;  // an opening quote that never closes
}

// Drops the last segment, which starts at `start`.
std::int32_t Pop(Walk& walk, std::uint64_t start) {
  walk.segmentCount -= 1;
  walk.pathLength = start - 1;
  walk.quoteOdd = false;  // a segment ends only at a "/" outside quotes
  return 0;
}

// Pushes the element's name and attributes onto the current path and matches what changed.
std::int32_t OpenElement(Walk& walk, const char* content, std::uint64_t length,
                         std::uint64_t nameEnd, PlainAttributes* plain) {
  const bool root = walk.segmentCount == 0;
  if (root && (walk.flags & kPathLenient) == 0 &&
      (nameEnd < 3 || EqualBytes(content, "cmd", 3) != 1)) {
    return kPathErrWrongRoot;
  }
  // The piece holds at most the tag's bytes, a "/", and three more bytes for
  // each mapped name and value (a declared prefix of one byte or more becomes
  // a fixed one of at most four).
  const std::uint64_t equals = CountByte(content + nameEnd, length - nameEnd, '=');
  if (!Reserve(walk, length + 4 + 6 * equals, 1)) return kPathErrNoMemory;
  const std::uint64_t from = walk.pathLength;
  std::uint32_t changed = walk.segmentCount == 0 ? 0 : walk.segmentCount - 1;
  if (root) {
    SegmentStart(walk, 0) = 0;
    walk.segmentCount = 1;
    Put(walk, content, nameEnd);
  } else {
    if (!walk.quoteOdd) changed = walk.segmentCount;
    Put(walk, "/", 1);
    PutMapped(walk, content, nameEnd);
  }
  bool declared = false;
  if (nameEnd < length) {
    const std::int32_t result = PutAttributes(walk, content, length, nameEnd, &declared, plain);
    if (result != 0) return result;
  }
  if (!CutSegments(walk, from)) return kPathErrNoMemory;
  // The last segment is this tag's name and its one attribute as it stands in the tag
  // unless a cut or a mapped prefix changed it.
  const bool one = plain->count == 1 && walk.longestMapped == 0 &&
                   SegmentStart(walk, walk.segmentCount - 1) == from + (root ? 0 : 1);
  // A declaration can change how a value compares on every open segment.
  MatchSegments(walk, declared ? 0 : changed, one ? &plain->last : nullptr);
  return 0;
}

// "<name>" below the root outside quotes, most start tags: the name alone is the new segment.
std::int32_t OpenName(Walk& walk, const char* name, std::uint64_t length) {
  if (walk.elementCount == UINT32_MAX) return kPathErrNoMemory;
  walk.elementCount += 1;
  if (!Reserve(walk, length + 4, 1)) return kPathErrNoMemory;
  const std::uint64_t from = walk.pathLength;
  Put(walk, "/", 1);
  PutMapped(walk, name, length);
  SegmentStart(walk, walk.segmentCount) = from + 1;
  walk.segmentCount += 1;
  MatchSegment(walk, walk.segmentCount - 1, walk.path + from + 1, walk.pathLength - from - 1,
               walk.pathLength - from - 1, nullptr);
  return 0;
}

// The segment and the end tag's name alike up to the first whitespace of each.
bool SameUpToSpace(const char* segment, std::uint64_t segmentLength, const char* name,
                   std::uint64_t nameLength) {
  if (segmentLength == nameLength && SameBytes(segment, name, segmentLength)) return true;
  // A segment with attributes: the end tag's whole name, then whitespace.
  if (segmentLength > nameLength && IsSpace(segment[nameLength]) &&
      SameBytes(segment, name, nameLength) && FindSpaceFrom(name, nameLength, 0) == nameLength) {
    return true;
  }
  std::uint64_t i = 0;
  while (i < segmentLength && i < nameLength && segment[i] == name[i] && !IsSpace(segment[i])) ++i;
  const bool segmentEnds = i == segmentLength || IsSpace(segment[i]);
  const bool nameEnds = i == nameLength || IsSpace(name[i]);
  return segmentEnds && nameEnds;
}

// An end tag's name against the last segment; drops that segment, or reports the root's end.
std::int32_t CloseElement(Walk& walk, const char* name, std::uint64_t nameLength) {
  if (nameLength == 0 || walk.segmentCount == 0) return kPathErrParam;
  const std::uint64_t start = SegmentStart(walk, walk.segmentCount - 1);
  const char* segment = walk.path + start;
  std::uint64_t segmentLength = walk.pathLength - start;
  const char* endName = name;
  const std::uint64_t endNameLength = nameLength;
  std::uint64_t colon = 0;
  const NamespaceRow* row = DeclaredRow(walk, name, nameLength, &colon);
  if (row != nullptr) {
    // A declared prefix: the segment holds the fixed prefix in its place.
    const char* fixed = row->fixedPrefix;
    const std::uint64_t fixedLength = FixedLength(walk, *row);
    if (segmentLength < fixedLength || !SameBytes(segment, fixed, fixedLength)) {
      return kPathErrEndTagMismatch;
    }
    segment += fixedLength;
    segmentLength -= fixedLength;
    name += colon;
    nameLength -= colon;
  }
  if (!SameUpToSpace(segment, segmentLength, name, nameLength)) return kPathErrEndTagMismatch;
  if (walk.segmentCount == 1) {
    if ((walk.flags & kPathLenient) != 0) return kPathRootClosed;
    // Exactly "</cmd>": the three bytes and nothing before the ">".
    return endNameLength == 3 && EqualBytes(endName, "cmd", 3) == 1 ? kPathRootClosed
                                                                    : kPathErrWrongRoot;
  }
  return Pop(walk, start);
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
std::int32_t StartTag(Walk& walk, std::uint64_t at, std::uint64_t gt) {
  const char* content = walk.text + at + 1;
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
  if (walk.elementCount != UINT32_MAX) {
    walk.elementCount += 1;
    result = OpenElement(walk, content, length, nameEnd, &plain);
  }
  if (result != 0 && nameEnd < length && !AttributesReadable(content, length, nameEnd)) {
    return kPathErrBadMarkup;
  }
  if (result == 0 && plain.count > 0)
    result = RecordAttributes(walk, content, length, nameEnd, plain);
  if (result != 0 || !empty) return result;
  if (RecordElement(walk, gt + 1, true) != 0) return kPathErrParam;
  return CloseElement(walk, content, nameEnd);
}

// Most end tags are "</", the bytes of the last segment below the root and ">": a segment
// holds no ">", so that is where the search for it would stop, and the names match
// unless a declared prefix stands in place of a fixed one.
std::int32_t EndTag(Walk& walk, std::uint64_t* position) {
  const std::uint64_t at = *position;
  const std::uint64_t start =
      walk.segmentCount > 1 ? SegmentStart(walk, walk.segmentCount - 1) : walk.pathLength;
  const std::uint64_t end = at + 2 + walk.pathLength - start;
  const bool same = end > at + 2 && end < walk.length && walk.text[end] == '>' &&
                    walk.longestMapped == 0 &&
                    SameBytes(walk.text + at + 2, walk.path + start, end - at - 2);
  const std::uint64_t gt = same ? end : FindFrom(walk.text, walk.length, at + 2, '>');
  if (gt == walk.length) return kPathErrUnterminated;
  *position = gt;
  if (RecordElement(walk, at, false) != 0) return kPathErrParam;
  return same ? Pop(walk, start) : CloseElement(walk, walk.text + at + 2, gt - at - 2);
}

// "<!": a CDATA section is a text run; comments and document type declarations are skipped.
std::int32_t Exclamation(Walk& walk, std::uint64_t* position) {
  const std::uint64_t at = *position;
  const std::uint64_t remaining = walk.length - at;
  if (remaining < 3 || walk.text[at + 2] == '>') return kPathErrTooShort;
  static constexpr char kCdata[] = "<![CDATA[";
  constexpr std::uint64_t kCdataLength = sizeof kCdata - 1;
  if (remaining > kCdataLength && EqualBytes(walk.text + at, kCdata, kCdataLength) == 1) {
    const std::uint64_t content = at + kCdataLength;
    const void* close = FindBytes(walk.text + content, walk.length - content, "]]>", 3);
    if (close == nullptr) return kPathErrUnterminated;
    const auto end = static_cast<std::uint64_t>(static_cast<const char*>(close) - walk.text);
    // An empty section records nothing; only running out of memory stops the walk.
    const std::int32_t recorded = end > content ? RecordText(walk, content, end - content) : 0;
    *position = end + 2;
    return recorded == kPathErrNoMemory ? kPathErrNoMemory : 0;
  }
  const std::uint64_t gt = FindFrom(walk.text, walk.length, at + 1, '>');
  if (gt == walk.length) return kPathErrUnterminated;
  *position = gt;
  return 0;
}

// At a "<": the markup it starts; *position ends on its last byte.
std::int32_t Markup(Walk& walk, std::uint64_t* position) {
  const std::uint64_t at = *position;
  // A "<" that is the last byte has nothing after it: it starts no markup.
  const char next = at + 1 < walk.length ? walk.text[at + 1] : '\0';
  if (next == '!') return Exclamation(walk, position);
  if (next == '/') return EndTag(walk, position);
  if (next != '?' && !IsAsciiLetter(next)) return kPathErrBadMarkup;
  // Read a start tag's name first: most tags are "<name>".
  std::uint64_t gt = at + 1;
  if (next != '?') {
    gt = FindClassFrom(walk.text, walk.length, gt,
                       kSpaceByte | kSlashByte | kQuoteByte | kGreaterByte);
    if (gt < walk.length && walk.text[gt] == '>' && walk.segmentCount > 0 && !walk.quoteOdd) {
      *position = gt;
      return OpenName(walk, walk.text + at + 1, gt - at - 1);
    }
  }
  gt = FindFrom(walk.text, walk.length, gt, '>');
  if (gt == walk.length) return kPathErrUnterminated;
  *position = gt;
  return next == '?' ? 0 : StartTag(walk, at, gt);
}

// A text run from its first byte that is not whitespace up to the next "<".
std::int32_t TextRun(Walk& walk, std::uint64_t* position) {
  const std::uint64_t start = *position;
  const std::uint64_t lt = FindFrom(walk.text, walk.length, start, '<');
  if (lt == walk.length) return kPathErrUnterminated;
  *position = lt - 1;
  return RecordText(walk, start, TrimEnd(walk.text + start, lt - start));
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

std::int32_t CheckDeclaration(Walk& walk) {
  if (walk.length <= 5) return kPathErrTooShort;
  // Most documents start with it: no search then.
  const void* found =
      SameBytes(walk.text, "<?xml", 5) ? walk.text : FindBytes(walk.text, walk.length, "<?xml", 5);
  if (found == nullptr) return kPathErrNoDeclaration;
  const auto at = static_cast<std::uint64_t>(static_cast<const char*>(found) - walk.text);
  // The byte after "<?xml" must be whitespace; at the very end there is none.
  if (at + 5 >= walk.length || !IsSpace(walk.text[at + 5])) return kPathErrNoDeclaration;
  if (at == 0) return 0;
  walk.stopOffset = at;
  return kPathErrDeclarationNotAtStart;
}

}  // namespace

std::int32_t WalkDocument(Walk& walk) {
  const std::int32_t declaration = CheckDeclaration(walk);
  if (declaration != 0) return declaration;
  std::uint64_t position = 0;
  std::int32_t result = 0;
  while ((position = SkipIndent(walk.text, walk.length, position)) < walk.length) {
    result = walk.text[position] == '<' ? Markup(walk, &position) : TextRun(walk, &position);
    if (result != 0) break;
    ++position;
  }
  if (result == kPathRootClosed) {
    ++position;
    result = 0;
  }
  walk.stopOffset = position;
  return result;
}

}  // namespace pushscan::xml
