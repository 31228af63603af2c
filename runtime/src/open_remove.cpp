// Files by path: OpenStream in the four open modes, CloseStream, RemoveFileAt.
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "runtime/files.h"

namespace pushscan {
namespace {

// Builds directory/name into path; false unless it is 1 to kPathCapacity - 1 long.
bool BuildPath(const char* directory, const char* name, char (&path)[kPathCapacity]) {
  const int length = JoinPath(directory, name, path, kPathCapacity);
  return length >= 1 && length <= kPathCapacity - 1;
}

// Opens an existing file as it is, or creates it, in one call: trying "r+b" and
// then "w+b" would empty a file that appeared, or that "r+b" failed on for a
// passing reason, in between.
std::FILE* OpenKeptOrCreated(const char* path) {
  const int fd = ::open(path, O_RDWR | O_CREAT, 0666);
  if (fd < 0) return nullptr;
  std::FILE* stream = ::fdopen(fd, "r+b");
  if (stream == nullptr) {
    ::close(fd);
    return nullptr;
  }
  if (std::fseek(stream, 0, SEEK_END) != 0) {
    std::fclose(stream);
    return nullptr;
  }
  return stream;
}

}  // namespace

std::FILE* OpenStream(const char* directory, const char* name, std::int16_t mode) {
  if (mode < kOpenReadOnly || mode > kOpenAtEnd) return nullptr;
  char path[kPathCapacity];
  if (!BuildPath(directory, name, path)) return nullptr;
  switch (mode) {
    case kOpenReadOnly: return std::fopen(path, "rb");
    case kOpenReadWrite: return std::fopen(path, "r+b");
    case kOpenCreate: return std::fopen(path, "w+b");
    default: return OpenKeptOrCreated(path);
  }
}

int CloseStream(std::FILE* stream) { return std::fclose(stream) == 0 ? 0 : -1; }

std::int16_t RemoveFileAt(const char* directory, const char* name) {
  char path[kPathCapacity];
  if (!BuildPath(directory, name, path)) return kErrParam;
  if (::unlink(path) == 0 || errno == ENOENT) return 0;
  return kErrIO;
}

}  // namespace pushscan
