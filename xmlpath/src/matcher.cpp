// Path matching: MatchPath with its segment comparison, SameTagName, SameAttributeList, SameAttributeValue.
#include "xmlpath/src/bytes.h"
#include "xmlpath/src/tokens_internal.h"
#include "xmlpath/src/walk_index.h"

namespace pushscan {
namespace {

// The attributes of a token, from its array.
struct ArrayAttributes {
  const TagAttribute* items;
  std::uint32_t count;
  template <typename F>
  bool Any(F test) const {
    for (std::uint32_t i = 0; i < count; ++i) {
      if (test(items[i])) return true;
    }
    return false;
  }
};

// The attributes of a segment, read from its text each time (no array to make).
struct TextAttributes {
  const char* text;
  std::uint64_t length;
  std::uint64_t begin;  // the end of the name
  std::uint32_t count;
  template <typename F>
  bool Any(F test) const {
    std::uint64_t cursor = begin;
    TagAttribute attribute{};
    while (xml::NextAttribute(text, length, &cursor, &attribute) == 1) {
      if (test(attribute)) return true;
    }
    return false;
  }
};

// Steps 3 and 4 of the list comparison: every condition of P is met by some attribute of Q.
template <typename P, typename Q>
int MeetsEveryCondition(const PathWalk* walk, const P& path, const Q& current) {
  std::uint32_t nameOnly = 0;
  const bool oneFails = path.Any([&](const TagAttribute& a) {
    const bool met = current.Any([&](const TagAttribute& b) {
      return xml::SameSpan(a.name, a.nameLength, b.name, b.nameLength) &&
             SameAttributeValue(walk, &a, &b, &nameOnly) == 1;
    });
    return !met;
  });
  if (oneFails) return 0;
  return path.count == current.count || nameOnly != 0 ? 1 : 0;
}

bool FirstNameEmpty(const TextAttributes& list) {
  std::uint64_t cursor = list.begin;
  TagAttribute first{};
  return xml::NextAttribute(list.text, list.length, &cursor, &first) != 1 || first.nameLength == 0;
}

// The fixed prefix's row, or none.
bool IsFixedPrefixOf2010(const PathWalk* walk, const char* prefix, std::uint64_t length) {
  const NamespaceRow* rows = walk->namespaces != nullptr ? walk->namespaces : NamespaceTable();
  for (std::uint32_t i = 0; rows[i].uri != nullptr || rows[i].fixedPrefix != nullptr; ++i) {
    const char* fixed = rows[i].fixedPrefix;
    if (fixed == nullptr) continue;
    const int fixedLength = TextLength(fixed);
    if (fixedLength > 0 && xml::SameSpan(fixed, static_cast<std::uint64_t>(fixedLength), prefix, length)) {
      return rows[i].uri != nullptr && CompareText(rows[i].uri, NamespaceUri2010()) == 0;
    }
  }
  return false;
}

bool IsDeclaredFor2010(const PathWalk* walk, const char* prefix, std::uint64_t length) {
  std::uint32_t row = 0;
  if (FindDeclaredPrefix(walk, prefix, length, &row) != 1) return false;
  const char* uri = walk->namespaces[row].uri;
  return uri != nullptr && CompareText(uri, NamespaceUri2010()) == 0;
}

// Steps of the segment comparison once the path side is known: names first
// (cheap), then the attribute lists.
int CompareSegment(const PathWalk* walk, const char* p, std::uint64_t pLength, std::uint64_t name,
                   std::uint32_t pCount, const char* q, std::uint64_t qLength) {
  if (pLength == 0 || qLength == 0 || name == 0 || pCount == kTokenError) return 0;
  if (qLength < name || EqualBytes(p, q, name) != 1) return 0;
  if (qLength > name && !xml::IsSpace(q[name])) return 0;
  if (pCount == 0) {
    // Only a first step of Q is needed to know whether it has no attributes at all.
    std::uint64_t cursor = name;
    TagAttribute first{};
    return xml::NextAttribute(q, qLength, &cursor, &first) == 0 ? 1 : 0;
  }
  const std::uint32_t qCount = xml::CountAttributes(q, qLength);
  if (qCount == kTokenError || qCount == 0) return 0;
  const TextAttributes path{p, pLength, name, pCount};
  const TextAttributes current{q, qLength, name, qCount};
  if (FirstNameEmpty(path) || FirstNameEmpty(current)) return 0;
  return MeetsEveryCondition(walk, path, current);
}

// MatchPath without the index: the segments are cut afresh on both sides.
int MatchPathPlain(const PathWalk* walk, const WalkEntry& entry) {
  const char* p = entry.path;
  std::uint64_t pLength = entry.pathLength;
  const char* q = walk->currentPath;
  const int currentLength = TextLength(q);
  if (currentLength <= 0) return 0;
  std::uint64_t qLength = static_cast<std::uint64_t>(currentLength);
  for (;;) {
    std::uint64_t pEnd = 0;
    std::uint64_t qEnd = 0;
    if (FindSegmentEnd(p, pLength, &pEnd) != 1 || FindSegmentEnd(q, qLength, &qEnd) != 1) return 0;
    const bool pMore = pEnd < pLength;
    if (pMore != (qEnd < qLength)) return 0;
    if (xml::SegmentsMatch(walk, p, pEnd, q, qEnd) != 1) return 0;
    if (!pMore) return 1;
    p += pEnd + 1;
    pLength -= pEnd + 1;
    q += qEnd + 1;
    qLength -= qEnd + 1;
  }
}

}  // namespace

namespace xml {

int SegmentsMatch(const PathWalk* walk, const char* p, std::uint64_t pLength, const char* q,
                  std::uint64_t qLength) {
  if (pLength == 0) return 0;
  return CompareSegment(walk, p, pLength, TagNameEnd(p, pLength), CountAttributes(p, pLength), q,
                        qLength);
}

int SegmentsMatch(const PathWalk* walk, PathSegment& p, const char* q, std::uint64_t qLength) {
  const char* segment = p.path + p.start;
  const std::uint64_t length = p.end - p.start;
  // The same bytes match exactly when the segment matches itself, which is
  // worked out once per walk (it does not depend on the document).
  if (length == qLength && (length == 0 || EqualBytes(segment, q, length) == 1)) {
    if (p.selfMatch == kSelfMatchUnknown) {
      p.selfMatch = static_cast<std::uint32_t>(
          CompareSegment(walk, segment, length, p.nameLength, p.attributeCount, segment, length));
    }
    return static_cast<int>(p.selfMatch);
  }
  return CompareSegment(walk, segment, length, p.nameLength, p.attributeCount, q, qLength);
}

}  // namespace xml

namespace xml {

// Every segment of the entry against the current path, through the per-segment cache.
int MatchSegments(PathWalk* walk, const WalkIndex* index, const EntrySegments& cut);

int MatchIndexed(PathWalk* walk, const WalkIndex* index, std::uint32_t entryIndex) {
  EntrySegments& cut = index->entries[entryIndex];
  if (cut.segmentCount != index->segmentCount || cut.segmentCount == 0) return 0;
  const std::uint64_t lastVersion = index->versions[cut.segmentCount - 1];
  if (cut.knownVersion == lastVersion) return static_cast<int>(cut.knownMatch);
  cut.knownVersion = lastVersion;
  cut.knownMatch = static_cast<std::uint32_t>(MatchSegments(walk, index, cut));
  return static_cast<int>(cut.knownMatch);
}

int MatchSegments(PathWalk* walk, const WalkIndex* index, const EntrySegments& cut) {
  // The last segment first: siblings differ there, and the order does not change the answer.
  for (std::uint32_t step = 0; step < cut.segmentCount; ++step) {
    const std::uint32_t i = step == 0 ? cut.segmentCount - 1 : step - 1;
    PathSegment& p = index->pathSegments[index->segmentRefs[cut.firstRef + i]];
    if (p.knownVersion != index->versions[i]) {
      const SegmentSpan q = CurrentSegment(index, i);
      p.knownMatch = static_cast<std::uint32_t>(
          SegmentsMatch(walk, p, walk->currentPath + q.start, q.end - q.start));
      p.knownVersion = index->versions[i];
    }
    if (p.knownMatch != 1) return 0;
  }
  return 1;
}

}  // namespace xml

int MatchPath(PathWalk* walk, std::uint32_t entryIndex) {
  if (walk == nullptr || walk->entries == nullptr || entryIndex >= walk->entryCount) return 0;
  const WalkEntry& entry = walk->entries[entryIndex];
  if (entry.path == nullptr || entry.pathLength == 0 || walk->currentPath == nullptr) return 0;
  const WalkIndex* index = xml::CurrentIndex(walk);
  if (index == nullptr || entryIndex >= index->entryCount) return MatchPathPlain(walk, entry);
  return xml::MatchIndexed(walk, index, entryIndex);
}

int SameTagName(const PathWalk*, const TagToken* a, const TagToken* b) {
  if (a == nullptr || b == nullptr || a->name == nullptr || b->name == nullptr) return 0;
  if (a->nameLength == 0 || b->nameLength == 0) return 0;
  return xml::SameSpan(a->name, a->nameLength, b->name, b->nameLength) ? 1 : 0;
}

int SameAttributeList(const PathWalk* walk, const TagToken* pathToken,
                      const TagToken* currentToken) {
  if (pathToken == nullptr || currentToken == nullptr) return 0;
  if (pathToken->attributes == nullptr) {
    return currentToken->attributes == nullptr && pathToken->attributeCount == 0 &&
                   currentToken->attributeCount == 0
               ? 1
               : 0;
  }
  if (currentToken->attributes == nullptr || pathToken->attributeCount == 0 ||
      currentToken->attributeCount == 0) {
    return 0;
  }
  if (pathToken->attributes[0].nameLength == 0 || currentToken->attributes[0].nameLength == 0) {
    return 0;
  }
  const ArrayAttributes path{pathToken->attributes, pathToken->attributeCount};
  const ArrayAttributes current{currentToken->attributes, currentToken->attributeCount};
  return MeetsEveryCondition(walk, path, current);
}

int SameAttributeValue(const PathWalk* walk, const TagAttribute* a, const TagAttribute* b,
                       std::uint32_t* nameOnly) {
  if (walk == nullptr || a == nullptr || b == nullptr) return 0;
  if (a->value == nullptr && b->value == nullptr) return 0;
  const char* aInner = nullptr;
  std::uint64_t aLength = 0;
  if (TrimQuotedValue(a->value, a->valueLength, &aInner, &aLength) != 1) {
    // A bare name in the path: any value of the attribute will do.
    if (b->value == nullptr || b->valueLength == 0) return 0;
    if (nameOnly != nullptr) *nameOnly = 1;
    return 1;
  }
  const char* bInner = nullptr;
  std::uint64_t bLength = 0;
  if (TrimQuotedValue(b->value, b->valueLength, &bInner, &bLength) != 1) return 0;
  if (aLength == 0 || bLength == 0) return 0;
  const char* aPrefix = nullptr;
  const char* aLocal = nullptr;
  const char* bPrefix = nullptr;
  const char* bLocal = nullptr;
  std::uint64_t aPrefixLength = 0, aLocalLength = 0, bPrefixLength = 0, bLocalLength = 0;
  if (SplitPrefix(aInner, aLength, &aPrefix, &aPrefixLength, &aLocal, &aLocalLength) != 1 ||
      SplitPrefix(bInner, bLength, &bPrefix, &bPrefixLength, &bLocal, &bLocalLength) != 1) {
    return 0;
  }
  if (!xml::SameSpan(aPrefix, aPrefixLength, bPrefix, bPrefixLength)) {
    // Across prefixes only the 2010 namespace matches, and not in lenient mode.
    if ((walk->flags & kPathLenient) != 0) return 0;
    if (aPrefixLength > 0 && !IsFixedPrefixOf2010(walk, aPrefix, aPrefixLength)) return 0;
    if (bPrefixLength > 0 && !IsDeclaredFor2010(walk, bPrefix, bPrefixLength)) return 0;
  }
  if (aLocalLength == 0 || bLocalLength == 0) return 0;
  return xml::SameSpan(aLocal, aLocalLength, bLocal, bLocalLength) ? 1 : 0;
}

}  // namespace pushscan
