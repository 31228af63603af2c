// The reference walk: WalkDocument, the markup kinds, tags and attributes, and the current path as one text.
#include "tests/xmlpath/oracle/oracle.h"
#include "xmlpath/src/bytes.h"

namespace pushscan::oracle {
namespace {

// Reads the document front to back, one piece of markup or text run at a time, and keeps the
// current path as one text such as cmd/a x="1". Start tags and their attributes extend that text,
// end tags cut its last segment, and the recorders are called while it still describes the open
// element. Each handler leaves the position on the last byte it used, and WalkDocument steps past
// it. Namespace declarations met on the way decide how later prefixes are written into the path
// and compared at end tags.
bool HasText(const PathWalk* walk) {
  return walk != nullptr && walk->text != nullptr && walk->text->text != nullptr;
}

bool InsideText(const PathWalk* walk, std::uint64_t offset, std::uint64_t span) {
  // Subtracting avoids a sum that could wrap. With length 10 and offset 8, a span of 2 fits and a
  // span of 3 does not.
  return offset < walk->text->length && span <= walk->text->length - offset;
}

std::uint64_t CurrentLength(const PathWalk* walk) {
  return walk->currentPath == nullptr ? 0
                                      : static_cast<std::uint64_t>(TextLength(walk->currentPath));
}

// A new current path: the old one and the pieces after it.
std::int32_t Extend(PathWalk* walk, const char* a, std::uint64_t aLength, const char* b,
                    std::uint64_t bLength, const char* c, std::uint64_t cLength) {
  const std::uint64_t old = CurrentLength(walk);
  // The extra zeroed byte ends the text, and CurrentLength relies on it to measure the path.
  auto* grown = static_cast<char*>(AllocZeroed(old + aLength + bLength + cLength + 1));
  if (grown == nullptr) return kPathErrNoMemory;
  if (old > 0) MoveBytes(walk->currentPath, grown, old);
  MoveBytes(a, grown + old, aLength);
  MoveBytes(b, grown + old + aLength, bLength);
  MoveBytes(c, grown + old + aLength + bLength, cLength);
  // The old path is freed after its bytes are copied, and a failed allocation above leaves it
  // untouched.
  FreeBlock(walk->currentPath);
  walk->currentPath = grown;
  return 0;
}

// The fixed prefix that replaces the declared prefix before the first ":" of a name, or null.
const char* MappedPrefix(const PathWalk* walk, const char* name, std::uint64_t length,
                         std::uint64_t* colon) {
  *colon = xml::FindFrom(name, length, 0, ':');
  std::uint32_t row = 0;
  // A name without a colon has no prefix to map. For "p:x" the colon is at 1 and "p" is looked up;
  // callers then put the text from the colon on, ":x", after the fixed prefix.
  if (*colon == length || FindDeclaredPrefix(walk, name, *colon, &row) != 1) return nullptr;
  return walk->namespaces[row].fixedPrefix;
}

// The start of the current path's last segment, cut from the front as a path is.
std::uint64_t LastSegmentStart(const char* path, std::uint64_t length) {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  // For "cmd/a/b" the start moves from 0 to 4 to 6; the segment at 6 reaches the end of the path,
  // so 6 is returned.
  while (FindSegmentEnd(path + start, length - start, &end) == 1 && start + end < length) {
    start += end + 1;
  }
  return start;
}

bool SameUpToSpace(const char* a, std::uint64_t aLength, const char* b, std::uint64_t bLength) {
  // A path segment carries its attributes after a space, so the segment a x="1" has to equal the
  // end tag name a.
  return xml::SameSpan(a, xml::FindSpaceFrom(a, aLength, 0), b, xml::FindSpaceFrom(b, bLength, 0));
}

// "<!": a CDATA section is a text run; comments and document type declarations are skipped.
std::int32_t HandleExclamation(PathWalk* walk, std::uint64_t* position) {
  const char* text = walk->text->text;
  const std::uint64_t length = walk->text->length;
  const std::uint64_t at = *position;
  const std::uint64_t remaining = length - at;
  // The length test comes first, so the third byte is read only when it exists.
  if (remaining < 3 || text[at + 2] == '>') return kPathErrTooShort;
  static constexpr char kCdata[] = "<![CDATA[";
  constexpr std::uint64_t kCdataLength = sizeof kCdata - 1;
  if (remaining > kCdataLength && EqualBytes(text + at, kCdata, kCdataLength) == 1) {
    const std::uint64_t content = at + kCdataLength;
    const void* close = FindBytes(text + content, length - content, "]]>", 3);
    if (close == nullptr) return kPathErrUnterminated;
    const auto end = static_cast<std::uint64_t>(static_cast<const char*>(close) - text);
    // For "<![CDATA[y]]>" at offset 0, content is 9 and end is 10, giving one byte of text, and
    // the position moves to 12, the closing ">". An empty section records nothing.
    const std::int32_t recorded = end > content ? RecordTextSpan(walk, content, end - content) : 0;
    *position = end + 2;
    // Running out of memory is the one recorder failure that stops the walk here; HandleTextRun
    // passes on whatever its recorder returns.
    return recorded == kPathErrNoMemory ? kPathErrNoMemory : 0;
  }
  const std::uint64_t gt = xml::FindFrom(text, length, at + 1, '>');
  if (gt == length) return kPathErrUnterminated;
  *position = gt;
  return 0;
}

}  // namespace

std::int32_t WalkDocument(PathWalk* walk) {
  if (!HasText(walk)) return kPathErrParam;
  const std::int32_t declaration = CheckDeclaration(walk);
  if (declaration != 0) return declaration;
  std::uint64_t position = 0;
  std::int32_t result = 0;
  while (position < walk->text->length) {
    const char c = walk->text->text[position];
    // Skipping space here means a text run starts at its first non-space byte.
    if (xml::IsSpace(c)) {
      ++position;
      continue;
    }
    result = c == '<' ? HandleMarkup(walk, &position) : HandleTextRun(walk, &position);
    if (result != 0) break;
    ++position;
  }
  // kPathRootClosed is a signal rather than an error. It leaves the loop before the usual step, so
  // the position is moved past the root's last ">" here, and nothing after the root is read.
  if (result == kPathRootClosed) {
    ++position;
    result = 0;
  }
  // After a failed tag this is the offset of its ">", because HandleMarkup moves the position
  // before it returns the error.
  walk->text->stopOffset = position;
  FreeAndClear(&walk->currentPath);
  return result;
}

std::int32_t CheckDeclaration(PathWalk* walk) {
  if (!HasText(walk) || walk->text->length == 0) return kPathErrParam;
  const char* text = walk->text->text;
  const std::uint64_t length = walk->text->length;
  if (length <= 5) return kPathErrTooShort;
  // The whole document is searched, so a late declaration gets its own error and its offset:
  // "<a/>" in front of it gives a stop offset of 4.
  const void* found = FindBytes(text, length, "<?xml", 5);
  if (found == nullptr) return kPathErrNoDeclaration;
  const auto at = static_cast<std::uint64_t>(static_cast<const char*>(found) - text);
  // "<?xml" must be followed by a space character, so "<?xml?>" does not count as a declaration.
  if (at + 5 >= length || !xml::IsSpace(text[at + 5])) return kPathErrNoDeclaration;
  if (at == 0) return 0;
  walk->text->stopOffset = at;
  return kPathErrDeclarationNotAtStart;
}

std::int32_t HandleMarkup(PathWalk* walk, std::uint64_t* position) {
  if (!HasText(walk) || position == nullptr || *position >= walk->text->length)
    return kPathErrParam;
  const char* text = walk->text->text;
  const std::uint64_t length = walk->text->length;
  const std::uint64_t at = *position;
  const char next = at + 1 < length ? text[at + 1] : '\0';
  if (next == '!') return HandleExclamation(walk, position);
  const bool isTag = next == '/' || xml::IsAsciiLetter(next);
  if (next != '?' && !isTag) return kPathErrBadMarkup;
  const std::uint64_t gt = xml::FindFrom(text, length, at + 1, '>');
  if (gt == length) return kPathErrUnterminated;
  std::int32_t result = 0;
  if (next == '/') {
    result = HandleEndTag(walk, at, gt - at);
  } else if (next != '?') {
    result = HandleStartTag(walk, at, gt - at);
  }
  *position = gt;
  return result;
}

std::int32_t HandleTextRun(PathWalk* walk, std::uint64_t* position) {
  if (!HasText(walk) || position == nullptr || *position >= walk->text->length)
    return kPathErrParam;
  const char* text = walk->text->text;
  const std::uint64_t start = *position;
  const std::uint64_t lt = xml::FindFrom(text, walk->text->length, start, '<');
  if (lt == walk->text->length) return kPathErrUnterminated;
  const std::int32_t result = RecordTextSpan(walk, start, xml::TrimEnd(text + start, lt - start));
  *position = lt - 1;
  return result;
}

std::int32_t HandleStartTag(PathWalk* walk, std::uint64_t tagOffset, std::uint64_t tagSpan) {
  if (!HasText(walk) || tagSpan == 0 || !InsideText(walk, tagOffset, tagSpan)) return kPathErrParam;
  const char* content = walk->text->text + tagOffset + 1;
  std::uint64_t contentLength = tagSpan - 1;
  const bool empty = contentLength > 0 && content[contentLength - 1] == '/';
  if (empty) --contentLength;
  contentLength = xml::TrimEnd(content, contentLength);
  TagToken token{};
  const std::uint32_t count =
      contentLength == 0 ? kTokenError : TokenizeTag(content, contentLength, nullptr);
  if (count == kTokenError) return kPathErrBadMarkup;
  if (count > 0) {
    token.attributes = static_cast<TagAttribute*>(AllocZeroed(sizeof(TagAttribute) * count));
    if (token.attributes == nullptr) return kPathErrNoMemory;
    token.attributeCount = count;
  }
  TokenizeTag(content, contentLength, &token);
  std::int32_t result = token.nameLength == 0 ? kPathErrBadMarkup : 0;
  if (result == 0) {
    walk->elementCount += 1;
    result = AppendPathSegment(walk, '/', token.name, token.nameLength);
  }
  std::uint32_t plain = 0;
  for (std::uint32_t i = 0; result == 0 && i < count; ++i) {
    std::uint32_t isDeclaration = 0;
    result = HandleAttribute(walk, &token.attributes[i], &isDeclaration);
    if (isDeclaration == 0) token.attributes[plain++] = token.attributes[i];
  }
  if (result == 0 && plain > 0) result = RecordAttributeMatches(walk, token.attributes, plain);
  FreeBlock(token.attributes);
  if (result != 0 || !empty) return result;
  if (RecordElementMatch(walk, tagOffset + tagSpan + 1, 1) != 0) return kPathErrParam;
  return CloseElement(walk, token.name, token.nameLength);
}

std::int32_t HandleAttribute(PathWalk* walk, const TagAttribute* attribute,
                             std::uint32_t* isDeclaration) {
  if (!HasText(walk) || attribute == nullptr || attribute->name == nullptr) return kPathErrParam;
  if (attribute->value == nullptr || attribute->valueLength == 0) return kPathErrBadAttribute;
  if (xml::FindSpaceFrom(attribute->name, attribute->nameLength, 0) != attribute->nameLength ||
      FindByte(attribute->value, attribute->valueLength, '<') != nullptr) {
    return kPathErrBadAttribute;
  }
  if (attribute->nameLength >= 5 && EqualBytes(attribute->name, "xmlns", 5) == 1) {
    const bool hasColon = FindByte(attribute->name, attribute->nameLength, ':') != nullptr;
    if (isDeclaration != nullptr) *isDeclaration = 1;
    return RecordNamespaceDeclaration(walk, hasColon ? attribute->name + 6 : attribute->name,
                                      hasColon ? attribute->nameLength - 6 : attribute->nameLength,
                                      attribute->value, attribute->valueLength);
  }
  if (isDeclaration != nullptr) *isDeclaration = 0;
  const std::int32_t result = AppendPathSegment(walk, ' ', attribute->name, attribute->nameLength);
  if (result != 0) return result;
  return AppendPathSegment(walk, '=', attribute->value, attribute->valueLength);
}

std::int32_t HandleEndTag(PathWalk* walk, std::uint64_t tagOffset, std::uint64_t tagSpan) {
  if (!HasText(walk) || tagOffset == 0 || tagSpan < 2 || !InsideText(walk, tagOffset, tagSpan)) {
    return kPathErrParam;
  }
  // The match must be recorded before CloseElement cuts the element from the path. Its offset is
  // the "<" of the end tag.
  if (RecordElementMatch(walk, tagOffset, 0) != 0) return kPathErrParam;
  // "</a>" has a span of 3, which leaves a name of 1 after "</"; "</>" leaves 0, and CloseElement
  // refuses it.
  return CloseElement(walk, walk->text->text + tagOffset + 2, tagSpan - 2);
}

std::int32_t AppendPathSegment(PathWalk* walk, char joiner, const char* text,
                               std::uint64_t length) {
  if (text == nullptr || length == 0 || walk == nullptr) return kPathErrParam;
  if (walk->currentPath == nullptr) {
    if ((walk->flags & kPathLenient) == 0 && (length < 3 || EqualBytes(text, "cmd", 3) != 1)) {
      return kPathErrWrongRoot;
    }
    return Extend(walk, text, length, "", 0, "", 0);
  }
  std::uint64_t colon = 0;
  const char* fixed = MappedPrefix(walk, text, length, &colon);
  if (fixed == nullptr) return Extend(walk, &joiner, 1, text, length, "", 0);
  return Extend(walk, &joiner, 1, fixed, static_cast<std::uint64_t>(TextLength(fixed)),
                text + colon, length - colon);
}

std::int32_t CloseElement(PathWalk* walk, const char* name, std::uint64_t nameLength) {
  if (name == nullptr || nameLength == 0 || walk == nullptr || walk->currentPath == nullptr) {
    return kPathErrParam;
  }
  const std::uint64_t length = CurrentLength(walk);
  const std::uint64_t start = LastSegmentStart(walk->currentPath, length);
  const char* segment = walk->currentPath + start;
  std::uint64_t segmentLength = length - start;
  const char* endName = name;
  const std::uint64_t endNameLength = nameLength;
  std::uint64_t colon = 0;
  const char* fixed = MappedPrefix(walk, name, nameLength, &colon);
  if (fixed != nullptr) {
    const auto fixedLength = static_cast<std::uint64_t>(TextLength(fixed));
    if (segmentLength < fixedLength || EqualBytes(segment, fixed, fixedLength) != 1) {
      return kPathErrEndTagMismatch;
    }
    segment += fixedLength;
    segmentLength -= fixedLength;
    name += colon;
    nameLength -= colon;
  }
  if (!SameUpToSpace(segment, segmentLength, name, nameLength)) return kPathErrEndTagMismatch;
  if (start == 0) {
    if ((walk->flags & kPathLenient) != 0) return kPathRootClosed;
    return endNameLength == 3 && EqualBytes(endName, "cmd", 3) == 1 ? kPathRootClosed
                                                                    : kPathErrWrongRoot;
  }
  auto* shorter = static_cast<char*>(AllocZeroed(start));
  if (shorter == nullptr) return kPathErrNoMemory;
  MoveBytes(walk->currentPath, shorter, start - 1);
  FreeBlock(walk->currentPath);
  walk->currentPath = shorter;
  return 0;
}

}  // namespace pushscan::oracle
