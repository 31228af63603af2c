// Output files written whole and placed by calls that never replace an existing file.
#include "scan/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pushscan::scan {
namespace {

// The temporary names in use, for RemovePendingFilesAtOnce: a signal handler
// can read fixed buffers, not strings. A name that finds no free slot is left
// to the next scan's removal of leftovers.
constexpr int kNameSlots = 128;
char gNames[kNameSlots][PATH_MAX];
std::atomic<bool> gNameUsed[kNameSlots];

void Remember(const std::string& path) {
  if (path.size() >= PATH_MAX) return;
  for (int i = 0; i < kNameSlots; ++i) {
    if (gNameUsed[i].load()) continue;
    std::memcpy(gNames[i], path.c_str(), path.size() + 1);
    gNameUsed[i].store(true);
    return;
  }
}

void Forget(const std::string& path) {
  for (int i = 0; i < kNameSlots; ++i) {
    if (gNameUsed[i].load() && path == gNames[i]) gNameUsed[i].store(false);
  }
}

std::string FdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

ScanStatus Failed(PendingFile* file, int error) {
  file->error = error;
  return error == EEXIST ? kScanOutputExists : kScanOutputFailed;
}

// The call is not offered here (FAT refuses link(), some file systems renameat2's flags).
bool Unsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP ||
         error == EPERM;
}

// A hidden name of our own in dir, created with O_EXCL; -1 with errno set.
int CreateHidden(const std::string& dir, std::string* path) {
  *path = dir + "/.pushscan-" + std::to_string(getuid()) + "-XXXXXX.part";
  return mkostemps(path->data(), 5, O_CLOEXEC);
}

// The last resort: rename() replaces, so the folder is locked (against our
// other scans) and path checked first. 0 or an errno.
int RenameUnderLock(const std::string& from, const std::string& to) {
  int dir = open(from.substr(0, from.rfind('/')).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0 && flock(dir, LOCK_EX) != 0) {
    // No lock on this file system: the check below still keeps our own scans apart but for
    // a moment.
  }
  struct stat info {};
  int error = lstat(to.c_str(), &info) == 0 ? EEXIST : errno != ENOENT ? errno : 0;
  if (error == 0 && rename(from.c_str(), to.c_str()) != 0) error = errno;
  if (dir >= 0) close(dir);
  return error;
}

// Gives the temporary file from the name to, never over a file there. 0 or an errno.
int MoveNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (!Unsupported(errno)) return errno;
  if (link(from.c_str(), to.c_str()) == 0) {
    unlink(from.c_str());
    return 0;
  }
  if (!Unsupported(errno)) return errno;
  return RenameUnderLock(from, to);
}

// Gives the pending file its name, leaving it open; a temporary name is gone after.
ScanStatus NameFile(PendingFile* file, const std::string& path) {
  if (file->fd < 0) return Failed(file, EBADF);
  if (!file->tempPath.empty()) {
    int error = MoveNoReplace(file->tempPath, path);
    if (error != 0) return Failed(file, error);
    Forget(file->tempPath);
    file->tempPath.clear();
    return kScanOk;
  }
  if (linkat(AT_FDCWD, FdPath(file->fd).c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0)
    return Failed(file, errno);
  return kScanOk;
}

ScanStatus SyncAndName(PendingFile* file, const std::string& path) {
  if (file->fd < 0) return Failed(file, EBADF);
  if (fsync(file->fd) != 0) return Failed(file, errno);
  return NameFile(file, path);
}

void CloseFile(PendingFile* file) {
  close(file->fd);
  file->fd = -1;
}

// Takes a placed file back under a hidden name of its own: an unnamed file
// cannot be given a name a second time once it has had one. The hidden
// placeholder is ours, made a moment before, so rename may replace it.
bool TakeBack(PendingFile* file, const std::string& path) {
  std::string hidden;
  int placeholder = CreateHidden(file->dir, &hidden);
  if (placeholder < 0) return false;
  close(placeholder);
  if (rename(path.c_str(), hidden.c_str()) != 0) {
    unlink(hidden.c_str());
    return false;
  }
  file->tempPath = hidden;
  Remember(hidden);
  return true;
}

}  // namespace

ScanStatus CreatePendingFile(const std::string& dir, PendingFile* file) {
  DiscardPendingFile(file);
  file->dir = dir;
  file->error = 0;
  // Mode as for any new file; the umask applies.
  file->fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (file->fd >= 0) return kScanOk;
  // No O_TMPFILE here (FAT, FUSE, older kernels): a hidden name that Discard removes, and
  // that a later scan removes should this one be killed.
  std::string pattern;
  file->fd = CreateHidden(dir, &pattern);
  if (file->fd < 0) return Failed(file, errno);
  mode_t mask = umask(0);
  umask(mask);
  if (fchmod(file->fd, 0666 & ~mask) != 0) {
    // FAT has no modes to set; the file keeps what the mount gives.
  }
  file->tempPath = pattern;
  Remember(pattern);
  return kScanOk;
}

ScanStatus PlacePendingFile(PendingFile* file, const std::string& path) {
  ScanStatus status = SyncAndName(file, path);
  if (status == kScanOk) CloseFile(file);
  return status;
}

void DiscardPendingFile(PendingFile* file) {
  if (!file->tempPath.empty()) unlink(file->tempPath.c_str());
  Forget(file->tempPath);
  file->tempPath.clear();
  if (file->fd >= 0) close(file->fd);
  file->fd = -1;
}

ScanStatus PlacePendingFiles(std::vector<PendingFile>* files,
                             const std::vector<std::string>& paths) {
  std::size_t placed = 0;
  ScanStatus status = kScanOk;
  for (; placed < files->size() && status == kScanOk; ++placed)
    status = SyncAndName(&(*files)[placed], paths[placed]);
  if (status != kScanOk) {
    for (std::size_t i = 0; i + 1 < placed; ++i) {
      if (!TakeBack(&(*files)[i], paths[i])) return Failed(&(*files)[i], errno);
    }
    return status;
  }
  for (PendingFile& file : *files) CloseFile(&file);
  return kScanOk;
}

void RemovePendingFilesAtOnce() {
  for (int i = 0; i < kNameSlots; ++i) {
    if (gNameUsed[i].load()) unlink(gNames[i]);
  }
}

int PendingFilesError(const std::vector<PendingFile>& files) {
  for (const PendingFile& file : files) {
    if (file.error != 0) return file.error;
  }
  return 0;
}

}  // namespace pushscan::scan
