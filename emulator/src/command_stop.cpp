// Ending the command under test: SIGTERM, a grace, then SIGKILL to it and every process it started.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "emulator/src/child_process.h"
#include "emulator/src/emulation.h"
#include "emulator/src/process_tree.h"

namespace pushscan::emulator {
namespace {

// Time between SIGTERM and SIGKILL. pushscan watch gives its action 5 s after
// SIGTERM before it kills it; the command is given that and time to spare.
constexpr guint kKillGraceMs = 8000;
// How often processes left behind are looked for while they end.
constexpr guint kLeftoverCheckMs = 50;
// After SIGKILL, how long processes may take to go (one stuck in the kernel
// may never go) before the emulator ends without them.
constexpr gint64 kKilledGiveUpUs = 2 * G_USEC_PER_SEC;

void LogLine(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

std::string Count(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " process" : " processes");
}

}  // namespace

void Emulation::StopCommand() {
  if (command_ < 0 && !endingLeftovers_) {
    Quit(0);
    return;
  }
  if (stopping_) {
    KillEverything();  // a second stop waits no longer
    return;
  }
  stopping_ = true;
  // Once the command has ended, what it left has had SIGTERM and its grace runs.
  if (command_ > 0) {
    LogLine("emulator: stopping the command");
    kill(command_, SIGTERM);
    StartGrace();
  }
}

void Emulation::StartGrace() {
  if (graceStarted_) return;
  graceStarted_ = true;
  sources_.push_back(g_timeout_add(kKillGraceMs, OnGraceEnd, this));
}

void Emulation::KillEverything() {
  if (killedAt_ != 0) return;
  killedAt_ = g_get_monotonic_time();
  const std::vector<pid_t> live = LiveDescendants(getpid());
  if (live.empty()) return;
  LogLine("emulator: the grace is over; killing " + Count(live.size()) + " still running" +
          (command_ > 0 ? ", the command among them" : ""));
  SignalEach(live, SIGKILL);
}

// The command has ended: what it started and left running goes too, as the
// testbed it uses is about to go.
void Emulation::EndLeftovers() {
  ReapEndedChildren(-1);
  const std::vector<pid_t> live = LiveDescendants(getpid());
  if (live.empty()) {
    Quit(commandStatus_);
    return;
  }
  endingLeftovers_ = true;
  LogLine("emulator: the command left " + Count(live.size()) + " running; ending them");
  if (killedAt_ == 0) SignalEach(live, SIGTERM);
  StartGrace();
  sources_.push_back(g_timeout_add(kLeftoverCheckMs, OnLeftoverCheck, this));
}

gboolean Emulation::OnLeftoverCheck(gpointer data) {
  auto* self = static_cast<Emulation*>(data);
  ReapEndedChildren(-1);
  const std::vector<pid_t> live = LiveDescendants(getpid());
  if (live.empty()) {
    self->Quit(self->commandStatus_);
    return G_SOURCE_REMOVE;
  }
  if (self->killedAt_ == 0) return G_SOURCE_CONTINUE;
  if (g_get_monotonic_time() - self->killedAt_ > kKilledGiveUpUs) {
    LogLine("emulator: " + Count(live.size()) + " did not go after SIGKILL; ending without them");
    self->Quit(self->commandStatus_);
    return G_SOURCE_REMOVE;
  }
  SignalEach(live, SIGKILL);  // also one forked while the others were killed
  return G_SOURCE_CONTINUE;
}

void Emulation::Quit(int status) {
  status_ = status;
  g_main_loop_quit(loop_);
}

gboolean Emulation::OnGraceEnd(gpointer data) {
  static_cast<Emulation*>(data)->KillEverything();
  return G_SOURCE_REMOVE;
}

gboolean Emulation::OnSignal(gpointer data) {
  static_cast<Emulation*>(data)->StopCommand();
  return G_SOURCE_CONTINUE;
}

void Emulation::OnCommandExit(GPid pid, gint status, gpointer data) {
  auto* self = static_cast<Emulation*>(data);
  g_spawn_close_pid(pid);
  self->command_ = -1;
  self->commandStatus_ = ExitStatusOf(status);
  self->EndLeftovers();
}

}  // namespace pushscan::emulator
