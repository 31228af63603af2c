// The emulator's run: the testbed with its devices, the timeline and the command under test.
#pragma once

#include <glib.h>
#include <sys/types.h>
#include <umockdev.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "emulator/src/emulated_device.h"
#include "emulator/src/options.h"
#include "emulator/src/timeline.h"

namespace pushscan::emulator {

class Emulation {
 public:
  explicit Emulation(EmulatorOptions options);
  ~Emulation();
  Emulation(const Emulation&) = delete;
  Emulation& operator=(const Emulation&) = delete;

  // Sets up, runs the main loop until the command ends (or --duration, or a
  // signal without a command) and returns the exit status to hand on.
  int Run();

 private:
  bool SetUp(std::string* error);
  void AddDevice(const DeviceDescription& description, const char* what);
  void ScheduleTimeline();
  void Perform(DeviceAction action, std::uint8_t button = model::kDefaultButton);
  // A press now, or held until the computer's interrupt read has waited long enough.
  void Press(std::uint8_t button);
  void PressNow(std::uint8_t button);
  // SIGTERM to the command, and the grace before KillEverything (command_stop.cpp).
  void StopCommand();
  void StartGrace();
  // SIGKILL to the command and every process it started that still runs.
  void KillEverything();
  // After the command's end: the processes it left get SIGTERM, then the grace.
  void EndLeftovers();
  void Quit(int status);

  static gboolean OnTimedAction(gpointer data);
  static gboolean OnPeriodicPress(gpointer data);
  static gboolean OnHeldPresses(gpointer data);
  static gboolean OnGraceEnd(gpointer data);
  static gboolean OnLeftoverCheck(gpointer data);
  static gboolean OnSignal(gpointer data);
  static gboolean OnStdin(gint fd, GIOCondition condition, gpointer data);
  static gboolean OnUnplugRequest(gpointer data);
  // One line of --interactive's standard input.
  void PerformLine(std::string line);
  static void OnCommandExit(GPid pid, gint status, gpointer data);

  struct Pending {
    Emulation* emulation;
    TimedAction timed;
  };

  EmulatorOptions options_;
  UMockdevTestbed* testbed_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::vector<std::unique_ptr<EmulatedDevice>> devices_;  // the first is the one the script drives
  std::vector<std::unique_ptr<Pending>> pending_;
  std::vector<guint> sources_;
  gint64 start_ = 0;
  std::deque<std::uint8_t> heldPresses_;  // the buttons of presses waiting for --press-after-wait
  int nextAddress_ = 2;                   // device numbers on the bus; 1 is the root hub's
  pid_t command_ = -1;
  bool stopping_ = false;
  bool graceStarted_ = false;
  bool endingLeftovers_ = false;  // the command has ended; what it left is being ended
  gint64 killedAt_ = 0;           // monotonic time of the SIGKILL, 0 before
  int commandStatus_ = 0;
  int status_ = 0;
  std::string stdinLine_;  // a line of standard input not yet ended
};

}  // namespace pushscan::emulator
