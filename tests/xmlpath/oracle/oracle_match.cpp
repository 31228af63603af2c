// The reference walk's matching and recording: MatchPath afresh on the current path's text, and the three recorders.
#include "tests/xmlpath/oracle/oracle.h"
#include "xmlpath/src/bytes.h"
#include "xmlpath/src/tokens_internal.h"

namespace pushscan::oracle {
namespace {

// The attributes of a segment, read from its text each time.
struct TextAttributes {
  // Borrowed from the entry's path or the current path, so it holds only while that text stays in
  // place.
  const char* text;
  std::uint64_t length;
  std::uint64_t begin;  // the end of the name
  // Counted beforehand with CountAttributes, which has already turned away a segment with an
  // unclosed quote. The loop in Any can therefore take every result other than 1 as the end.
  std::uint32_t count;
  template <typename F>
  bool Any(F test) const {
    // Each call scans with its own cursor, which lets one Any run inside the test of another.
    std::uint64_t cursor = begin;
    TagAttribute attribute{};
    while (xml::NextAttribute(text, length, &cursor, &attribute) == 1) {
      if (test(attribute)) return true;
    }
    return false;
  }
  bool FirstNameEmpty() const {
    std::uint64_t cursor = begin;
    TagAttribute first{};
    // A segment without attributes also answers true, so callers need no separate check before
    // using the first name.
    return xml::NextAttribute(text, length, &cursor, &first) != 1 || first.nameLength == 0;
  }
};

// One path segment against one current-path segment: names, then the attribute lists.
int SegmentsMatch(const PathWalk* walk, const char* p, std::uint64_t pLength, const char* q,
                  std::uint64_t qLength) {
  if (pLength == 0 || qLength == 0) return 0;
  const std::uint64_t name = xml::TagNameEnd(p, pLength);
  const std::uint32_t pCount = xml::CountAttributes(p, pLength);
  if (name == 0 || pCount == kTokenError) return 0;
  // The length is checked first, so that the comparison does not read past a shorter current
  // segment.
  if (qLength < name || EqualBytes(p, q, name) != 1) return 0;
  // The name must end here too, or the path segment a would match the element ab.
  if (qLength > name && !xml::IsSpace(q[name])) return 0;
  if (pCount == 0) {
    std::uint64_t cursor = name;
    TagAttribute first{};
    // A path segment without attributes matches only an element without any. An unclosed quote
    // gives a negative step and so no match either.
    return xml::NextAttribute(q, qLength, &cursor, &first) == 0 ? 1 : 0;
  }
  const std::uint32_t qCount = xml::CountAttributes(q, qLength);
  if (qCount == kTokenError || qCount == 0) return 0;
  const TextAttributes path{p, pLength, name, pCount};
  const TextAttributes current{q, qLength, name, qCount};
  if (path.FirstNameEmpty() || current.FirstNameEmpty()) return 0;
  std::uint32_t nameOnly = 0;
  const bool oneFails = path.Any([&](const TagAttribute& a) {
    return !current.Any([&](const TagAttribute& b) {
      // Names are compared first, so SameAttributeValue runs, and can set nameOnly, only for
      // attributes of the same name.
      return xml::SameSpan(a.name, a.nameLength, b.name, b.nameLength) &&
             SameAttributeValue(walk, &a, &b, &nameOnly) == 1;
    });
  });
  if (oneFails) return 0;
  // With nameOnly still 0 the element may carry no further attributes: x="1" against x="1" y="2"
  // gives counts 1 and 2 and no match.
  return path.count == current.count || nameOnly != 0 ? 1 : 0;
}

// Appends a match to a new array one larger; on failure the entry keeps its array.
std::int32_t AppendMatch(WalkEntry* entry, const PathMatch& match) {
  auto* grown = static_cast<PathMatch*>(AllocZeroed(sizeof(PathMatch) * (entry->matchCount + 1)));
  if (grown == nullptr) return kPathErrNoMemory;
  if (entry->matches != nullptr)
    MoveBytes(entry->matches, grown, sizeof(PathMatch) * entry->matchCount);
  FreeBlock(entry->matches);
  grown[entry->matchCount] = match;
  entry->matches = grown;
  entry->matchCount += 1;
  return 0;
}

bool HasEntries(const PathWalk* walk) {
  return walk != nullptr && walk->entryCount != 0 && walk->entries != nullptr;
}

bool HasPath(const WalkEntry& entry) { return entry.path != nullptr && entry.pathLength != 0; }

// The pass shared by text and attribute events. wantAttribute selects either the entries that end
// in a bare attribute name or all others, and each selected entry is compared with the current
// path. makeMatch is called only after a hit and receives the entry, because an attribute's span
// depends on the name that entry asks for.
template <typename MakeMatch>
std::int32_t RecordMatches(PathWalk* walk, std::uint32_t wantAttribute, MakeMatch makeMatch) {
  std::int32_t result = 0;
  for (std::uint32_t i = 0; i < walk->entryCount; ++i) {
    WalkEntry& entry = walk->entries[i];
    if (!HasPath(entry)) {
      entry.status = kPathErrNoPath;
      result = kPathErrNoPath;
    } else if ((entry.isAttribute == 1) != (wantAttribute == 1)) {
      continue;
    } else if (MatchPath(walk, i) == 1) {
      if (AppendMatch(&entry, makeMatch(entry)) != 0) return kPathErrNoMemory;
      entry.status = kPathFound;
    } else {
      result = 0;
      // Only a status still at 0 becomes kPathNotFound, so a later miss does not hide an earlier
      // hit.
      if (entry.status == 0) entry.status = kPathNotFound;
    }
  }
  return result;
}

}  // namespace

// Walks both texts one segment at a time, and both must run out together. For cmd/a against cmd/a
// the first ends are 3 and 3, then a meets a with nothing left, which gives 1. Against cmd/a/b the
// second step finds more only in the current path and gives 0.
int MatchPath(PathWalk* walk, std::uint32_t entryIndex) {
  if (walk == nullptr || walk->entries == nullptr || entryIndex >= walk->entryCount) return 0;
  const WalkEntry& entry = walk->entries[entryIndex];
  if (entry.path == nullptr || entry.pathLength == 0 || walk->currentPath == nullptr) return 0;
  const char* p = entry.path;
  std::uint64_t pLength = entry.pathLength;
  const char* q = walk->currentPath;
  const int currentLength = TextLength(q);
  // TextLength returns a signed number; a negative one would turn into a huge length in the cast
  // below.
  if (currentLength <= 0) return 0;
  std::uint64_t qLength = static_cast<std::uint64_t>(currentLength);
  for (;;) {
    std::uint64_t pEnd = 0;
    std::uint64_t qEnd = 0;
    if (FindSegmentEnd(p, pLength, &pEnd) != 1 || FindSegmentEnd(q, qLength, &qEnd) != 1) return 0;
    const bool pMore = pEnd < pLength;
    if (pMore != (qEnd < qLength)) return 0;
    if (SegmentsMatch(walk, p, pEnd, q, qEnd) != 1) return 0;
    if (!pMore) return 1;
    // The extra 1 steps over the slash. Both texts have one here, since more segments follow in
    // each, so the lengths cannot wrap below zero.
    p += pEnd + 1;
    pLength -= pEnd + 1;
    q += qEnd + 1;
    qLength -= qEnd + 1;
  }
}

std::int32_t RecordTextSpan(PathWalk* walk, std::uint64_t offset, std::uint64_t length) {
  // Offset 0 is the place of the declaration, so no text run can start there.
  if (!HasEntries(walk) || offset == 0 || length == 0) return kPathErrParam;
  return RecordMatches(walk, 0, [&](const WalkEntry&) {
    // The element number ties the match to the latest start tag, and RecordElementMatch looks for
    // it to avoid a second match for the same element.
    return PathMatch{walk->elementCount, offset, length, kPathFound};
  });
}

std::int32_t RecordAttributeMatches(PathWalk* walk, const TagAttribute* attributes,
                                    std::uint32_t count) {
  if (!HasEntries(walk) || attributes == nullptr || count == 0 || walk->text == nullptr) {
    return kPathErrParam;
  }
  return RecordMatches(walk, 1, [&](const WalkEntry& entry) {
    PathMatch match{walk->elementCount, 0, 0, kPathFound};
    for (std::uint32_t k = 0; k < count; ++k) {
      const TagAttribute& attribute = attributes[k];
      if (attribute.value == nullptr ||
          !xml::SameSpan(attribute.name, attribute.nameLength, entry.attributeName,
                         entry.attributeNameLength)) {
        continue;
      }
      match.offset = static_cast<std::uint64_t>(attribute.value - walk->text->text);
      match.length = attribute.valueLength;
    }
    return match;
  });
}

std::int32_t RecordElementMatch(PathWalk* walk, std::uint64_t offset, std::uint32_t empty) {
  if (!HasEntries(walk)) return kPathErrParam;
  std::int32_t result = 0;
  for (std::uint32_t i = 0; i < walk->entryCount; ++i) {
    WalkEntry& entry = walk->entries[i];
    if (!HasPath(entry)) {
      entry.status = kPathErrNoPath;
      result = kPathErrNoPath;
      continue;
    }
    if (entry.isAttribute == 1) continue;
    bool recorded = false;
    for (std::uint32_t k = 0; k < entry.matchCount; ++k) {
      recorded = recorded || entry.matches[k].elementNumber == walk->elementCount;
    }
    if (recorded) continue;
    if (MatchPath(walk, i) == 1) {
      return AppendMatch(
          &entry, {walk->elementCount, offset, 0, empty != 0 ? kPathEmptyTag : kPathEmptyElement});
    }
  }
  return result;
}

}  // namespace pushscan::oracle
