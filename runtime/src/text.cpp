// Zero-terminated texts: TextLength, TextSize, CompareText, CopyText, AppendText.
#include <cstring>

#include "runtime/memory_text.h"

namespace pushscan {

// Measures, compares and builds zero-terminated text. Copying and appending take no buffer size,
// so the caller must already have room for the result and its terminator. Both return the length
// of the finished text, without the terminator.
int TextLength(const char* text) {
  if (text == nullptr) return kErrParam;
  return static_cast<int>(std::strlen(text));
}

int TextSize(const char* text) { return TextLength(text) + 1; }

int CompareText(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return kErrParam;
  int order = std::strcmp(a, b);  // strcmp compares as unsigned char
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

int CopyText(const char* source, char* destination) {
  if (source == nullptr || destination == nullptr) return kErrParam;
  std::size_t length = std::strlen(source);
  std::memcpy(destination, source, length + 1);
  return static_cast<int>(length);
}

int AppendText(const char* source, char* destination) {
  if (destination == nullptr || source == nullptr) return kErrParam;
  std::size_t start = std::strlen(destination);
  std::size_t length = std::strlen(source);
  // The extra byte brings the terminator along: appending "cd" to "ab" copies 3 bytes to index 2
  // and returns 4.
  std::memcpy(destination + start, source, length + 1);
  return static_cast<int>(start + length);
}

}  // namespace pushscan
