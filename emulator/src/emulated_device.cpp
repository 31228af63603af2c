// One emulated USB device in the testbed: its behaviour model, its node and its plug state.
#include "emulator/src/emulated_device.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "emulator/src/usbdevfs_handler.h"
#include "pushscan_config.h"

namespace pushscan::emulator {

EmulatedDevice::EmulatedDevice(const DeviceDescription& description, LogSink log)
    : description_(description), log_(std::move(log)), model_(kNamespaceHost) {}

// The handlers were created with a plain pointer to their servers. This body runs before the
// members are destroyed, so each reference is dropped while its server still exists.
EmulatedDevice::~EmulatedDevice() {
  for (Node& node : nodes_) g_object_unref(node.handler);
}

// The lock is needed even for settings made on the main thread, because endpoint calls may use the
// model from umockdev's worker thread at the same time.
void EmulatedDevice::SetAnswer(model::AnswerKind kind, const std::string& detail) {
  std::lock_guard lock(modelMutex_);
  model_.SetAnswer(kind, detail);
}

void EmulatedDevice::SetClockReply(bool reply) {
  std::lock_guard lock(modelMutex_);
  model_.SetClockReply(reply);
}

void EmulatedDevice::SetUnplugOn(UnplugTrigger trigger, std::function<void()> unplug) {
  std::lock_guard lock(modelMutex_);
  unplugOn_ = trigger;
  unplugRequest_ = std::move(unplug);
}

bool EmulatedDevice::Plug(UMockdevTestbed* testbed, int address, std::string* error) {
  if (plugged_) return true;
  // The number must be set before the node name and testbed record are built, as both contain it.
  // The port stays as it was.
  description_.address = address;
  // An existing node means an earlier plug-in, so the model has to be told of the return. At the
  // first plug-in it is still as constructed and needs no reset.
  if (!nodes_.empty()) {
    std::lock_guard lock(modelMutex_);
    model_.Replug();
    FlushLog();
  }
  gchar* root = umockdev_testbed_get_root_dir(testbed);
  auto server =
      std::make_unique<UrbServer>(this, log_, std::string(root) + DeviceNode(description_));
  g_free(root);
  server->SetTimestamps(timestamps_);
  UMockdevIoctlBase* handler = NewUsbdevfsHandler(server.get());
  // Moving the unique_ptr leaves the server at the same address, so the pointer given to the
  // handler stays valid, also when nodes_ grows.
  nodes_.push_back({std::move(server), handler});
  GError* gerror = nullptr;
  // The handler comes first, so that the node answers as soon as the add
  // uevent makes the device known.
  if (!umockdev_testbed_attach_ioctl(testbed, DeviceNode(description_).c_str(), handler, &gerror) ||
      !umockdev_testbed_add_from_string(testbed, TestbedRecord(description_).c_str(), &gerror)) {
    *error = gerror != nullptr ? gerror->message : "the testbed refused the device";
    g_clear_error(&gerror);
    return false;
  }
  plugged_ = true;
  return true;
}

void EmulatedDevice::Unplug(UMockdevTestbed* testbed) {
  if (!plugged_) return;
  plugged_ = false;
  UrbServer* server = nodes_.back().server.get();
  // modelMutex_ is taken inside the function given to the server, not around the call. Endpoint
  // calls take it with the server's lock already held, and the opposite order could deadlock.
  server->Act([&] {
    std::lock_guard lock(modelMutex_);
    model_.Unplug();
    FlushLog();
  });
  // Both are needed: the ended URBs end libusb's waiting read, and the uevent
  // tells its hot-plug monitor; ENODEV alone leaves libusb spinning. The
  // device leaves sysfs before the URBs end, as a failed read must not find
  // it still listed.
  const std::string syspath = "/sys" + DevicePath(description_);
  server->Unplug([&] {
    umockdev_testbed_uevent(testbed, syspath.c_str(), "remove");
    umockdev_testbed_remove_device(testbed, syspath.c_str());
  });
}

void EmulatedDevice::FailRead() {
  if (plugged_) nodes_.back().server->FailWaiting(kInterruptInEndpoint, EPROTO);
}

void EmulatedDevice::Press(std::uint8_t button) { Push(model::StatusKind::kPress, 1, button); }

// Unplugged and not waiting both give -1, so a hold for any positive wait goes on in Emulation.
// WaitedFor counts microseconds: 2500000 becomes 2.5.
double EmulatedDevice::InterruptWaitSeconds() {
  if (!plugged_) return -1;
  const gint64 waited = nodes_.back().server->WaitedFor(kInterruptInEndpoint);
  return waited < 0 ? -1 : static_cast<double>(waited) / 1e6;
}

void EmulatedDevice::Request(int count) { Push(model::StatusKind::kRequest, count); }

// All count packets are queued under one hold of the lock, so no endpoint read can slip in between
// them. The function is shared by both branches, as an unplugged device has no live server to go
// through.
void EmulatedDevice::Push(model::StatusKind kind, int count, std::uint8_t button) {
  const auto push = [&] {
    std::lock_guard lock(modelMutex_);
    for (int i = 0; i < count; ++i) model_.PushStatus(kind, button);
    FlushLog();
  };
  if (plugged_) {
    nodes_.back().server->Act(push);
  } else {
    push();  // the unplugged model ignores it
  }
}

// False means that nothing is due on the interrupt pipe; then nothing is logged either.
bool EmulatedDevice::NextStatusPacket(std::vector<std::uint8_t>* packet) {
  std::lock_guard lock(modelMutex_);
  if (model_.Read(model::InPipe::kInterrupt, packet) != model::ReadResult::kData) return false;
  // Taken before any logging: the packet completes its URB right after this.
  timespec out{};
  if (timestamps_) clock_gettime(CLOCK_MONOTONIC, &out);
  log_("device: sent a status packet on interrupt in (" + std::to_string(packet->size()) +
       " bytes)");
  if (timestamps_) {
    char line[80];
    std::snprintf(line, sizeof line, "device: status packet out at monotonic %lld.%09ld",
                  static_cast<long long>(out.tv_sec), out.tv_nsec);
    log_(line);
  }
  return true;
}

bool EmulatedDevice::NextBulkIn(std::size_t capacity, std::vector<std::uint8_t>* data) {
  std::lock_guard lock(modelMutex_);
  // Tested before the model is read, so that no data goes out on the read that sets off the
  // unplug. Clearing the flag first makes it a single event, and reads after a replug work
  // normally.
  if (vanishAtBulkIn_) {
    vanishAtBulkIn_ = false;
    log_("device: vanishing while the computer awaits its answer");
    // Runs with modelMutex_ held, and Unplug locks that same non-recursive mutex, so the callback
    // may only arrange the unplug. Emulation queues it on the main loop with g_idle_add.
    if (unplugRequest_) unplugRequest_();
    return false;
  }
  if (model_.Read(model::InPipe::kBulk, data) != model::ReadResult::kData) return false;
  std::string line = "device: sent " + std::to_string(data->size()) + " bytes on bulk in";
  if (data->size() > capacity)
    line += " (more than the " + std::to_string(capacity) + " asked for)";
  log_(line);
  return true;
}

void EmulatedDevice::ReceiveBulkOut(const std::uint8_t* data, std::size_t length) {
  std::lock_guard lock(modelMutex_);
  // The counts are taken before the write so that growth shows what this very message contained: a
  // clock count going from 0 to 1 fires a kClock trigger, while clocks taken earlier do not.
  const int modeShifts = model_.modeShiftCount();
  const int clocks = model_.clockCount();
  model_.Write(data, length);
  // The model's lines about the message are written first, so that they precede the line about
  // holding back the answer.
  FlushLog();
  CheckUnplugTrigger(modeShifts, clocks);
}

void EmulatedDevice::CheckUnplugTrigger(int modeShifts, int clocks) {
  const bool fired =
      (unplugOn_ == UnplugTrigger::kModeShift && model_.modeShiftCount() > modeShifts) ||
      (unplugOn_ == UnplugTrigger::kClock && model_.clockCount() > clocks);
  if (!fired) return;
  // Disarmed at once, so later messages of the same kind, even after a replug, do not fire it
  // again.
  unplugOn_ = UnplugTrigger::kNever;
  // The answer never leaves; the device goes once the computer's read for it waits.
  model::Bytes answer;
  // Reading the answer here takes it out of the model, and the local copy is then dropped. With no
  // answer queued the log says 0 bytes, and the device vanishes all the same.
  const bool held = model_.Read(model::InPipe::kBulk, &answer) == model::ReadResult::kData;
  log_("device: holding back its answer (" + std::to_string(held ? answer.size() : 0) +
       " bytes) and vanishing at the next bulk-in read");
  // Only a flag is set, since the unplug should meet a computer that is already reading;
  // NextBulkIn acts on it.
  vanishAtBulkIn_ = true;
}

// Called after the model has been changed, with modelMutex_ still held, so that lines from the two
// threads keep the order of the events.
void EmulatedDevice::FlushLog() {
  for (const std::string& line : model_.TakeLog()) log_(line);
}

}  // namespace pushscan::emulator
