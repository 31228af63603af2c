// The reference walk for the engine's tests: the current path kept as one text and every path compared afresh at each event.
//
// It is the walk written the plain way, slow and short: the layer tests drive
// its steps one by one, and the differential tests and fuzz target hold the
// engine's walk to its results. It shares the engine's tokenizer, namespace
// table, attribute comparisons and rewrite.
#pragma once

#include <cstdint>

#include "xmlpath/src/layers.h"

namespace pushscan {

// ---- Layer operations that only the tests call (oracle_layers.cpp) -------

struct WalkEntry {
  const char* path;  // borrowed from the request entry
  std::uint64_t pathLength;
  std::uint32_t isAttribute;  // 1 when the last segment ends in a bare attribute name
  const char* attributeName;  // points into path, or null
  std::uint64_t attributeNameLength;
  PathMatch* matches;  // in order of recording, or null
  std::uint32_t matchCount;
  std::int32_t status;
};

struct TagToken {
  const char* name;
  std::uint64_t nameLength;
  TagAttribute* attributes;  // made by the caller, or null
  std::uint32_t attributeCount;
};

inline constexpr std::uint32_t kTokenError = 0xFFFFFFFFu;  // TokenizeTag's -1

// The number of attributes, or kTokenError. With a token, fills its name and
// up to token->attributeCount attributes of token->attributes.
std::uint32_t TokenizeTag(const char* text, std::uint64_t length, TagToken* token);
int SplitAttributePath(const WalkEntry* entry, const char** name, std::uint64_t* nameLength);
int FindSegmentEnd(const char* text, std::uint64_t length, std::uint64_t* end);
int SameTagName(const PathWalk* walk, const TagToken* a, const TagToken* b);
int SameAttributeList(const PathWalk* walk, const TagToken* pathToken,
                      const TagToken* currentToken);

// 1 with a new copy of the namespace table in *table, or 0.
int CopyNamespaceTable(NamespaceRow** table);

namespace xml {
// What TokenizeTag would count, without a token.
std::uint32_t CountAttributes(const char* text, std::uint64_t length);
}  // namespace xml

}  // namespace pushscan

namespace pushscan::oracle {

struct WalkText {
  const char* text;  // the request's document, borrowed
  std::uint64_t length;
  std::uint64_t stopOffset;
};

struct PathWalk : pushscan::PathWalk {
  std::uint32_t elementCount;  // start tags and empty-element tags read so far
  char* currentPath;           // owned, zero-terminated, or null before the root
  WalkText* text;              // owned
  WalkEntry* entries;          // owned
  std::uint32_t entryCount;
};

// ---- Walk context ----------------------------------------------------------

// Exactly one of request and multi is given.
std::int32_t CreatePathWalk(PathWalk** walk, std::uint32_t flags, const PathRequest* request,
                            const MultiPathRequest* multi);
// Releases the walk with its text record, entries and namespace copy, and any
// current path or matches still held.
void FreePathWalk(PathWalk* walk);
// Takes the walk entries' matches. For a multi request whose span array cannot
// be made, that entry reads kPathErrNoMemory and the result is kPathErrNoMemory.
std::int32_t CollectPathResults(PathWalk* walk, PathRequest* request, MultiPathRequest* multi);

// ---- Walker ----------------------------------------------------------------

std::int32_t WalkDocument(PathWalk* walk);
std::int32_t CheckDeclaration(PathWalk* walk);
std::int32_t HandleMarkup(PathWalk* walk, std::uint64_t* position);
std::int32_t HandleStartTag(PathWalk* walk, std::uint64_t tagOffset, std::uint64_t tagSpan);
std::int32_t HandleEndTag(PathWalk* walk, std::uint64_t tagOffset, std::uint64_t tagSpan);
std::int32_t CloseElement(PathWalk* walk, const char* name, std::uint64_t nameLength);
std::int32_t HandleTextRun(PathWalk* walk, std::uint64_t* position);
// joiner is '/', ' ' or '='.
std::int32_t AppendPathSegment(PathWalk* walk, char joiner, const char* text, std::uint64_t length);
std::int32_t HandleAttribute(PathWalk* walk, const TagAttribute* attribute,
                             std::uint32_t* isDeclaration);

// ---- Matcher and recorders -------------------------------------------------

int MatchPath(PathWalk* walk, std::uint32_t entryIndex);
std::int32_t RecordTextSpan(PathWalk* walk, std::uint64_t offset, std::uint64_t length);
std::int32_t RecordAttributeMatches(PathWalk* walk, const TagAttribute* attributes,
                                    std::uint32_t count);
std::int32_t RecordElementMatch(PathWalk* walk, std::uint64_t offset, std::uint32_t empty);

// ---- Operations, as the engine's -------------------------------------------

std::int32_t GetPathValues(PathRequest* request);
std::int32_t GetPathValuesLenient(PathRequest* request);
std::int32_t SetPathValues(PathRequest* request);
std::int32_t GetAllPathValues(MultiPathRequest* multi);

}  // namespace pushscan::oracle
