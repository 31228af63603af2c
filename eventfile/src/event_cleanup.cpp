// Removal of a user's own event files that have outlived every reader.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "eventfile/event_tools.h"
#include "eventfile/src/event_name.h"

namespace pushscan {
namespace {

// Only our own regular files: a link is never followed or removed, and another
// user's file is not ours to judge (in sticky /tmp it could not be removed anyway).
bool IsOwnOldFile(int directoryFd, const char* name, std::time_t now, std::int32_t maxAgeSeconds) {
  struct stat info {};
  if (fstatat(directoryFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return S_ISREG(info.st_mode) && info.st_uid == geteuid() && now - info.st_mtime >= maxAgeSeconds;
}

}  // namespace

std::int32_t RemoveOldEventFiles(const char* directory, std::time_t now,
                                 std::int32_t maxAgeSeconds) {
  if (directory == nullptr || maxAgeSeconds < 0) return -1;
  const int directoryFd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directoryFd < 0) return -1;
  DIR* listing = fdopendir(directoryFd);
  if (listing == nullptr) {
    close(directoryFd);
    return -1;
  }
  std::int32_t removed = 0;
  while (const dirent* entry = readdir(listing)) {
    if (!event_name::HasNameShape(entry->d_name)) continue;
    if (IsOwnOldFile(directoryFd, entry->d_name, now, maxAgeSeconds) &&
        unlinkat(directoryFd, entry->d_name, 0) == 0) {
      ++removed;
    }
  }
  closedir(listing);
  return removed;
}

}  // namespace pushscan
