// Where a user's control socket lives, $XDG_RUNTIME_DIR/pushscan/control, and the check that the folder is the user's alone.
#pragma once

#include <string>

namespace pushscan::cli {

enum class ControlPlace {
  kReady,         // the folder is there, ours alone
  kNoRuntimeDir,  // XDG_RUNTIME_DIR is unset, empty or not an absolute path
  kMissing,       // the folder is not there (and was not to be made)
  kUnsafe,        // the folder is not a folder of ours that only we may enter
  kFailed,        // it could not be made or looked at, or the path is too long for a socket
};

struct ControlPaths {
  std::string folder;  // $XDG_RUNTIME_DIR/pushscan
  std::string socket;  // .../control
  std::string lock;    // .../control.lock, held by the watch that serves the socket
};

// The paths under runtimeDir (XDG_RUNTIME_DIR's value, "" when unset).
ControlPaths ControlPathsIn(const std::string& runtimeDir);

// XDG_RUNTIME_DIR's value, "" when unset.
std::string RuntimeDir();

// Checks (after making it with mode 0700 when make and it is missing) that
// paths.folder is a folder, not a link, owned by this user and closed to group
// and others. Anything but kReady comes with *error in words, with the fix.
ControlPlace PrepareControlFolder(const std::string& runtimeDir, bool make, ControlPaths* paths,
                                  std::string* error);

}  // namespace pushscan::cli
