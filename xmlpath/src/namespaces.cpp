// The namespace table and its operations: CopyNamespaceTable, SameNamespaceUri, FindDeclaredPrefix, RecordNamespaceDeclaration.
#include <cstddef>

#include "pushscan_config.h"
#include "xmlpath/src/bytes.h"
#include "xmlpath/src/walk_index.h"
#include "xmlpath/xmlpath_layers.h"

namespace pushscan {
namespace {

// "http://" + host + path, built at compile time from the build setting.
template <std::size_t N>
struct UriText {
  char bytes[N];
};

template <std::size_t HostSize, std::size_t PathSize>
constexpr UriText<7 + HostSize - 1 + PathSize> MakeUri(const char (&host)[HostSize],
                                                       const char (&path)[PathSize]) {
  UriText<7 + HostSize - 1 + PathSize> uri{};
  const char scheme[] = "http://";
  std::size_t at = 0;
  for (std::size_t i = 0; i < 7; ++i) uri.bytes[at++] = scheme[i];
  for (std::size_t i = 0; i + 1 < HostSize; ++i) uri.bytes[at++] = host[i];
  for (std::size_t i = 0; i < PathSize; ++i) uri.bytes[at++] = path[i];
  return uri;
}

constexpr auto kUriCommon = MakeUri(kNamespaceHost, "/ns/cmd/2008/07/common/");
constexpr auto kUriMaker2008 = MakeUri(kNamespaceHost, "/ns/cmd/2008/07/velmo/");
constexpr auto kUriPrint = MakeUri(kNamespaceHost, "/ns/wdp/2008/01/print/");
constexpr auto kUriMaker2010 = MakeUri(kNamespaceHost, "/ns/cmd/2010/05/velmo/");

constexpr std::size_t kNamespaceRows = 5;
constexpr NamespaceRow kNamespaceTable[kNamespaceRows] = {
    {kUriCommon.bytes, "ivec", nullptr, 0},
    {kUriMaker2008.bytes, "mfx", nullptr, 0},
    {kUriPrint.bytes, "tprn", nullptr, 0},
    {kUriMaker2010.bytes, "ikw", nullptr, 0},
    {nullptr, nullptr, nullptr, 0},
};

bool IsEndRow(const NamespaceRow& row) { return row.uri == nullptr && row.fixedPrefix == nullptr; }

std::uint64_t UriLength(const char* uri) {
  const int length = TextLength(uri);
  return length > 0 ? static_cast<std::uint64_t>(length) : 0;
}

}  // namespace

const NamespaceRow* NamespaceTable() { return kNamespaceTable; }
const char* NamespaceUri2010() { return kUriMaker2010.bytes; }

int CopyNamespaceTable(NamespaceRow** table) {
  if (table == nullptr) return 0;
  auto* copy = static_cast<NamespaceRow*>(AllocZeroed(sizeof kNamespaceTable));
  if (copy == nullptr) return 0;
  MoveBytes(kNamespaceTable, copy, sizeof kNamespaceTable);
  *table = copy;
  return 1;
}

int SameNamespaceUri(const char* a, std::uint64_t aLength, const char* b, std::uint64_t bLength) {
  if (a == nullptr || b == nullptr || aLength == 0 || bLength == 0) return 0;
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
  if (TrimQuotedValue(value, valueLength, &uri, &uriLength) != 1) return 0;
  for (std::uint32_t i = 0; !IsEndRow(walk->namespaces[i]); ++i) {
    NamespaceRow& row = walk->namespaces[i];
    if (row.uri == nullptr || row.uri[0] == '\0') continue;
    if (SameNamespaceUri(row.uri, UriLength(row.uri), uri, uriLength) != 1) continue;
    // The first declaration of a namespace holds for the rest of the walk.
    if (row.declaredPrefix == nullptr || row.declaredPrefixLength == 0) {
      row.declaredPrefix = prefix;
      row.declaredPrefixLength = prefixLength;
      xml::ForgetAllMatches(walk);
    }
    return 0;
  }
  return 0;
}

}  // namespace pushscan
