// Tag tokens: TokenizeTag and its attribute reader, SplitAttributePath, FindSegmentEnd, SplitPrefix, TrimQuotedValue.
#include "xmlpath/src/bytes.h"
#include "xmlpath/src/tokens_internal.h"

namespace pushscan {
namespace xml {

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
  if (!any || last.value != nullptr || last.name == nullptr) return 0;
  if (name != nullptr) *name = last.name;
  if (nameLength != nullptr) *nameLength = last.nameLength;
  return 1;
}

std::uint32_t CountAttributes(const char* text, std::uint64_t length) {
  return TokenizeTag(text, length, nullptr);
}

}  // namespace xml

namespace {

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
    const bool noRoom = token != nullptr &&
                        (token->attributes == nullptr || count >= token->attributeCount);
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
      slash == nullptr ? length : static_cast<std::uint64_t>(static_cast<const char*>(slash) - text);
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
  while (FindSegmentEnd(segment, remaining, &end) == 1 && end < remaining) {
    segment += end + 1;
    remaining -= end + 1;
  }
  return xml::BareAttributeName(segment, remaining, name, nameLength);
}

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
  std::uint64_t begin = xml::SkipSpaceFrom(value, length - 1, 1);
  std::uint64_t end = length - 1;
  while (end > begin && xml::IsSpace(value[end - 1])) --end;
  *inner = value + begin;
  *innerLength = end - begin;
  return 1;
}

}  // namespace pushscan
