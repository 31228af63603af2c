// Tag tokens: the attribute reader, SplitPrefix, TrimQuotedValue.
#include "xmlpath/src/bytes.h"
#include "xmlpath/src/tokens_internal.h"

namespace pushscan {
namespace xml {

// Picks names and values out of tag and path text without copying; results are offsets, or
// pointers and lengths into the caller's bytes. BareAttributeName starts NextAttribute where
// TagNameEnd stops, while SplitPrefix and TrimQuotedValue each work alone on one span. Those three
// return 1 or 0, and a 0 leaves the outputs untouched.
std::uint64_t TagNameEnd(const char* text, std::uint64_t length) {
  return FindSpaceFrom(text, length, 0);
}

int BareAttributeName(const char* segment, std::uint64_t length, const char** name,
                      std::uint64_t* nameLength) {
  if (segment == nullptr || length == 0) return 0;  // an empty last segment
  std::uint64_t cursor = TagNameEnd(segment, length);
  TagAttribute attribute{};
  TagAttribute last{};
  bool any = false;
  for (;;) {
    const int step = NextAttribute(segment, length, &cursor, &attribute);
    if (step < 0) return 0;
    if (step == 0) break;
    last = attribute;
    any = true;
  }
  // Only the last attribute decides: "item id" gives id, while item id="7" has a value and gives
  // 0.
  if (!any || last.value != nullptr || last.name == nullptr) return 0;
  if (name != nullptr) *name = last.name;
  if (nameLength != nullptr) *nameLength = last.nameLength;
  return 1;
}

}  // namespace xml

// Cuts at the first colon: "a:b:c" gives "a" and "b:c". An empty side, or the prefix when there is
// no colon, is not written although the result is 1, so callers must preset the outputs.
int SplitPrefix(const char* text, std::uint64_t length, const char** prefix,
                std::uint64_t* prefixLength, const char** local, std::uint64_t* localLength) {
  const bool wantPrefix = prefix != nullptr && prefixLength != nullptr;
  const bool wantLocal = local != nullptr && localLength != nullptr;
  if (text == nullptr || length == 0 || (!wantPrefix && !wantLocal)) return 0;
  const std::uint64_t colon = xml::FindFrom(text, length, 0, ':');
  if (colon == length) {
    if (wantLocal) {
      *local = text;
      *localLength = length;
    }
    return 1;
  }
  if (wantPrefix && colon > 0) {
    *prefix = text;
    *prefixLength = colon;
  }
  if (wantLocal && colon + 1 < length) {
    *local = text + colon + 1;
    *localLength = length - colon - 1;
  }
  return 1;
}

int TrimQuotedValue(const char* value, std::uint64_t length, const char** inner,
                    std::uint64_t* innerLength) {
  // A single byte cannot be both quotes: at least two bytes are needed.
  if (value == nullptr || length < 2 || inner == nullptr || innerLength == nullptr) return 0;
  if (value[0] != '"' || value[length - 1] != '"') return 0;
  // The limit length - 1 keeps the skip off the closing quote. For "  ab " with its quotes, 7
  // bytes, begin is 3 and end drops from 6 to 5, leaving 2 bytes.
  std::uint64_t begin = xml::SkipSpaceFrom(value, length - 1, 1);
  std::uint64_t end = length - 1;
  while (end > begin && xml::IsSpace(value[end - 1])) --end;
  *inner = value + begin;
  *innerLength = end - begin;
  return 1;
}

}  // namespace pushscan
