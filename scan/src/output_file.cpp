// Output files written whole and placed with link(), which never replaces an existing file.
#include "scan/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace pushscan::scan {
namespace {

std::string FdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

ScanStatus LinkErrno(int error) { return error == EEXIST ? kScanOutputExists : kScanOutputFailed; }

// Gives the pending file a name, leaving it open and pending.
ScanStatus LinkInto(PendingFile* file, const std::string& path) {
  if (file->fd < 0) return kScanOutputFailed;
  if (!file->tempPath.empty()) {
    return link(file->tempPath.c_str(), path.c_str()) == 0 ? kScanOk : LinkErrno(errno);
  }
  return linkat(AT_FDCWD, FdPath(file->fd).c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0
             ? kScanOk
             : LinkErrno(errno);
}

// After the file has its name: the temporary name goes, the descriptor closes.
void Settle(PendingFile* file) {
  if (!file->tempPath.empty()) unlink(file->tempPath.c_str());
  file->tempPath.clear();
  close(file->fd);
  file->fd = -1;
}

// Takes a placed file back under a hidden name of its own: an unnamed file
// cannot be given a name a second time once it has had one.
bool TakeBack(PendingFile* file, const std::string& path) {
  std::string hidden = file->dir + "/.pushscan-XXXXXX.part";
  int placeholder = mkostemps(hidden.data(), 5, O_CLOEXEC);
  if (placeholder < 0) return false;
  close(placeholder);
  if (rename(path.c_str(), hidden.c_str()) != 0) {
    unlink(hidden.c_str());
    return false;
  }
  file->tempPath = hidden;
  return true;
}

}  // namespace

ScanStatus CreatePendingFile(const std::string& dir, PendingFile* file) {
  DiscardPendingFile(file);
  file->dir = dir;
  // Mode as for any new file; the umask applies.
  file->fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (file->fd >= 0) return kScanOk;
  std::string pattern = dir + "/.pushscan-XXXXXX.part";
  file->fd = mkostemps(pattern.data(), 5, O_CLOEXEC);
  if (file->fd < 0) return kScanOutputFailed;
  mode_t mask = umask(0);
  umask(mask);
  fchmod(file->fd, 0666 & ~mask);
  file->tempPath = pattern;
  return kScanOk;
}

ScanStatus PlacePendingFile(PendingFile* file, const std::string& path) {
  if (file->fd < 0 || fsync(file->fd) != 0) return kScanOutputFailed;
  ScanStatus status = LinkInto(file, path);
  if (status == kScanOk) Settle(file);
  return status;
}

void DiscardPendingFile(PendingFile* file) {
  if (!file->tempPath.empty()) unlink(file->tempPath.c_str());
  file->tempPath.clear();
  if (file->fd >= 0) close(file->fd);
  file->fd = -1;
}

ScanStatus PlacePendingFiles(std::vector<PendingFile>* files,
                             const std::vector<std::string>& paths) {
  std::size_t placed = 0;
  ScanStatus status = kScanOk;
  for (; placed < files->size() && status == kScanOk; ++placed) {
    PendingFile& file = (*files)[placed];
    status =
        file.fd >= 0 && fsync(file.fd) == 0 ? LinkInto(&file, paths[placed]) : kScanOutputFailed;
  }
  if (status != kScanOk) {
    for (std::size_t i = 0; i + 1 < placed; ++i) {
      if (!TakeBack(&(*files)[i], paths[i])) return kScanOutputFailed;
    }
    return status;
  }
  for (PendingFile& file : *files) Settle(&file);
  return kScanOk;
}

}  // namespace pushscan::scan
