// Layer operations that the product's walk does without and the tests still call.
#include "tests/xmlpath/oracle/oracle.h"
#include "xmlpath/src/bytes.h"
#include "xmlpath/src/tokens_internal.h"

namespace pushscan {
namespace xml {

// Splits tags and paths into their parts and compares those parts, on top of the engine's own tag
// scanning. TokenizeTag fills a token whose attribute array the caller supplies, and SameTagName
// and SameAttributeList compare two such tokens. FindSegmentEnd cuts a path at slashes outside
// quotes, and SplitAttributePath repeats it to reach the last segment. Names and values point into
// the scanned text, which must outlive them.
std::uint32_t CountAttributes(const char* text, std::uint64_t length) {
  return TokenizeTag(text, length, nullptr);
}

}  // namespace xml

namespace {

// Keeps the array pointer and attributeCount, because both belong to the caller and the count
// states the room in the array. The whole room is wiped, so no attribute from a failed scan
// remains.
void ClearToken(TagToken* token) {
  token->name = nullptr;
  token->nameLength = 0;
  if (token->attributes != nullptr && token->attributeCount > 0) {
    FillBytes(token->attributes, 0, sizeof(TagAttribute) * token->attributeCount);
  }
}

}  // namespace

std::uint32_t TokenizeTag(const char* text, std::uint64_t length, TagToken* token) {
  if (text == nullptr || length == 0) {
    if (token != nullptr) ClearToken(token);
    return kTokenError;
  }
  const std::uint64_t nameEnd = xml::TagNameEnd(text, length);
  if (token != nullptr) {
    token->name = text;
    token->nameLength = nameEnd;
  }
  std::uint32_t count = 0;
  std::uint64_t cursor = nameEnd;
  TagAttribute attribute{};
  for (;;) {
    const int step = xml::NextAttribute(text, length, &cursor, &attribute);
    if (step == 0) return count;
    // An unclosed quote, no room in the token, or a count that would read as the error.
    const bool noRoom =
        token != nullptr && (token->attributes == nullptr || count >= token->attributeCount);
    if (step < 0 || noRoom || count == kTokenError - 1) {
      if (token != nullptr) ClearToken(token);
      return kTokenError;
    }
    if (token != nullptr) token->attributes[count] = attribute;
    ++count;
  }
}

int FindSegmentEnd(const char* text, std::uint64_t length, std::uint64_t* end) {
  if (text == nullptr || length == 0 || end == nullptr) return 0;
  // Most segments hold no quote before the first "/", which then ends them.
  const void* slash = FindByte(text, length, '/');
  const std::uint64_t slashAt =
      slash == nullptr ? length
                       : static_cast<std::uint64_t>(static_cast<const char*>(slash) - text);
  const void* quote = FindByte(text, slashAt, '"');
  if (quote == nullptr) {
    *end = slashAt;
    return 1;
  }
  // Up to the first quote no "/" stands, so the walk may start there.
  bool insideQuotes = false;
  const auto first = static_cast<std::uint64_t>(static_cast<const char*>(quote) - text);
  for (std::uint64_t i = first; i < length; ++i) {
    if (text[i] == '"') {
      insideQuotes = !insideQuotes;
    } else if (text[i] == '/' && !insideQuotes) {
      *end = i;
      return 1;
    }
  }
  *end = length;
  return 1;
}

int SplitAttributePath(const WalkEntry* entry, const char** name, std::uint64_t* nameLength) {
  if (entry == nullptr || entry->path == nullptr || entry->pathLength == 0) return 0;
  const char* segment = entry->path;
  std::uint64_t remaining = entry->pathLength;
  std::uint64_t end = 0;
  // For cmd/a x the first end is 3, which leaves "a x" with 3 characters; its end equals what
  // remains and the loop stops on it.
  while (FindSegmentEnd(segment, remaining, &end) == 1 && end < remaining) {
    segment += end + 1;
    remaining -= end + 1;
  }
  return xml::BareAttributeName(segment, remaining, name, nameLength);
}

int SameTagName(const PathWalk*, const TagToken* a, const TagToken* b) {
  // Missing or empty names match nothing, not even each other.
  if (a == nullptr || b == nullptr || a->name == nullptr || b->name == nullptr) return 0;
  if (a->nameLength == 0 || b->nameLength == 0) return 0;
  return xml::SameSpan(a->name, a->nameLength, b->name, b->nameLength) ? 1 : 0;
}

int SameAttributeList(const PathWalk* walk, const TagToken* pathToken,
                      const TagToken* currentToken) {
  if (pathToken == nullptr || currentToken == nullptr) return 0;
  // A path token without attributes matches only an element token without any.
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
  // Every condition of the path is met by some attribute of the element.
  std::uint32_t nameOnly = 0;
  for (std::uint32_t i = 0; i < pathToken->attributeCount; ++i) {
    const TagAttribute& a = pathToken->attributes[i];
    bool met = false;
    for (std::uint32_t k = 0; k < currentToken->attributeCount && !met; ++k) {
      const TagAttribute& b = currentToken->attributes[k];
      met = xml::SameSpan(a.name, a.nameLength, b.name, b.nameLength) &&
            SameAttributeValue(walk, &a, &b, &nameOnly) == 1;
    }
    if (!met) return 0;
  }
  // Unequal counts pass only if SameAttributeValue has set nameOnly. While it is 0, a path with
  // x="1" fails against x="1" y="2", although its one condition is met.
  return pathToken->attributeCount == currentToken->attributeCount || nameOnly != 0 ? 1 : 0;
}

int CopyNamespaceTable(NamespaceRow** table) {
  constexpr std::uint64_t kBytes = sizeof(NamespaceRow) * 5;  // four rows and the end row
  if (table == nullptr) return 0;
  auto* copy = static_cast<NamespaceRow*>(AllocZeroed(kBytes));
  if (copy == nullptr) return 0;
  // MoveBytes takes the source first, unlike memcpy. The rows are copied as they are, so their
  // strings stay shared with the engine's table.
  MoveBytes(NamespaceTable(), copy, kBytes);
  *table = copy;
  return 1;
}

}  // namespace pushscan
