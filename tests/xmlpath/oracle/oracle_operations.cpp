// The reference walk's context and operations: CreatePathWalk, FreePathWalk, CollectPathResults and the four operations.
#include "tests/xmlpath/oracle/oracle.h"
#include "xmlpath/src/bytes.h"

namespace pushscan::oracle {
namespace {

// Runs a path lookup from request to result. CreatePathWalk turns a request into a walk with one
// entry per path, WalkDocument fills the match lists, CollectPathResults moves them into the
// request's entries, and FreePathWalk releases the rest. The walk borrows the document and path
// text, so the request has to outlive it. Single and multi requests share this route: exactly one
// of the two pointers is set, and Source reads either kind through one shape.
struct Source {
  const char* document;
  std::uint64_t documentLength;
  std::uint32_t entryCount;
  const PathEntry* entries;
  const MultiPathEntry* multiEntries;
  // Whichever array is non-null is read, and the index is not checked. CreatePathWalk tests that
  // one of them exists before the first call.
  const char* Path(std::uint32_t i, std::uint64_t* length) const {
    *length = entries != nullptr ? entries[i].pathLength : multiEntries[i].pathLength;
    return entries != nullptr ? entries[i].path : multiEntries[i].path;
  }
};

void CollectEntry(const WalkEntry& walkEntry, PathEntry& entry) {
  if (walkEntry.matchCount > 0 && walkEntry.matches != nullptr) {
    entry.foundOffset = walkEntry.matches[0].offset;
    entry.foundLength = walkEntry.matches[0].length;
    entry.status = walkEntry.matches[0].status;
  } else {
    entry.foundOffset = 0;
    entry.foundLength = 0;
    // Without a match, a status already put on the walk entry wins over kPathNotFound.
    entry.status = walkEntry.status != 0 ? walkEntry.status : kPathNotFound;
  }
}

// The span array is a new block that stays with the request's entry; FreePathWalk does not release
// it. If the allocation fails, the entry keeps null spans and a zero count.
std::int32_t CollectMultiEntry(const WalkEntry& walkEntry, MultiPathEntry& entry) {
  entry.spans = nullptr;
  entry.spanCount = 0;
  if (walkEntry.matchCount == 0 || walkEntry.matches == nullptr) {
    entry.status = kPathNotFound;
    return 0;
  }
  auto* spans = static_cast<ValueSpan*>(AllocZeroed(sizeof(ValueSpan) * walkEntry.matchCount));
  if (spans == nullptr) {
    entry.status = kPathErrNoMemory;
    return kPathErrNoMemory;
  }
  entry.status = walkEntry.matches[0].status;
  for (std::uint32_t k = 0; k < walkEntry.matchCount; ++k) {
    spans[k] = {walkEntry.matches[k].offset, walkEntry.matches[k].length};
    // The first match sets the status, and any later span with an offset and a length raises it to
    // kPathFound. An empty element followed by the text "x" therefore counts as found.
    if (spans[k].offset != 0 && spans[k].length != 0) entry.status = kPathFound;
  }
  entry.spans = spans;
  entry.spanCount = walkEntry.matchCount;
  return 0;
}

std::int32_t RunWalk(std::uint32_t flags, PathRequest* request, MultiPathRequest* multi) {
  PathWalk* walk = nullptr;
  const std::int32_t created = CreatePathWalk(&walk, flags, request, multi);
  if (created != 0) return created;
  const std::int32_t result = WalkDocument(walk);
  // Collection also runs after a failed walk, so the matches made so far and the stop offset still
  // reach the request.
  const std::int32_t collected = CollectPathResults(walk, request, multi);
  FreePathWalk(walk);
  // A walk error hides a collection error: an end tag mismatch together with a failed span
  // allocation reports the mismatch.
  return result == 0 && collected == kPathErrNoMemory ? kPathErrNoMemory : result;
}

}  // namespace

std::int32_t CreatePathWalk(PathWalk** out, std::uint32_t flags, const PathRequest* request,
                            const MultiPathRequest* multi) {
  if (out == nullptr || (request == nullptr) == (multi == nullptr)) return kPathErrParam;
  const Source source = request != nullptr ? Source{request->document, request->documentLength,
                                                    request->entryCount, request->entries, nullptr}
                                           : Source{multi->document, multi->documentLength,
                                                    multi->entryCount, nullptr, multi->entries};
  auto* walk = static_cast<PathWalk*>(AllocZeroed(sizeof(PathWalk)));
  if (walk == nullptr) return kPathErrNoMemory;
  walk->text = static_cast<WalkText*>(AllocZeroed(sizeof(WalkText)));
  if (walk->text == nullptr || CopyNamespaceTable(&walk->namespaces) != 1) {
    FreePathWalk(walk);
    return kPathErrNoMemory;
  }
  std::uint64_t firstLength = 0;
  const bool hasEntries = source.entries != nullptr || source.multiEntries != nullptr;
  if (source.document == nullptr || source.documentLength == 0 || source.entryCount == 0 ||
      !hasEntries || source.Path(0, &firstLength) == nullptr || firstLength == 0) {
    FreePathWalk(walk);
    return kPathErrParam;
  }
  walk->flags = flags;
  *walk->text = {source.document, source.documentLength, 0};
  walk->entries = static_cast<WalkEntry*>(AllocZeroed(sizeof(WalkEntry) * source.entryCount));
  if (walk->entries == nullptr) {
    FreePathWalk(walk);
    return kPathErrNoMemory;
  }
  walk->entryCount = source.entryCount;
  for (std::uint32_t i = 0; i < source.entryCount; ++i) {
    WalkEntry& entry = walk->entries[i];
    entry.path = source.Path(i, &entry.pathLength);
    if (entry.path == nullptr) entry.pathLength = 0;
    entry.isAttribute = static_cast<std::uint32_t>(
        SplitAttributePath(&entry, &entry.attributeName, &entry.attributeNameLength));
  }
  *out = walk;
  return 0;
}

void FreePathWalk(PathWalk* walk) {
  if (walk == nullptr) return;
  if (walk->entries != nullptr) {
    // The match lists go first, since they are reached through the entries block freed next.
    for (std::uint32_t i = 0; i < walk->entryCount; ++i) FreeBlock(walk->entries[i].matches);
  }
  FreeBlock(walk->entries);
  FreeBlock(walk->currentPath);
  FreeBlock(walk->namespaces);
  FreeBlock(walk->text);
  FreeBlock(walk);
}

std::int32_t CollectPathResults(PathWalk* walk, PathRequest* request, MultiPathRequest* multi) {
  if (walk == nullptr || walk->text == nullptr || walk->entryCount == 0 ||
      walk->entries == nullptr || (request == nullptr) == (multi == nullptr)) {
    return kPathErrParam;
  }
  const std::uint32_t sourceCount = request != nullptr ? request->entryCount : multi->entryCount;
  const bool hasEntries =
      request != nullptr ? request->entries != nullptr : multi->entries != nullptr;
  if (!hasEntries) return kPathErrParam;
  const std::uint32_t count = walk->entryCount < sourceCount ? walk->entryCount : sourceCount;
  std::int32_t result = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    WalkEntry& entry = walk->entries[i];
    if (request != nullptr) {
      CollectEntry(entry, request->entries[i]);
    } else if (CollectMultiEntry(entry, multi->entries[i]) != 0) {
      result = kPathErrNoMemory;
    }
    FreeAndClear(&entry.matches);
    entry.matchCount = 0;
  }
  (request != nullptr ? request->stopOffset : multi->stopOffset) = walk->text->stopOffset;
  return result;
}

std::int32_t GetPathValues(PathRequest* request) {
  return request == nullptr ? kPathErrParam : RunWalk(0, request, nullptr);
}

std::int32_t GetPathValuesLenient(PathRequest* request) {
  return request == nullptr ? kPathErrParam : RunWalk(kPathLenient, request, nullptr);
}

std::int32_t SetPathValues(PathRequest* request) {
  if (request == nullptr) return kPathErrParam;
  const std::int32_t result = RunWalk(0, request, nullptr);
  // The rewrite runs only after a walk that returned 0; otherwise the walk's error is returned
  // with the collected entries left in the request.
  return result != 0 ? result : RewriteDocument(request);
}

std::int32_t GetAllPathValues(MultiPathRequest* multi) {
  if (multi == nullptr) return kPathErrParam;
  if (multi->entries != nullptr) {
    for (std::uint32_t i = 0; i < multi->entryCount; ++i) {
      // CollectMultiEntry overwrites spans without freeing it, so a request still holding spans
      // from an earlier call is refused before anything is lost.
      if (multi->entries[i].spans != nullptr) return kPathErrParam;
    }
  }
  return RunWalk(0, nullptr, multi);
}

}  // namespace pushscan::oracle
