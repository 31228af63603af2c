// Path joining within a fixed buffer: JoinPath.
#include "runtime/files.h"
#include "runtime/memory_text.h"

namespace pushscan {

int JoinPath(const char* directory, const char* name, char* out, int outSize) {
  if (name == nullptr || out == nullptr || outSize <= 0) return kErrParam;
  out[0] = '\0';
  int length = 0;
  if (directory != nullptr) {
    length = TextLength(directory);
    if (length < 1 || length >= outSize) return kErrParam;
    CopyText(directory, out);
    if (out[length - 1] != '/') {
      if (length + 1 >= outSize) return kErrParam;
      length = AppendText("/", out);
    }
  }
  const int nameLength = TextLength(name);
  // Compared as a difference so that no sum of two lengths can overflow.
  if (nameLength < 1 || nameLength >= outSize - length) return kErrParam;
  return AppendText(name, out);
}

}  // namespace pushscan
