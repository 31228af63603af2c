// The path engine's private layers: tag tokens, the namespace table, attribute comparisons, the walk and the rewrite.
//
// Callers of the engine need only xmlpath/xmlpath.h; the engine's own tests
// drive these layers one by one. Every operation returns 0 or an engine code
// unless its comment says otherwise; texts are spans (pointer and length).
#pragma once

#include <cstdint>

#include "xmlpath/xmlpath.h"

namespace pushscan {

// ---- Records ---------------------------------------------------------------

struct PathMatch {
  std::uint32_t elementNumber;  // the walk's element count when recorded
  std::uint64_t offset;
  std::uint64_t length;
  std::int32_t status;  // kPathFound, kPathEmptyElement or kPathEmptyTag
};

struct NamespaceRow {
  const char* uri;
  const char* fixedPrefix;
  const char* declaredPrefix;  // points into the walk's document, or null
  std::uint64_t declaredPrefixLength;
};

// What the comparisons and the namespace operations read of a walk: its mode
// and its own copy of the namespace table.
struct PathWalk {
  std::uint32_t flags;  // kPathLenient
  NamespaceRow* namespaces;
};

struct TagAttribute {
  const char* name;
  std::uint64_t nameLength;
  const char* value;          // the opening double quote, or null for a bare name
  std::uint64_t valueLength;  // both quotes included
};

// The static namespace table (5 rows, the last all empty) and the URI of the
// maker's 2010 command namespace.
const NamespaceRow* NamespaceTable();
const char* NamespaceUri2010();

// One walk over a request or a multi request (exactly one given): the
// operations' whole work but the rewrite. 0 or an engine code.
std::int32_t RunPathWalk(std::uint32_t flags, PathRequest* request, MultiPathRequest* multi);

// ---- Tag tokens and namespaces ---------------------------------------------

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

// ---- Attribute comparisons -------------------------------------------------

int SameAttributeValue(const PathWalk* walk, const TagAttribute* pathAttribute,
                       const TagAttribute* currentAttribute, std::uint32_t* nameOnly);

// ---- Rewrite ---------------------------------------------------------------

std::int32_t RewriteDocument(PathRequest* request);
// Both work at entry->outputOffset (the working offset) in text.
std::int32_t FindEmptyElementName(const char* text, const PathEntry* entry,
                                  std::uint64_t* nameOffset, std::uint64_t* nameLength);
std::int32_t ExpandEmptyElement(char* text, PathEntry* entry, std::uint64_t* end,
                                std::uint64_t* nameLength);

}  // namespace pushscan
