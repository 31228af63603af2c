// pushscan watch's main loop: the plug-in started and stopped, presses reported, hot-plug followed.
#pragma once

#include <cstdint>
#include <string>

#include "host/watch_channel.h"
#include "host/watch_options.h"
#include "host/watch_plugin.h"
#include "usb/hotplug.h"

namespace pushscan::cli {

class Watcher {
 public:
  Watcher(const WatchOptions& options, const PluginModule& plugin, std::int32_t location);
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  // Starts the plug-in and runs until SIGINT, SIGTERM or the last of --count
  // presses; the exit code (kExitOk, or kExitFailure when Start fails).
  int Run();

 private:
  bool StartPlugin();
  void StopPlugin();
  void StartHotplug();
  // True when the loop should end.
  bool Dispatch(const LoopMessage& message);
  bool OnPress(const LoopMessage& message);
  void OnDevice(const LoopMessage& message, bool arrived);
  // Says on stderr when what is attached keeps the plug-in from watching.
  void NoteAttachment(bool atStart);

  const WatchOptions& options_;
  PluginModule plugin_;
  // The plug-in reads the location through this pointer whenever it needs it,
  // so it lives as long as the watcher.
  std::int32_t location_;
  bool watching_ = false;
  long presses_ = 0;
  HotplugWatch* hotplug_ = nullptr;
  std::string attachmentProblem_;
};

}  // namespace pushscan::cli
