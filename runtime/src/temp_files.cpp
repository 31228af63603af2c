// Uniquely named temporary files: CreateTempStream over mkstemp.
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "runtime/files.h"
#include "runtime/memory_text.h"

namespace pushscan {

std::FILE* CreateTempStream(const char* directory, char* name, std::int16_t mode) {
  if (name == nullptr || mode != kOpenCreate || TextLength(name) > kTempNameMax) return nullptr;
  if (directory != nullptr && directory[0] == '\0') return nullptr;
  char path[kPathCapacity];
  const int length = JoinPath(directory, name, path, kTempPathCapacity);
  if (length < 1 || length > kTempPathCapacity - 1) return nullptr;
  FillBytesInt(path + length, 'X', kTempSuffixLength);
  path[length + kTempSuffixLength] = '\0';
  const int fd = ::mkstemp(path);
  if (fd < 0) return nullptr;
  std::FILE* stream = ::fdopen(fd, "w+b");
  if (stream == nullptr) {
    // Nobody learns this file's name, so nobody else could ever remove it.
    ::close(fd);
    ::unlink(path);
    return nullptr;
  }
  CopyText(path + length, name + TextLength(name));
  return stream;
}

}  // namespace pushscan
