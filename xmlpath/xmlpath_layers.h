// The XML path engine's layers (walk context, walker, tokens, namespaces, matcher, recorders, rewrite), for its tests and tools.
//
// Callers of the engine need only xmlpath/xmlpath.h. This header exposes the
// records and operations that the engine is built from, so that each layer can
// be tested on its own. Every operation returns 0 or an engine code unless its
// comment says otherwise; texts are spans (pointer and length) and nothing
// here copies a text except the current path.
#pragma once

#include <cstdint>

#include "xmlpath/xmlpath.h"

namespace pushscan {

// ---- Records ---------------------------------------------------------------

struct PathMatch {
  std::uint32_t elementNumber;  // the walk's elementCount when recorded
  std::uint64_t offset;
  std::uint64_t length;
  std::int32_t status;  // kPathFound, kPathEmptyElement or kPathEmptyTag
};

struct WalkEntry {
  const char* path;  // borrowed from the request entry
  std::uint64_t pathLength;
  std::uint32_t isAttribute;  // 1 when the last segment ends in a bare attribute name
  const char* attributeName;  // points into path, or null
  std::uint64_t attributeNameLength;
  PathMatch* matches;  // in order of recording, or null
  std::uint32_t matchCount;
  std::int32_t status;
  // Bookkeeping of the recorders: room in matches, so that the array grows
  // geometrically instead of by one element per match.
  std::uint32_t matchCapacity;
};

struct WalkText {
  const char* text;  // the request's document, borrowed
  std::uint64_t length;
  std::uint64_t stopOffset;
};

struct NamespaceRow {
  const char* uri;
  const char* fixedPrefix;
  const char* declaredPrefix;  // points into the walk's document, or null
  std::uint64_t declaredPrefixLength;
};

struct WalkIndex;  // private to the engine: the current path's segments and per-entry match memo

struct PathWalk {
  std::uint32_t flags;  // kPathLenient
  std::uint32_t elementCount;
  char* currentPath;  // owned, zero-terminated, or null before the root
  NamespaceRow* namespaces;  // owned copy of the table
  WalkText* text;  // owned
  WalkEntry* entries;  // owned
  std::uint32_t entryCount;
  // Made by CreatePathWalk: the current path's length and room, where its
  // segments end, and what MatchPath already knows about each entry. The
  // walker keeps it in step with currentPath.
  WalkIndex* index;
};

struct TagAttribute {
  const char* name;
  std::uint64_t nameLength;
  const char* value;  // the opening double quote, or null for a bare name
  std::uint64_t valueLength;  // both quotes included
};

struct TagToken {
  const char* name;
  std::uint64_t nameLength;
  TagAttribute* attributes;  // made by the caller, or null
  std::uint32_t attributeCount;
};

inline constexpr std::uint32_t kTokenError = 0xFFFFFFFFu;  // TokenizeTag's -1

// ---- Walk context ----------------------------------------------------------

// Exactly one of request and multi is given.
std::int32_t CreatePathWalk(PathWalk** walk, std::uint32_t flags, const PathRequest* request,
                            const MultiPathRequest* multi);
// Releases the walk with its text record, entries, namespace copy and index;
// also any current path or matches still held (none after a full operation).
void FreePathWalk(PathWalk* walk);
// 1 with a new copy of the namespace table in *table, or 0.
int CopyNamespaceTable(NamespaceRow** table);
// Exactly one of request and multi is given. Takes the walk entries' matches.
// For a multi request whose span array cannot be made, that entry reads
// kPathErrNoMemory and the result is kPathErrNoMemory.
std::int32_t CollectPathResults(PathWalk* walk, PathRequest* request, MultiPathRequest* multi);

// The static namespace table (5 rows, the last all empty) and the URI of the
// maker's 2010 command namespace.
const NamespaceRow* NamespaceTable();
const char* NamespaceUri2010();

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

// ---- Tag tokens and namespaces ---------------------------------------------

// The number of attributes, or kTokenError. With a token, fills its name and
// up to token->attributeCount attributes of token->attributes.
std::uint32_t TokenizeTag(const char* text, std::uint64_t length, TagToken* token);
int SplitAttributePath(const WalkEntry* entry, const char** name, std::uint64_t* nameLength);
int FindSegmentEnd(const char* text, std::uint64_t length, std::uint64_t* end);
int SplitPrefix(const char* text, std::uint64_t length, const char** prefix,
                std::uint64_t* prefixLength, const char** local, std::uint64_t* localLength);
int TrimQuotedValue(const char* value, std::uint64_t length, const char** inner,
                    std::uint64_t* innerLength);
int SameNamespaceUri(const char* a, std::uint64_t aLength, const char* b, std::uint64_t bLength);
int FindDeclaredPrefix(const PathWalk* walk, const char* text, std::uint64_t length,
                       std::uint32_t* row);
std::int32_t RecordNamespaceDeclaration(PathWalk* walk, const char* prefix,
                                        std::uint64_t prefixLength, const char* value,
                                        std::uint64_t valueLength);

// ---- Matcher and recorders -------------------------------------------------

int MatchPath(PathWalk* walk, std::uint32_t entryIndex);
int SameTagName(const PathWalk* walk, const TagToken* a, const TagToken* b);
int SameAttributeList(const PathWalk* walk, const TagToken* pathToken,
                      const TagToken* currentToken);
int SameAttributeValue(const PathWalk* walk, const TagAttribute* pathAttribute,
                       const TagAttribute* currentAttribute, std::uint32_t* nameOnly);
std::int32_t RecordTextSpan(PathWalk* walk, std::uint64_t offset, std::uint64_t length);
std::int32_t RecordAttributeMatches(PathWalk* walk, const TagAttribute* attributes,
                                    std::uint32_t count);
std::int32_t RecordElementMatch(PathWalk* walk, std::uint64_t offset, std::uint32_t empty);

// ---- Rewrite ---------------------------------------------------------------

std::int32_t RewriteDocument(PathRequest* request);
// Both work at entry->outputOffset (the working offset) in text.
std::int32_t FindEmptyElementName(const char* text, const PathEntry* entry,
                                  std::uint64_t* nameOffset, std::uint64_t* nameLength);
std::int32_t ExpandEmptyElement(char* text, PathEntry* entry, std::uint64_t* end,
                                std::uint64_t* nameLength);

}  // namespace pushscan
