// The watch core's table tests: a sequence of events at their times in, the actions and messages out, as words.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "host/watch/core.h"
#include "plugin/plugin.h"
#include "pushscan_config.h"

namespace pushscan::cli::table {

inline constexpr std::int32_t kHere = 0x01300000;
inline constexpr pid_t kPid = 4242;

// "the KR6350 at 0x01300000", the device as the messages name it.
inline std::string Dev() { return std::string("the ") + kModelName + " at 0x01300000"; }
inline std::string Model() { return kModelName; }

// One action in words: "start 0x01300000", "say ...", "timer 3000", "signal 4242 TERM", "end 0 flush".
inline std::string Words(const WatchAction& a) {
  switch (a.kind) {
    case ActionKind::kStartPlugin: return "start " + std::to_string(a.location);
    case ActionKind::kStopPlugin: return "stop";
    case ActionKind::kRunAction: return "run " + a.text;
    case ActionKind::kSignalAction:
      return "signal " + std::to_string(a.pid) + (a.signo == SIGKILL ? " KILL" : " TERM");
    case ActionKind::kSay: return "say " + a.text;
    case ActionKind::kPrintPress: return "print " + (a.report.file.empty() ? "-" : a.report.file);
    case ActionKind::kArmTimer: return "timer " + (a.at ? std::to_string(*a.at) : "none");
    case ActionKind::kEndWatch:
      return "end " + std::to_string(a.exitCode) + (a.flushOutput ? " flush" : "");
    case ActionKind::kAnswer: return "answer " + std::string(a.ok ? "ok " : "no ") + a.text;
  }
  return "?";
}

struct Row {
  Millis at;
  WatchEvent event;
  std::vector<std::string> out;
};

struct Sequence {
  const char* name;
  WatchSettings settings;
  std::vector<Row> rows;
};

inline std::ostream& operator<<(std::ostream& os, const Sequence& s) { return os << s.name; }

// Settings of a hand-over at kHere: --exec scan, the module at /p.so.
inline WatchSettings HandOver(const std::function<void(WatchSettings&)>& change = {}) {
  WatchSettings settings;
  settings.exec = "scan";
  settings.location = kHere;
  settings.pluginPath = "/p.so";
  if (change) change(settings);
  return settings;
}

inline std::string Start() { return "start " + std::to_string(kHere); }

// Events.
inline PressEvent Press(std::string file = "/tmp/BTNE.1.plist") {
  PressEvent press;
  press.press.report = PressReport{kScanEvent, kHere, kModelName, kHere, {}, file, 0};
  press.press.found = !file.empty();
  return press;
}
inline BeginEvent Begin(Hotplug hotplug = Hotplug::kOk, std::string attachment = "") {
  return BeginEvent{hotplug, attachment};
}
inline ActionStartedEvent Spawned(pid_t pid = kPid) { return {pid}; }
inline ActionEndedEvent Exited(int code, pid_t pid = kPid) { return {pid, W_EXITCODE(code, 0)}; }
inline ActionEndedEvent Killed(int signo, pid_t pid = kPid) { return {pid, W_EXITCODE(0, signo)}; }
inline PluginFailedEvent Refused(std::string why, bool anyAttached = true) {
  return {std::move(why), anyAttached};
}
inline DeviceEvent Arrived(std::int32_t at = kHere, std::int32_t product = kProductId,
                           std::string attachment = "") {
  return {true, at, product, attachment};
}
inline DeviceEvent Left(std::int32_t at = kHere, std::string attachment = "") {
  return {false, at, kProductId, attachment};
}

// The first two rows of a watch that begins at once: Begin and a Start that works.
inline std::vector<Row> Watching(std::vector<Row> rest, Hotplug hotplug = Hotplug::kOk) {
  std::vector<Row> rows = {
      {0, Begin(hotplug), {Start()}},
      {0, PluginStartedEvent{}, {"say watching " + Dev() + " (plug-in /p.so)"}},
  };
  rows.insert(rows.end(), rest.begin(), rest.end());
  return rows;
}

// The rows after a press at `at` that hands the device over to the action kPid.
inline std::vector<Row> HandedOver(Millis at) {
  return {{at, Press(), {"print /tmp/BTNE.1.plist", "stop", "run scan"}},
          {at, Spawned(), {"say the " + Model() + " is handed over to the action (process 4242)"}}};
}

inline std::string Ended(const std::string& how, const char* seconds) {
  return "say the action (process 4242) " + how + " after " + seconds +
         " s; presses are not seen while the device is handed over";
}

inline std::vector<Row> Join(std::vector<std::vector<Row>> parts) {
  std::vector<Row> rows;
  for (auto& part : parts) rows.insert(rows.end(), part.begin(), part.end());
  return rows;
}

// The sequence's name as a test name: its words joined by underscores.
inline std::string TestName(const ::testing::TestParamInfo<Sequence>& row) {
  std::string name;
  for (const char* c = row.param.name; *c != '\0'; ++c) {
    const bool word = std::isalnum(static_cast<unsigned char>(*c)) != 0;
    if (word) name += *c;
    if (!word && !name.empty() && name.back() != '_') name += '_';
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

// Feeds every row in turn and compares what each step asks for.
inline void Play(const Sequence& sequence) {
  WatchState state = NewWatchState(sequence.settings);
  for (std::size_t i = 0; i < sequence.rows.size(); ++i) {
    const Row& row = sequence.rows[i];
    StepResult result = Step(std::move(state), row.event, row.at);
    state = std::move(result.state);
    std::vector<std::string> words;
    for (const WatchAction& action : result.actions) words.push_back(Words(action));
    EXPECT_EQ(words, row.out) << sequence.name << ", row " << i << " at " << row.at << " ms";
  }
}

}  // namespace pushscan::cli::table
