// Where a user's control socket lives, $XDG_RUNTIME_DIR/pushscan/control, and the check that the folder is the user's alone.
#include "host/control/socket_path.h"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/press/owner_text.h"

namespace pushscan::cli {
namespace {

// Masking with 07777 drops the file-type bits and keeps the permission, set-id and sticky bits, so
// 040755 gives "0755". Four octal digits are the most it can print, which fits the buffer.
std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

ControlPlace CheckFolder(const std::string& folder, std::string* error) {
  struct stat info {};
  // lstat, not stat, so a symbolic link is judged as itself and fails the folder test below, even
  // when it points to a folder of this user.
  if (lstat(folder.c_str(), &info) != 0) {
    *error = "cannot look at " + folder + ": " + std::strerror(errno);
    return errno == ENOENT ? ControlPlace::kMissing : ControlPlace::kFailed;
  }
  if (!S_ISDIR(info.st_mode)) {
    *error = folder + " is not a folder; remove it";
    return ControlPlace::kUnsafe;
  }
  if (info.st_uid != geteuid()) {
    *error = folder + " belongs to " + OwnerText(info.st_uid) + ", not to " + OwnerText(geteuid()) +
             "; remove it";
    return ControlPlace::kUnsafe;
  }
  // One group or other bit is enough to refuse: 0750 & 077 is 050, while 0700 gives 0.
  if ((info.st_mode & 077) != 0) {
    *error = folder + " is open to others (mode " + ModeText(info.st_mode) +
             "); make it yours alone with chmod 700";
    return ControlPlace::kUnsafe;
  }
  return ControlPlace::kReady;
}

}  // namespace

ControlPaths ControlPathsIn(const std::string& runtimeDir) {
  ControlPaths paths;
  paths.folder = runtimeDir + "/pushscan";
  paths.socket = paths.folder + "/control";
  paths.lock = paths.socket + ".lock";
  return paths;
}

std::string RuntimeDir() {
  const char* value = std::getenv("XDG_RUNTIME_DIR");
  return value != nullptr ? value : "";
}

ControlPlace PrepareControlFolder(const std::string& runtimeDir, bool make, ControlPaths* paths,
                                  std::string* error) {
  if (runtimeDir.empty() || runtimeDir.front() != '/') {
    *error = runtimeDir.empty() ? "XDG_RUNTIME_DIR is not set"
                                : "XDG_RUNTIME_DIR is not an absolute path";
    return ControlPlace::kNoRuntimeDir;
  }
  *paths = ControlPathsIn(runtimeDir);
  // The lock path is tested because it is the longest of the three, five characters more than the
  // socket's, so if it fits, the socket fits too. With >= a byte stays free for the terminating
  // NUL.
  if (paths->lock.size() >= sizeof(sockaddr_un::sun_path)) {
    *error = "the path " + paths->socket + " is too long for a socket";
    return ControlPlace::kFailed;
  }
  // EEXIST is no failure: whatever already has that name goes on to CheckFolder, which judges its
  // type, owner and mode. mkdir makes only this last level, so runtimeDir itself must exist.
  if (make && mkdir(paths->folder.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = "cannot make " + paths->folder + ": " + std::strerror(errno);
    return ControlPlace::kFailed;
  }
  return CheckFolder(paths->folder, error);
}

}  // namespace pushscan::cli
