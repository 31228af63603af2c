// The namespace table and its operations: SameNamespaceUri, FindDeclaredPrefix, RecordNamespaceDeclaration.
#include <cstddef>

#include "pushscan_config.h"
#include "xmlpath/src/bytes.h"
#include "xmlpath/src/layers.h"

namespace pushscan {
namespace {

// Ties the prefixes a document declares to a fixed set of namespaces. RecordNamespaceDeclaration
// finds the row whose URI equals a declaration's quoted value and stores the declared prefix
// there, in the walk's own table. FindDeclaredPrefix later turns such a prefix back into a row
// number, from which callers read the fixed prefix or the URI. A prefix is therefore found only
// after its declaration was recorded, and both loops rely on the closing empty row to stop.
constexpr std::size_t kNamespaceRows = 5;
constexpr NamespaceRow kNamespaceTable[kNamespaceRows] = {
    {kNamespaceUriCommon, "ivec", nullptr, 0},
    {kNamespaceUriMaker2008, "mfx", nullptr, 0},
    {kNamespaceUriPrint, "tprn", nullptr, 0},
    {kNamespaceUriMaker2010, "ikw", nullptr, 0},
    {nullptr, nullptr, nullptr, 0},
};

// Indexed by row number in UriLength, so the order must stay that of kNamespaceTable; the 1 taken
// off is the terminating null.
constexpr std::uint64_t kUriLengths[kNamespaceRows] = {
    sizeof kNamespaceUriCommon - 1, sizeof kNamespaceUriMaker2008 - 1,
    sizeof kNamespaceUriPrint - 1, sizeof kNamespaceUriMaker2010 - 1, 0};

bool IsEndRow(const NamespaceRow& row) { return row.uri == nullptr && row.fixedPrefix == nullptr; }

// The length of row i's URI; the static table's own URIs are known without counting.
std::uint64_t UriLength(const NamespaceRow& row, std::uint32_t i) {
  // Compares pointers, not text: a row pointing at any other URI string is counted instead. The
  // index test comes first to keep both array reads in bounds.
  if (i < kNamespaceRows && row.uri == kNamespaceTable[i].uri) return kUriLengths[i];
  const int length = TextLength(row.uri);
  return length > 0 ? static_cast<std::uint64_t>(length) : 0;
}

}  // namespace

const NamespaceRow* NamespaceTable() { return kNamespaceTable; }
const char* NamespaceUri2010() { return kNamespaceUriMaker2010; }

int SameNamespaceUri(const char* a, std::uint64_t aLength, const char* b, std::uint64_t bLength) {
  if (a == nullptr || b == nullptr || aLength == 0 || bLength == 0) return 0;
  // One final "/" is dropped on each side, so "urn:x/" equals "urn:x", while "urn:x//" is cut to
  // "urn:x/" and differs from it.
  if (a[aLength - 1] == '/') --aLength;
  if (b[bLength - 1] == '/') --bLength;
  return xml::SameSpan(a, aLength, b, bLength) ? 1 : 0;
}

int FindDeclaredPrefix(const PathWalk* walk, const char* text, std::uint64_t length,
                       std::uint32_t* row) {
  if (walk == nullptr || walk->namespaces == nullptr || text == nullptr || length == 0 ||
      row == nullptr) {
    return 0;
  }
  for (std::uint32_t i = 0; !IsEndRow(walk->namespaces[i]); ++i) {
    const NamespaceRow& candidate = walk->namespaces[i];
    if (candidate.declaredPrefix != nullptr &&
        xml::SameSpan(candidate.declaredPrefix, candidate.declaredPrefixLength, text, length)) {
      *row = i;
      return 1;
    }
  }
  return 0;
}

std::int32_t RecordNamespaceDeclaration(PathWalk* walk, const char* prefix,
                                        std::uint64_t prefixLength, const char* value,
                                        std::uint64_t valueLength) {
  if (walk == nullptr || walk->namespaces == nullptr || value == nullptr || valueLength < 2 ||
      prefix == nullptr || prefixLength == 0) {
    return kPathErrParam;
  }
  const char* uri = nullptr;
  std::uint64_t uriLength = 0;
  // A value that cannot be unquoted is skipped with 0, as is a URI that no row holds, so neither
  // stops the walk.
  if (TrimQuotedValue(value, valueLength, &uri, &uriLength) != 1) return 0;
  for (std::uint32_t i = 0; !IsEndRow(walk->namespaces[i]); ++i) {
    NamespaceRow& row = walk->namespaces[i];
    if (row.uri == nullptr || row.uri[0] == '\0') continue;
    if (SameNamespaceUri(row.uri, UriLength(row, i), uri, uriLength) != 1) continue;
    // The first declaration of a namespace holds for the rest of the walk.
    if (row.declaredPrefix == nullptr || row.declaredPrefixLength == 0) {
      // Only the pointer is kept, so the prefix's text must outlive its use through this table.
      row.declaredPrefix = prefix;
      row.declaredPrefixLength = prefixLength;
    }
    return 0;
  }
  return 0;
}

}  // namespace pushscan
