// Tags of the walk: HandleStartTag, HandleEndTag and HandleAttribute.
#include "xmlpath/src/bytes.h"
#include "xmlpath/src/tokens_internal.h"
#include "xmlpath/src/walk_index.h"

namespace pushscan {
namespace {

// Turns one tag at a time into changes of the walk's current path and into recorded matches. A
// start tag is split into name and attributes, the element number rises, the name and the plain
// attributes join the path, and the attribute recorder then runs on that path. Namespace
// declarations go to RecordNamespaceDeclaration instead. An empty-element tag is also recorded and
// closed at once; otherwise the end tag does both. Names and values are pointers into the walk's
// text, so it must stay in place meanwhile.
constexpr std::uint32_t kInlineAttributes = 8;

bool HasText(const PathWalk* walk) {
  return walk != nullptr && walk->text != nullptr && walk->text->text != nullptr;
}

// Subtracting after the first test avoids a sum that could wrap. With a text of 10 bytes and
// offset 7, a span of 3 passes and 4 fails.
bool InsideText(const PathWalk* walk, std::uint64_t offset, std::uint64_t span) {
  return offset < walk->text->length && span <= walk->text->length - offset;
}

// The attributes of one start tag: a small inline array, or a block for large tags.
struct AttributeArray {
  TagAttribute inlineItems[kInlineAttributes];
  // Points into the object itself, so a copied AttributeArray would refer to the original's
  // storage; pass it by pointer.
  TagAttribute* items = inlineItems;
  bool owned = false;
  ~AttributeArray() {
    if (owned) FreeBlock(items);
  }
};

// Reads the tag's attributes with the tokenizer, once for a small tag; a large
// one is counted first and read again into a block of its size.
std::int32_t ReadAttributes(const char* content, std::uint64_t length, std::uint64_t nameEnd,
                            AttributeArray* array, std::uint32_t* count) {
  std::uint64_t cursor = nameEnd;
  std::uint32_t n = 0;
  TagAttribute attribute{};
  for (int step = 0; (step = xml::NextAttribute(content, length, &cursor, &attribute)) != 0;) {
    // Tested before the increment, so the count stays below kTokenError.
    if (step < 0 || n == kTokenError - 1) return kPathErrBadMarkup;
    if (n < kInlineAttributes) array->inlineItems[n] = attribute;
    ++n;
  }
  *count = n;
  if (n <= kInlineAttributes) return 0;
  array->items = static_cast<TagAttribute*>(AllocZeroed(sizeof(TagAttribute) * n));
  if (array->items == nullptr) return kPathErrNoMemory;
  array->owned = true;
  // The same bytes are read from the same start, so the n reads that succeeded before succeed
  // again and their results need no check.
  cursor = nameEnd;
  for (std::uint32_t i = 0; i < n; ++i) xml::NextAttribute(content, length, &cursor, &array->items[i]);
  return 0;
}

bool StartsWithXmlns(const TagAttribute& attribute) {
  return attribute.nameLength >= 5 && EqualBytes(attribute.name, "xmlns", 5) == 1;
}

// Runs HandleAttribute over the tag's attributes, keeping the plain ones at the front.
std::int32_t HandleAttributes(PathWalk* walk, TagToken* token, std::uint32_t* plainCount) {
  // Since plain never passes i, a move overwrites no unread attribute. For xmlns:p, id, xmlns,
  // lang, id moves to slot 0, lang to slot 1, and plain ends as 2.
  std::uint32_t plain = 0;
  for (std::uint32_t i = 0; i < token->attributeCount; ++i) {
    std::uint32_t isDeclaration = 0;
    const std::int32_t result = HandleAttribute(walk, &token->attributes[i], &isDeclaration);
    if (result != 0) return result;
    if (isDeclaration == 0) token->attributes[plain++] = token->attributes[i];
  }
  *plainCount = plain;
  return 0;
}

}  // namespace

std::int32_t HandleStartTag(PathWalk* walk, std::uint64_t tagOffset, std::uint64_t tagSpan) {
  if (!HasText(walk) || tagSpan == 0 || !InsideText(walk, tagOffset, tagSpan)) return kPathErrParam;
  const char* content = walk->text->text + tagOffset + 1;
  std::uint64_t contentLength = tagSpan - 1;
  // The span runs from "<" up to, but not including, ">". "<br/>" has span 4 and content "br/",
  // which loses its slash here; "<br />" also needs the trim below.
  const bool empty = contentLength > 0 && content[contentLength - 1] == '/';
  if (empty) --contentLength;
  contentLength = xml::TrimEnd(content, contentLength);
  // The tokenizer's split: the name up to the first whitespace, then the attributes.
  const std::uint64_t nameEnd = xml::TagNameEnd(content, contentLength);
  if (contentLength == 0 || nameEnd == 0) return kPathErrBadMarkup;
  AttributeArray array;
  std::uint32_t count = 0;
  const std::int32_t read = ReadAttributes(content, contentLength, nameEnd, &array, &count);
  if (read != 0) return read;
  TagToken token{content, nameEnd, array.items, count};
  // Recorded matches carry this number and RecordElementMatch uses it to spot repeats, so it must
  // not wrap, and it rises before anything of this element is recorded.
  if (walk->elementCount == UINT32_MAX) return kPathErrNoMemory;
  walk->elementCount += 1;
  std::int32_t result = AppendPathSegment(walk, '/', token.name, token.nameLength);
  if (result != 0) return result;
  if (count > 0) {
    std::uint32_t plain = 0;
    result = HandleAttributes(walk, &token, &plain);
    // Runs once all attributes are on the path. A tag with only declarations skips it, because the
    // recorder refuses a count of 0.
    if (result == 0 && plain > 0) result = RecordAttributeMatches(walk, token.attributes, plain);
    if (result != 0) return result;
  }
  if (!empty) return 0;
  // The offset is one past ">": "<br/>" at 10 has span 4, which gives 15. Recording comes before
  // CloseElement, while the path still holds this element.
  if (RecordElementMatch(walk, tagOffset + tagSpan + 1, 1) != 0) return kPathErrParam;
  return CloseElement(walk, token.name, token.nameLength);
}

std::int32_t HandleAttribute(PathWalk* walk, const TagAttribute* attribute,
                             std::uint32_t* isDeclaration) {
  if (!HasText(walk) || attribute == nullptr || attribute->name == nullptr) return kPathErrParam;
  // A value keeps its quotes, so id="" has length 2 and passes; a name without "=" has a null
  // value and is refused.
  if (attribute->value == nullptr || attribute->valueLength == 0) return kPathErrBadAttribute;
  // The tokenizer takes everything before "=" as the name, so a stray word, as in a b="1", shows
  // up as whitespace inside it.
  if (xml::FindSpaceFrom(attribute->name, attribute->nameLength, 0) != attribute->nameLength ||
      FindByte(attribute->value, attribute->valueLength, '<') != nullptr) {
    return kPathErrBadAttribute;
  }
  if (StartsWithXmlns(*attribute)) {
    // xmlns:p declares p; a bare xmlns records the text "xmlns" itself.
    const bool hasColon = FindByte(attribute->name, attribute->nameLength, ':') != nullptr;
    const char* prefix = hasColon ? attribute->name + 6 : attribute->name;
    const std::uint64_t prefixLength = hasColon ? attribute->nameLength - 6 : attribute->nameLength;
    if (isDeclaration != nullptr) *isDeclaration = 1;
    return RecordNamespaceDeclaration(walk, prefix, prefixLength, attribute->value,
                                      attribute->valueLength);
  }
  if (isDeclaration != nullptr) *isDeclaration = 0;
  const std::int32_t result = AppendPathSegment(walk, ' ', attribute->name, attribute->nameLength);
  if (result != 0) return result;
  return AppendPathSegment(walk, '=', attribute->value, attribute->valueLength);
}

std::int32_t HandleEndTag(PathWalk* walk, std::uint64_t tagOffset, std::uint64_t tagSpan) {
  // An end tag spans at least "</" before its ">".
  if (!HasText(walk) || tagOffset == 0 || tagSpan < 2 || !InsideText(walk, tagOffset, tagSpan)) {
    return kPathErrParam;
  }
  // An entry whose last match already carries the current element number is passed over, so text
  // recorded for this element is not followed by an empty match.
  if (RecordElementMatch(walk, tagOffset, 0) != 0) return kPathErrParam;
  return CloseElement(walk, walk->text->text + tagOffset + 2, tagSpan - 2);
}

}  // namespace pushscan
