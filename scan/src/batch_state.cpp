// The state of a document that grows press by press: its text, its file in a folder of ours, the lock.
#include "scan/src/batch_state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "scan/src/fd_write.h"

namespace pushscan::scan {
namespace {

// Remembers between presses which document the last one wrote, so that the next can decide whether
// to add to it. The state is a short text naming the file by device, inode, size and modification
// time. A press finds the folder with BatchStateDir, opens and locks the state, reads it, then
// writes or clears it, and closes it last, since the lock ends with the descriptor.
constexpr char kMagic[] = "pushscan-document 1";
// ReadBatchState stops reading once it holds this much, so an oversized file cannot fill memory.
constexpr std::size_t kLargestState = 8192;

std::string Reason() { return std::string(": ") + std::strerror(errno); }

// A folder of this user that nobody else may enter.
bool IsPrivateFolder(const std::string& dir) {
  // lstat does not follow a link, so a symbolic link fails S_ISDIR even when it leads to a folder.
  // Any group or other bit refuses too: 0750 & 077 is 050, not 0.
  struct stat info {};
  return lstat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
         (info.st_mode & 077) == 0;
}

}  // namespace

// The path has a line to itself because it may hold spaces. One with a newline in it makes a
// fourth line, which ParseBatchState refuses, so the next press starts a new document.
std::string FormatBatchState(const BatchState& s) {
  std::ostringstream out;
  out << kMagic << "\n"
      << s.device << " " << s.inode << " " << s.size << " " << s.modifiedNs << " " << s.saved << " "
      << (s.awaitingBacks ? 1 : 0) << " " << s.pages << "\n"
      << s.path << "\n";
  return out.str();
}

bool ParseBatchState(const std::string& text, BatchState* state) {
  std::istringstream in(text);
  std::string magic, numbers, path, rest;
  if (!std::getline(in, magic) || magic != kMagic || !std::getline(in, numbers) ||
      !std::getline(in, path) || std::getline(in, rest))
    return false;
  std::istringstream fields(numbers);
  // Filled apart from *state, which stays untouched when the text is refused.
  BatchState read;
  int backs = 0;
  if (!(fields >> read.device >> read.inode >> read.size >> read.modifiedNs >> read.saved >>
        backs >> read.pages) ||
      !(fields >> std::ws).eof() || (backs != 0 && backs != 1) || path.empty() || path[0] != '/')
    return false;
  read.awaitingBacks = backs == 1;
  read.path = path;
  *state = read;
  return true;
}

void NoteDocument(const struct stat& info, BatchState* state) {
  state->device = info.st_dev;
  state->inode = info.st_ino;
  state->size = info.st_size;
  // Counted in nanoseconds so that two writes within the same second can still differ: 5 s and 250
  // ns become 5000000250.
  state->modifiedNs =
      static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
}

// Both sides go through NoteDocument, so they are compared after the same conversions. With saved
// at 1000 and a window of 60, a press at 1060 joins, while 1061 and 999 do not. Passing
// state.saved as now with a window of 0 tests the identity alone.
bool JoinsDocument(const BatchState& state, const struct stat& info, std::time_t now, int window) {
  BatchState there;
  NoteDocument(info, &there);
  const bool same = S_ISREG(info.st_mode) && there.device == state.device &&
                    there.inode == state.inode && there.size == state.size &&
                    there.modifiedNs == state.modifiedNs;
  return same && now >= state.saved && now - state.saved <= window;
}

ScanStatus BatchStateDir(const std::string& fallback, std::string* dir, std::string* detail) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') {
    *dir = fallback;
    return kScanOk;
  }
  *dir = std::string(runtime) + "/pushscan";
  // EEXIST is the usual case after the first press; IsPrivateFolder then decides whether what is
  // there will do.
  if (mkdir(dir->c_str(), 0700) != 0 && errno != EEXIST) {
    *detail = "cannot create " + *dir + Reason();
    return kScanOutputFailed;
  }
  if (!IsPrivateFolder(*dir)) {
    *detail = *dir + " is not a folder of this user's alone";
    return kScanOutputFailed;
  }
  return kScanOk;
}

ScanStatus OpenBatchState(const std::string& dir, const std::string& key, BatchStateFile* file,
                          std::string* detail) {
  const std::string path = dir + "/.pushscan-" + std::to_string(getuid()) + "-" + key + ".document";
  // No O_TRUNC: the earlier state must survive the open, and another press may hold the lock.
  // O_CLOEXEC matters for the lock as well, since a program started with a copy of the descriptor
  // would keep it held after our close.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  struct stat info {};
  // The checks use the open descriptor, not the path, so they apply to the very file that gets
  // locked.
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != getuid()) {
    *detail = "cannot use " + path + (fd < 0 ? Reason() : ": it is not a file of this user's");
    if (fd >= 0) close(fd);
    return kScanOutputFailed;
  }
  // Presses of one profile take turns: the next waits until this one's document is whole.
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  file->fd = fd;
  file->dir = dir;
  return kScanOk;
}

bool ReadBatchState(const BatchStateFile& file, BatchState* state) {
  std::string text;
  char buffer[1024];
  ssize_t n = 0;
  off_t at = 0;
  while ((n = pread(file.fd, buffer, sizeof buffer, at)) > 0 && text.size() < kLargestState) {
    text.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
  // A new or cleared file is empty and fails at the first line, which callers see as no state.
  return n >= 0 && ParseBatchState(text, state);
}

ScanStatus WriteBatchState(const BatchStateFile& file, const BatchState& state) {
  const std::string text = FormatBatchState(state);
  // The seek puts the text at offset 0 even after an earlier write on this descriptor; without it
  // the file would begin with a gap of zeros.
  if (ftruncate(file.fd, 0) != 0 || lseek(file.fd, 0, SEEK_SET) != 0 ||
      !WriteAll(file.fd, text.data(), text.size()))
    return kScanOutputFailed;
  return kScanOk;
}

// The file is emptied rather than unlinked: a press waiting in flock holds this same file open,
// and a new file under the name would give the next press a separate lock.
void ClearBatchState(const BatchStateFile& file) {
  if (ftruncate(file.fd, 0) != 0) {
    // A state left behind names a document whose identity the next press checks again.
  }
}

void CloseBatchState(BatchStateFile* file) {
  if (file->fd >= 0) close(file->fd);  // the lock goes with it
  // Makes a second call harmless.
  file->fd = -1;
}

}  // namespace pushscan::scan
