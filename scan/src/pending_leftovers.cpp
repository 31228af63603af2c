// Temporary files of killed scans: recognised by their name and uid, removed once an hour old.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "scan/output_file.h"

namespace pushscan::scan {
namespace {

constexpr std::time_t kStaleSeconds = 3600;
constexpr char kSuffix[] = ".part";
constexpr std::size_t kRandomLength = 6;  // mkostemps' XXXXXX

bool IsRandomPart(const std::string& text) {
  if (text.size() != kRandomLength) return false;
  for (char c : text) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!plain) return false;
  }
  return true;
}

}  // namespace

bool IsPendingFileName(const std::string& name, uid_t uid) {
  const std::string prefix = ".pushscan-" + std::to_string(uid) + "-";
  const std::size_t suffix = sizeof kSuffix - 1;
  if (name.size() != prefix.size() + kRandomLength + suffix) return false;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  if (name.compare(name.size() - suffix, suffix, kSuffix) != 0) return false;
  return IsRandomPart(name.substr(prefix.size(), kRandomLength));
}

void RemoveStalePendingFiles(const std::string& dir, std::time_t now) {
  if (now == 0) now = std::time(nullptr);
  DIR* folder = opendir(dir.c_str());
  if (folder == nullptr) return;
  const uid_t uid = getuid();
  while (const dirent* entry = readdir(folder)) {
    if (!IsPendingFileName(entry->d_name, uid)) continue;
    struct stat info {};
    // A regular file only, and by its own time: a symbolic link is not ours to follow.
    if (fstatat(dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode) || now - info.st_mtime < kStaleSeconds)
      continue;
    unlinkat(dirfd(folder), entry->d_name, 0);
  }
  closedir(folder);
}

}  // namespace pushscan::scan
