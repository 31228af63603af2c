// The control socket's asking side: one request to the running pushscan watch of this user, and its answer.
#pragma once

#include <string>

#include "host/control/protocol.h"

namespace pushscan::cli {

enum class ControlCallStatus {
  kAnswered,      // answer holds watch's answer (which may be a refusal)
  kNoRuntimeDir,  // XDG_RUNTIME_DIR is not set: no watch can be asked
  kNoWatch,       // no pushscan watch serves this user's socket
  kFailed,        // error says why: an unsafe folder, a foreign server, no answer in time
};

struct ControlCall {
  ControlCallStatus status = ControlCallStatus::kFailed;
  ControlAnswer answer;
  std::string error;  // kFailed, kNoRuntimeDir: in words
};

// Asks the watch at $XDG_RUNTIME_DIR/pushscan/control (or under runtimeDir),
// waiting at most timeoutSeconds for its answer. Only a socket in a folder of
// ours alone, served by this user or root, is asked.
ControlCall AskWatch(const ControlAsk& ask, double timeoutSeconds);
ControlCall AskWatchIn(const std::string& runtimeDir, const ControlAsk& ask, double timeoutSeconds);

}  // namespace pushscan::cli
