// Attribute comparisons: SameAttributeValue.
#include "xmlpath/src/bytes.h"
#include "xmlpath/src/layers.h"
#include "xmlpath/src/tokens_internal.h"

namespace pushscan {
namespace {

// The fixed prefix's row, or none.
bool IsFixedPrefixOf2010(const PathWalk* walk, const char* prefix, std::uint64_t length) {
  const NamespaceRow* rows = walk->namespaces != nullptr ? walk->namespaces : NamespaceTable();
  for (std::uint32_t i = 0; rows[i].uri != nullptr || rows[i].fixedPrefix != nullptr; ++i) {
    const char* fixed = rows[i].fixedPrefix;
    if (fixed == nullptr) continue;
    const int fixedLength = TextLength(fixed);
    if (fixedLength > 0 &&
        xml::SameSpan(fixed, static_cast<std::uint64_t>(fixedLength), prefix, length)) {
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

}  // namespace

int SameAttributeValue(const PathWalk* walk, const TagAttribute* a, const TagAttribute* b,
                       std::uint32_t* nameOnly) {
  if (walk == nullptr || a == nullptr || b == nullptr) return 0;
  if (a->value == nullptr && b->value == nullptr) return 0;
  // The same quoted bytes on both sides (most conditions): equal, unless the
  // value is empty or may end at its first ":" with no local name after it.
  const std::uint64_t n = a->valueLength;
  if (a->value != nullptr && b->value != nullptr && n >= 2 && a->value[0] == '"' &&
      a->value[n - 1] == '"' && xml::SameSpan(a->value, n, b->value, b->valueLength)) {
    const std::uint64_t end = xml::TrimEnd(a->value, n - 1);  // past the last inner byte
    if (end > 1 && a->value[end - 1] != ':') return 1;
  }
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
