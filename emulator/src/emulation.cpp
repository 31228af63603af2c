// The emulator's run: the testbed with its devices, the timeline and the command under test.
#include "emulator/src/emulation.h"

#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "emulator/src/child_process.h"
#include "emulator/src/process_tree.h"
#include "pushscan_config.h"

// Drives the emulated devices from GLib's default main loop. Run sets up the testbed, starts the
// command and schedules the timeline; timers, standard input and unplug requests then lead to
// Perform, which acts on the first device, while signals go to StopCommand. The loop ends through
// Quit, whose status Run returns. The static callbacks receive a raw pointer to the Emulation or
// to a Pending it owns, so both must outlive the sources that use them.
extern char** environ;

namespace pushscan::emulator {
namespace {

constexpr guint kHeldPressCheckMs = 20;

// Ports on the root hub of the devices the options attach.
constexpr int kMainPort = 3;
// The ports must differ, because the sysfs path and the location are built from the port and not
// from the USB ids: two devices of the same model on one port would collide.
constexpr int kSecondPort = 4;
constexpr int kOtherModelPort = 5;

// Also the devices' log sink, so it can run on umockdev's thread. One fprintf for the whole line
// keeps lines from different threads from mixing.
void LogLine(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// The preload connects every open of a /dev path to an ioctl socket: the
// node's own, or else the testbed's fallback one. It does so for failed opens
// too, and keeps such an entry (fd -1) and its socket for good in a table of
// 50; SANE's backends probe that many absent nodes (/dev/parport*, /dev/lp*,
// /dev/scanner...) in one listing, and the table's overflow aborts the program.
// Every node of ours has its own handler, and the fallback one only lets real
// devices run their ioctls: without it they run them directly and no entry
// is kept but for the emulated nodes.
bool RemoveFallbackIoctlSocket(const std::string& root, std::string* error) {
  const std::string socket = root + "/ioctl/_default";
  if (unlink(socket.c_str()) == 0 || errno == ENOENT) return true;
  *error = "cannot remove " + socket + ": " + std::strerror(errno);
  return false;
}

std::uint16_t OtherProductId() { return static_cast<std::uint16_t>(kProductId + 1); }

}  // namespace

Emulation::Emulation(EmulatorOptions options) : options_(std::move(options)) {}

Emulation::~Emulation() {
  // Timers that have finished leave their ids in sources_, so each id is looked up first; removing
  // an unknown id directly would make GLib complain.
  for (guint id : sources_) {
    GSource* source = g_main_context_find_source_by_id(nullptr, id);
    if (source != nullptr && !g_source_is_destroyed(source)) g_source_destroy(source);
  }
  if (loop_ != nullptr) g_main_loop_unref(loop_);
  // The testbed goes first: it stops the ioctl handlers that use the devices,
  // and removes its temporary directory.
  if (testbed_ != nullptr) g_object_unref(testbed_);
  devices_.clear();
}

int Emulation::Run() {
  std::string error;
  if (!SetUp(&error)) {
    std::fprintf(stderr, "pushscan-emulate: %s\n", error.c_str());
    return 1;
  }
  loop_ = g_main_loop_new(nullptr, FALSE);
  start_ = g_get_monotonic_time();
  gchar* root = umockdev_testbed_get_root_dir(testbed_);
  if (!options_.command.empty()) {
    if (!BecomeSubreaper())
      LogLine("emulator: cannot become the subreaper; processes the command leaves may outlive it");
    command_ = StartCommand(options_.command, CommandEnvironment(environ, root),
                            options_.interactive, &error);
    if (command_ < 0) {
      g_free(root);
      std::fprintf(stderr, "pushscan-emulate: %s\n", error.c_str());
      return 127;
    }
    g_child_watch_add(command_, OnCommandExit, this);
  } else {
    LogLine(std::string("emulator: no command; run programs with LD_PRELOAD=") + kPreloadLibrary +
            " UMOCKDEV_DIR=" + root + (options_.duration ? "" : " (Ctrl-C ends)"));
  }
  g_free(root);
  ScheduleTimeline();
  g_main_loop_run(loop_);
  return status_;
}

bool Emulation::SetUp(std::string* error) {
  testbed_ = umockdev_testbed_new();
  gchar* rootText = umockdev_testbed_get_root_dir(testbed_);
  const std::string root = rootText;
  g_free(rootText);
  LogLine("emulator: testbed in " + root);
  if (!RemoveFallbackIoctlSocket(root, error)) return false;
  AddDevice({kVendorId, kProductId, kMainPort, 0}, kModelName);
  if (options_.secondDevice) AddDevice({kVendorId, kProductId, kSecondPort, 0}, "second device");
  if (options_.otherModel)
    AddDevice({kVendorId, OtherProductId(), kOtherModelPort, 0}, "other model");
  for (auto& device : devices_) {
    if (options_.plugAt && device == devices_.front()) continue;  // comes later
    if (!device->Plug(testbed_, nextAddress_++, error)) return false;
  }
  return true;
}

void Emulation::AddDevice(const DeviceDescription& description, const char* what) {
  auto device = std::make_unique<EmulatedDevice>(description, LogLine);
  device->SetAnswer(options_.answer, options_.refuseDetail);
  device->SetTimestamps(options_.timestamps);
  char line[160];
  std::snprintf(line, sizeof line,
                "emulator: %s %04x:%04x at location 0x%08" PRIx32 " (bus %d port %d)", what,
                description.vendorId, description.productId, LocationId(description), kBusNumber,
                description.port);
  LogLine(line);
  device->SetClockReply(options_.clockReply);
  if (devices_.empty() && options_.unplugOn != UnplugTrigger::kNever) {
    // The trigger comes on umockdev's thread; the unplug itself belongs to the main loop.
    device->SetUnplugOn(options_.unplugOn, [this] { g_idle_add(OnUnplugRequest, this); });
  }
  devices_.push_back(std::move(device));
}

void Emulation::ScheduleTimeline() {
  for (const TimedAction& timed : BuildTimeline(options_)) {
    gint64 delayMs =
        static_cast<gint64>(timed.at * 1000.0) - (g_get_monotonic_time() - start_) / 1000;
    pending_.push_back(std::make_unique<Pending>(Pending{this, timed}));
    sources_.push_back(g_timeout_add(static_cast<guint>(delayMs > 0 ? delayMs : 0), OnTimedAction,
                                     pending_.back().get()));
  }
  if (options_.pressEvery > 0) {
    sources_.push_back(
        g_timeout_add(static_cast<guint>(options_.pressEvery * 1000.0), OnPeriodicPress, this));
  }
  if (options_.interactive) {
    sources_.push_back(g_unix_fd_add(
        STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), OnStdin, this));
    LogLine("emulator: press Enter to press the button");
  }
  sources_.push_back(g_unix_signal_add(SIGINT, OnSignal, this));
  sources_.push_back(g_unix_signal_add(SIGTERM, OnSignal, this));
}

void Emulation::Perform(DeviceAction action, std::uint8_t button) {
  EmulatedDevice& device = *devices_.front();
  std::string error;
  switch (action) {
    case DeviceAction::kPress: Press(button); break;
    case DeviceAction::kRequest: device.Request(options_.floodRequests); break;
    case DeviceAction::kFailRead:
      LogLine("emulator: failing the waiting interrupt read");
      device.FailRead();
      break;
    case DeviceAction::kUnplug:
      if (!device.plugged()) {
        LogLine("emulator: the device is unplugged already");
        break;
      }
      LogLine("emulator: unplugging the device");
      device.Unplug(testbed_);
      break;
    case DeviceAction::kReplug:
      if (device.plugged()) {
        LogLine("emulator: the device is plugged in already");
        break;
      }
      LogLine(device.everPlugged() ? "emulator: plugging the device in again"
                                   : "emulator: plugging the device in");
      if (!device.Plug(testbed_, nextAddress_++, &error))
        LogLine("emulator: replug failed: " + error);
      break;
    case DeviceAction::kStop: StopCommand(); break;
  }
}

void Emulation::Press(std::uint8_t button) {
  const double wait = options_.pressAfterWait;
  if (wait <= 0 || (heldPresses_.empty() && devices_.front()->InterruptWaitSeconds() >= wait)) {
    PressNow(button);
    return;
  }
  heldPresses_.push_back(button);
  if (heldPresses_.size() == 1)
    sources_.push_back(g_timeout_add(kHeldPressCheckMs, OnHeldPresses, this));
  char line[120];
  std::snprintf(line, sizeof line,
                "emulator: holding the press until the interrupt read has waited %.2f s", wait);
  LogLine(line);
}

void Emulation::PressNow(std::uint8_t button) {
  EmulatedDevice& device = *devices_.front();
  if (!device.plugged()) LogLine("emulator: button pressed while the device is unplugged");
  device.Press(button);
}

gboolean Emulation::OnTimedAction(gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  pending->emulation->Perform(pending->timed.action, pending->timed.button);
  return G_SOURCE_REMOVE;
}

gboolean Emulation::OnPeriodicPress(gpointer data) {
  // Goes through Perform and Press, so periodic presses are held back by the same wait as others.
  static_cast<Emulation*>(data)->Perform(DeviceAction::kPress);
  return G_SOURCE_CONTINUE;
}

gboolean Emulation::OnHeldPresses(gpointer data) {
  auto* self = static_cast<Emulation*>(data);
  if (self->devices_.front()->InterruptWaitSeconds() < self->options_.pressAfterWait)
    return G_SOURCE_CONTINUE;
  // Its packet ends the read: the next held press waits for a new one.
  self->PressNow(self->heldPresses_.front());
  self->heldPresses_.pop_front();
  return self->heldPresses_.empty() ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

gboolean Emulation::OnStdin(gint fd, GIOCondition, gpointer data) {
  auto* self = static_cast<Emulation*>(data);
  char buffer[256];
  // One read may bring several lines or part of one. stdinLine_ carries the rest over: "unp"
  // followed by "lug\n" still performs unplug.
  ssize_t n = read(fd, buffer, sizeof buffer);
  if (n <= 0) {
    LogLine("emulator: end of standard input; no more presses from it");
    return G_SOURCE_REMOVE;
  }
  for (ssize_t i = 0; i < n; ++i) {
    if (buffer[i] != '\n') {
      // A line longer than any command is a press all the same; keep no more of it.
      if (self->stdinLine_.size() < 64) self->stdinLine_ += buffer[i];
      continue;
    }
    self->PerformLine(self->stdinLine_);
    self->stdinLine_.clear();
  }
  return G_SOURCE_CONTINUE;
}

void Emulation::PerformLine(std::string line) {
  // Lets lines ending in CR LF match the words below.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line == "request") {
    Perform(DeviceAction::kRequest);
  } else if (line == "unplug") {
    Perform(DeviceAction::kUnplug);
  } else if (line == "replug") {
    Perform(DeviceAction::kReplug);
  } else if (line == "fail-read") {
    Perform(DeviceAction::kFailRead);
  } else {
    // Whatever is not a known word counts as a press, the empty line of a bare Enter included.
    Perform(DeviceAction::kPress);
  }
}

gboolean Emulation::OnUnplugRequest(gpointer data) {
  static_cast<Emulation*>(data)->Perform(DeviceAction::kUnplug);
  return G_SOURCE_REMOVE;
}

}  // namespace pushscan::emulator
