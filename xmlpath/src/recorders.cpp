// Match recording: RecordTextSpan, RecordAttributeMatches, RecordElementMatch and the growth of match arrays.
#include "xmlpath/src/bytes.h"
#include "xmlpath/src/walk_index.h"

namespace pushscan {
namespace {

// Appends a match; on failure the entry keeps its array and count. The array
// grows geometrically so that many matches of one path stay linear.
std::int32_t AppendMatch(PathWalk* walk, WalkEntry* entry, const PathMatch& match) {
  if (!xml::ReserveMatch(walk, entry)) return kPathErrNoMemory;
  entry->matches[entry->matchCount] = match;
  entry->matchCount += 1;
  return 0;
}

bool HasEntries(const PathWalk* walk) {
  return walk != nullptr && walk->entryCount != 0 && walk->entries != nullptr;
}

bool HasPath(const WalkEntry& entry) { return entry.path != nullptr && entry.pathLength != 0; }

// MatchPath, straight on the index when it describes the current path.
bool Matches(PathWalk* walk, const WalkIndex* index, std::uint32_t i) {
  if (index != nullptr && i < index->entryCount) return xml::MatchIndexed(walk, index, i) == 1;
  return MatchPath(walk, i) == 1;
}

// The last matching attribute of the list sets the span of an attribute match.
void PlaceAttributeSpan(const PathWalk* walk, const WalkEntry& entry, const TagAttribute* attributes,
                        std::uint32_t count, PathMatch* match) {
  for (std::uint32_t k = 0; k < count; ++k) {
    const TagAttribute& attribute = attributes[k];
    if (attribute.value == nullptr ||
        !xml::SameSpan(attribute.name, attribute.nameLength, entry.attributeName,
                       entry.attributeNameLength)) {
      continue;
    }
    match->offset = static_cast<std::uint64_t>(attribute.value - walk->text->text);
    match->length = attribute.valueLength;
  }
}

// The walk shared by the text and attribute recorders: entries without a path
// are marked, entries of the other kind are passed over, and every matching
// entry gets the match that makeMatch builds.
template <typename MakeMatch>
std::int32_t RecordMatches(PathWalk* walk, std::uint32_t wantAttribute, MakeMatch makeMatch) {
  const WalkIndex* index = xml::CurrentIndex(walk);
  std::int32_t result = 0;
  for (std::uint32_t i = 0; i < walk->entryCount; ++i) {
    WalkEntry& entry = walk->entries[i];
    if (!HasPath(entry)) {
      entry.status = kPathErrNoPath;
      result = kPathErrNoPath;
    } else if ((entry.isAttribute == 1) != (wantAttribute == 1)) {
      continue;
    } else if (Matches(walk, index, i)) {
      if (AppendMatch(walk, &entry, makeMatch(entry)) != 0) return kPathErrNoMemory;
      entry.status = kPathFound;
    } else {
      result = 0;
      if (entry.status == 0) entry.status = kPathNotFound;
    }
  }
  return result;
}

}  // namespace

std::int32_t RecordTextSpan(PathWalk* walk, std::uint64_t offset, std::uint64_t length) {
  if (!HasEntries(walk) || offset == 0 || length == 0) return kPathErrParam;
  return RecordMatches(walk, 0, [&](const WalkEntry&) {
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
    PlaceAttributeSpan(walk, entry, attributes, count, &match);
    return match;
  });
}

std::int32_t RecordElementMatch(PathWalk* walk, std::uint64_t offset, std::uint32_t empty) {
  if (!HasEntries(walk)) return kPathErrParam;
  const WalkIndex* index = xml::CurrentIndex(walk);
  std::int32_t result = 0;
  for (std::uint32_t i = 0; i < walk->entryCount; ++i) {
    WalkEntry& entry = walk->entries[i];
    if (!HasPath(entry)) {
      entry.status = kPathErrNoPath;
      result = kPathErrNoPath;
      continue;
    }
    if (entry.isAttribute == 1) continue;
    // Element numbers never fall, so only the last match can carry the current one.
    if (entry.matchCount > 0 && entry.matches[entry.matchCount - 1].elementNumber == walk->elementCount) {
      continue;
    }
    if (Matches(walk, index, i)) {
      const std::int32_t status = empty != 0 ? kPathEmptyTag : kPathEmptyElement;
      return AppendMatch(walk, &entry, {walk->elementCount, offset, 0, status});
    }
  }
  return result;
}

}  // namespace pushscan
