// The current path: AppendPathSegment and CloseElement, with the prefix mapping of names.
#include "xmlpath/src/bytes.h"
#include "xmlpath/src/walk_index.h"

namespace pushscan {
namespace {

// The walk's current path is described by its index (it was built by the walker).
bool HasUsableIndex(const PathWalk* walk) {
  return walk->index != nullptr &&
         (walk->currentPath == nullptr || xml::CurrentIndex(walk) != nullptr);
}

// The fixed prefix that replaces the declared prefix before the first ":" of a name, or null.
const char* MappedPrefix(const PathWalk* walk, const char* name, std::uint64_t length,
                         std::uint64_t* colon) {
  *colon = xml::FindFrom(name, length, 0, ':');
  std::uint32_t row = 0;
  if (*colon == length || FindDeclaredPrefix(walk, name, *colon, &row) != 1) return nullptr;
  return walk->namespaces[row].fixedPrefix;
}

std::uint64_t PrefixLength(const char* prefix) {
  const int length = TextLength(prefix);
  return length > 0 ? static_cast<std::uint64_t>(length) : 0;
}

bool SameUpToSpace(const char* a, std::uint64_t aLength, const char* b, std::uint64_t bLength) {
  return xml::SameSpan(a, xml::FindSpaceFrom(a, aLength, 0), b, xml::FindSpaceFrom(b, bLength, 0));
}

}  // namespace

std::int32_t AppendPathSegment(PathWalk* walk, char joiner, const char* text, std::uint64_t length) {
  if (text == nullptr || length == 0 || walk == nullptr) return kPathErrParam;
  if (!HasUsableIndex(walk)) return kPathErrParam;
  if (walk->currentPath == nullptr) {
    // The root's name, as written; it must begin with "cmd" unless lenient.
    if ((walk->flags & kPathLenient) == 0 && (length < 3 || EqualBytes(text, "cmd", 3) != 1)) {
      return kPathErrWrongRoot;
    }
    const xml::PathPiece root[] = {{text, length}};
    return xml::ExtendCurrentPath(walk, root, 1);
  }
  std::uint64_t colon = 0;
  const char* fixed = MappedPrefix(walk, text, length, &colon);
  if (fixed == nullptr) {
    const xml::PathPiece pieces[] = {{&joiner, 1}, {text, length}};
    return xml::ExtendCurrentPath(walk, pieces, 2);
  }
  const xml::PathPiece pieces[] = {{&joiner, 1}, {fixed, PrefixLength(fixed)}, {text + colon, length - colon}};
  return xml::ExtendCurrentPath(walk, pieces, 3);
}

std::int32_t CloseElement(PathWalk* walk, const char* name, std::uint64_t nameLength) {
  if (name == nullptr || nameLength == 0 || walk == nullptr || walk->currentPath == nullptr) {
    return kPathErrParam;
  }
  const WalkIndex* index = xml::CurrentIndex(walk);
  if (index == nullptr) return kPathErrParam;
  const SegmentSpan last = xml::CurrentSegment(index, index->segmentCount - 1);
  const char* segment = walk->currentPath + last.start;
  std::uint64_t segmentLength = last.end - last.start;
  const char* endName = name;
  const std::uint64_t endNameLength = nameLength;
  std::uint64_t colon = 0;
  const char* fixed = MappedPrefix(walk, name, nameLength, &colon);
  if (fixed != nullptr) {
    // A declared prefix: the segment holds the fixed prefix in its place.
    const std::uint64_t fixedLength = PrefixLength(fixed);
    if (segmentLength < fixedLength || EqualBytes(segment, fixed, fixedLength) != 1) {
      return kPathErrEndTagMismatch;
    }
    segment += fixedLength;
    segmentLength -= fixedLength;
    name += colon;
    nameLength -= colon;
  }
  if (!SameUpToSpace(segment, segmentLength, name, nameLength)) return kPathErrEndTagMismatch;
  if (index->segmentCount == 1) {
    if ((walk->flags & kPathLenient) != 0) return kPathRootClosed;
    // Exactly "</cmd>": the three bytes and nothing before the ">".
    const bool exact = endNameLength == 3 && EqualBytes(endName, "cmd", 3) == 1;
    return exact ? kPathRootClosed : kPathErrWrongRoot;
  }
  xml::DropLastSegment(walk);
  return 0;
}

}  // namespace pushscan
