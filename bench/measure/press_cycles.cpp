// Press-and-exchange cycles through the fake USB backend and the plug-in's harness copy.
#include "bench/measure/press_cycles.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

#include "emulator/model/device_model.h"
#include "eventfile/event_parse.h"
#include "eventfile/eventfile.h"
#include "plugin/plugin.h"
#include "pushscan_config.h"
#include "tests/fakes/fake_usb.h"

namespace pushscan::measure {
namespace {

using fake::FakeOp;
using fake::FakeUsb;

constexpr auto kCallbackTimeout = std::chrono::seconds(1);

// The event file a press in second `when` makes in /tmp.
std::string EventPath(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char name[64];
  std::strftime(name, sizeof name, "/tmp/BTNE.%Y%m%d%H%M%S.plist", &local);
  return name;
}

// The writes since the fake was last emptied end with a ModeShift document
// and a clock packet, both sent whole.
bool ExchangeSeen() {
  const std::vector<fake::FakeCall> writes = FakeUsb::Instance().CallsOf(FakeOp::kWritePipe);
  if (writes.size() < 2) return false;
  const fake::FakeCall& command = writes[writes.size() - 2];
  const fake::FakeCall& clock = writes.back();
  return command.status == kUsbOk && command.data.size() > model::kClockPacketLength &&
         clock.status == kUsbOk && clock.data.size() == model::kClockPacketLength;
}

void FreshDevice(std::int32_t location) {
  FakeUsb::Instance().Reset();
  FakeUsb::Instance().AddService(fake::SupportedService(location));
}

// The port an event file at path names, or -1 when there is none or it is not one.
std::int64_t PortOf(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::vector<std::uint8_t> bytes(kEventTextLimit);
  const ssize_t length = read(fd, bytes.data(), bytes.size());
  close(fd);
  EventFileRecord record{};
  if (length <= 0 ||
      ParseEventFile(bytes.data(), static_cast<std::size_t>(length), {kModelName}, &record) != 0) {
    return -1;
  }
  return record.port;
}

// Why a callback did not come, on stderr: what the worker did since the fake
// was last emptied, and whose event files hold the seconds of the cycle.
void NoteTimeout(std::time_t began) {
  int reads = 0;
  int writes = 0;
  int walks = 0;  // a walk after the press's read: the attachment check ran
  for (const fake::FakeCall& call : FakeUsb::Instance().Calls()) {
    if (call.op == FakeOp::kReadPipe) ++reads;
    if (call.op == FakeOp::kWritePipe) ++writes;
    if (call.op == FakeOp::kBeginWalk) ++walks;
  }
  std::string files;
  for (std::time_t when = began; when <= std::time(nullptr); ++when) {
    const std::int64_t port = PortOf(EventPath(when));
    files += " " + EventPath(when) + (port < 0 ? " none" : " port " + std::to_string(port));
  }
  std::fprintf(
      stderr,
      "press_cycles: no callback within %lld ms: %d reads, %d writes, %d attachment checks;%s\n",
      static_cast<long long>(std::chrono::milliseconds(kCallbackTimeout).count()), reads, writes,
      walks, files.c_str());
}

}  // namespace

int RemoveOwnEventFiles(std::int32_t port) {
  const std::time_t now = std::time(nullptr);
  int removed = 0;
  for (std::time_t when : {now, now - 1}) {
    const std::string path = EventPath(when);
    if (PortOf(path) == port && unlink(path.c_str()) == 0) ++removed;
  }
  return removed;
}

PressCycles::~PressCycles() { Stop(); }

bool PressCycles::Start(std::string* error) {
  FreshDevice(location_);
  if (TWAINButtonPluginStart(&location_, this, nullptr, OnScan) != 0) {
    *error = "the plug-in did not start on the fake device";
    return false;
  }
  started_ = true;
  if (!WaitUntilWaiting()) {
    *error = "the worker never waited on the interrupt pipe";
    return false;
  }
  return true;
}

// On the worker, between the event file and the (shortened) quiet period: no
// call into the fake is running, so it can be emptied here.
void PressCycles::OnScan(std::uint32_t, std::int32_t* location, void* cookie) {
  auto* self = static_cast<PressCycles*>(cookie);
  const auto entered = std::chrono::steady_clock::now();
  const int removed = RemoveOwnEventFiles(*location);
  const bool exchanged = ExchangeSeen();
  FreshDevice(*location);
  std::lock_guard<std::mutex> lock(self->mutex_);
  self->counts_.callbackSeconds +=
      std::chrono::duration<double>(std::chrono::steady_clock::now() - entered).count();
  self->counts_.filesRemoved += removed;
  if (exchanged) ++self->counts_.exchangesSeen;
  ++self->counts_.callbacks;
  self->changed_.notify_all();
}

bool PressCycles::RunCycle(bool withRequest) {
  std::unique_lock<std::mutex> lock(mutex_);
  const long wanted = counts_.callbacks + 1;
  lock.unlock();
  const std::time_t began = std::time(nullptr);
  if (withRequest) FakeUsb::Instance().PushStatus(model::StatusKind::kRequest);
  FakeUsb::Instance().PushStatus(model::StatusKind::kPress);
  lock.lock();
  if (changed_.wait_for(lock, kCallbackTimeout, [&] { return counts_.callbacks >= wanted; })) {
    return true;
  }
  ++counts_.timeouts;
  lock.unlock();
  NoteTimeout(began);
  return false;
}

bool PressCycles::WaitUntilWaiting() {
  return FakeUsb::Instance().WaitForWaitingRead(kUsbTransferInterrupt, std::chrono::seconds(3));
}

bool PressCycles::Stop() {
  if (!started_) return true;
  started_ = false;
  TWAINButtonPluginStop();
  return FakeUsb::Instance().LiveObjects() == 0;
}

CycleCounts PressCycles::Counts() {
  std::lock_guard<std::mutex> lock(mutex_);
  return counts_;
}

}  // namespace pushscan::measure
