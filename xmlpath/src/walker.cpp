// The document walker: WalkDocument, CheckDeclaration, HandleMarkup and HandleTextRun.
#include "xmlpath/src/bytes.h"
#include "xmlpath/src/walk_index.h"

namespace pushscan {
namespace {

// Guards the operations below, which can each be called on their own: both the text record and its
// text pointer must be set. The length isn't checked here.
bool HasText(const PathWalk* walk) {
  return walk != nullptr && walk->text != nullptr && walk->text->text != nullptr;
}

// "<!": a CDATA section is a text run; comments and document type declarations are skipped.
std::int32_t HandleExclamation(PathWalk* walk, std::uint64_t* position) {
  const char* text = walk->text->text;
  const std::uint64_t length = walk->text->length;
  const std::uint64_t at = *position;
  const std::uint64_t remaining = length - at;
  // The length test comes first so that text[at + 2] is only read inside the text; "<!>" counts as
  // too short as well.
  if (remaining < 3 || text[at + 2] == '>') return kPathErrTooShort;
  static constexpr char kCdata[] = "<![CDATA[";
  constexpr std::uint64_t kCdataLength = sizeof kCdata - 1;
  if (remaining > kCdataLength && EqualBytes(text + at, kCdata, kCdataLength) == 1) {
    const std::uint64_t content = at + kCdataLength;
    const void* close = FindBytes(text + content, length - content, "]]>", 3);
    if (close == nullptr) return kPathErrUnterminated;
    // end is the offset of "]]>", so end + 2 is its ">". For "<![CDATA[ab]]>" at 0, content is 9,
    // end is 11 and position becomes 13.
    const auto end = static_cast<std::uint64_t>(static_cast<const char*>(close) - text);
    // An empty section records nothing; only running out of memory stops the walk.
    const std::int32_t recorded = end > content ? RecordTextSpan(walk, content, end - content) : 0;
    *position = end + 2;
    return recorded == kPathErrNoMemory ? kPathErrNoMemory : 0;
  }
  const std::uint64_t gt = xml::FindFrom(text, length, at + 1, '>');
  if (gt == length) return kPathErrUnterminated;
  *position = gt;
  return 0;
}

}  // namespace

// Checks the declaration, then hands each non-space byte to a handler that leaves position on the
// last byte it used; the loop then steps past it. A nonzero result ends the loop before that step.
std::int32_t WalkDocument(PathWalk* walk) {
  if (!HasText(walk)) return kPathErrParam;
  const std::int32_t declaration = CheckDeclaration(walk);
  if (declaration != 0) return declaration;
  const char* text = walk->text->text;
  const std::uint64_t length = walk->text->length;
  // The declaration is walked again from its first byte; HandleMarkup passes over it as "<?"
  // markup.
  std::uint64_t position = 0;
  std::int32_t result = 0;
  while (position < length) {
    const char c = text[position];
    if (xml::IsSpace(c)) {
      ++position;
      continue;
    }
    result = c == '<' ? HandleMarkup(walk, &position) : HandleTextRun(walk, &position);
    if (result != 0) break;
    ++position;
  }
  // The loop broke before stepping, so this moves stopOffset just past the root's end tag and
  // turns the internal code into success. Whatever follows the root isn't read.
  if (result == kPathRootClosed) {
    ++position;
    result = 0;
  }
  walk->text->stopOffset = position;
  xml::ReleaseCurrentPath(walk);
  return result;
}

// Finds the first "<?xml" anywhere in the text. With one space before it, at is 1, which is stored
// as stopOffset and reported as misplaced.
std::int32_t CheckDeclaration(PathWalk* walk) {
  if (!HasText(walk) || walk->text->length == 0) return kPathErrParam;
  const char* text = walk->text->text;
  const std::uint64_t length = walk->text->length;
  if (length <= 5) return kPathErrTooShort;
  const void* found = FindBytes(text, length, "<?xml", 5);
  if (found == nullptr) return kPathErrNoDeclaration;
  const auto at = static_cast<std::uint64_t>(static_cast<const char*>(found) - text);
  // The byte after "<?xml" must be whitespace; at the very end there is none.
  if (at + 5 >= length || !xml::IsSpace(text[at + 5])) return kPathErrNoDeclaration;
  if (at == 0) return 0;
  walk->text->stopOffset = at;
  return kPathErrDeclarationNotAtStart;
}

std::int32_t HandleMarkup(PathWalk* walk, std::uint64_t* position) {
  if (!HasText(walk) || position == nullptr || *position >= walk->text->length) {
    return kPathErrParam;
  }
  const char* text = walk->text->text;
  const std::uint64_t length = walk->text->length;
  const std::uint64_t at = *position;
  // A "<" that is the last byte has nothing after it: it starts no markup.
  const char next = at + 1 < length ? text[at + 1] : '\0';
  if (next == '!') return HandleExclamation(walk, position);
  const bool isTag = next == '/' || xml::IsAsciiLetter(next);
  // Also catches the "\0" set above for a "<" at the very end.
  if (next != '?' && !isTag) return kPathErrBadMarkup;
  const std::uint64_t gt = xml::FindFrom(text, length, at + 1, '>');
  if (gt == length) return kPathErrUnterminated;
  std::int32_t result = 0;
  if (next == '/') {
    // The span counts from "<" and leaves out ">": "</a>" gives 3.
    result = HandleEndTag(walk, at, gt - at);
  } else if (next != '?') {
    result = HandleStartTag(walk, at, gt - at);
  }
  *position = gt;
  return result;
}

std::int32_t HandleTextRun(PathWalk* walk, std::uint64_t* position) {
  if (!HasText(walk) || position == nullptr || *position >= walk->text->length) {
    return kPathErrParam;
  }
  const char* text = walk->text->text;
  const std::uint64_t length = walk->text->length;
  const std::uint64_t start = *position;
  const std::uint64_t lt = xml::FindFrom(text, length, start, '<');
  if (lt == length) return kPathErrUnterminated;
  // Only the end needs trimming, because WalkDocument has already skipped whitespace before the
  // run. position then stops at lt - 1, so the loop's step lands on "<".
  const std::uint64_t runLength = xml::TrimEnd(text + start, lt - start);
  const std::int32_t result = RecordTextSpan(walk, start, runLength);
  *position = lt - 1;
  return result;
}

}  // namespace pushscan
