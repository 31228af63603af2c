// One emulated USB device in the testbed: its behaviour model, its node and its plug state.
#pragma once

#include <umockdev.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "emulator/model/device_model.h"
#include "emulator/src/device_description.h"
#include "emulator/src/device_endpoints.h"
#include "emulator/src/options.h"
#include "emulator/src/urb_server.h"

namespace pushscan::emulator {

// Every member runs on the emulator's main thread; the endpoint calls come
// from the UrbServer, under its lock.
class EmulatedDevice final : public DeviceEndpoints {
 public:
  EmulatedDevice(const DeviceDescription& description, LogSink log);
  ~EmulatedDevice() override;
  EmulatedDevice(const EmulatedDevice&) = delete;
  EmulatedDevice& operator=(const EmulatedDevice&) = delete;

  void SetAnswer(model::AnswerKind kind, const std::string& detail);
  // Whether each status packet handed to the host is logged with its CLOCK_MONOTONIC time.
  void SetTimestamps(bool on) { timestamps_ = on; }
  void SetClockReply(bool reply);
  // Once the device takes the first message of trigger's kind it drops its
  // answer and, when the computer's read for it arrives, calls unplug (from
  // umockdev's thread), which must arrange the Unplug on the main thread.
  // Fires once.
  void SetUnplugOn(UnplugTrigger trigger, std::function<void()> unplug);

  // Adds the device to the testbed (which announces it) under device number
  // address, with a handler on a node of its own. As on a real bus, every
  // plug-in takes a new number.
  bool Plug(UMockdevTestbed* testbed, int address, std::string* error);
  // Ends every transfer in flight, fails every later ioctl with ENODEV, sends
  // the remove uevent and takes the device out of sysfs.
  void Unplug(UMockdevTestbed* testbed);
  bool plugged() const { return plugged_; }
  bool everPlugged() const { return !nodes_.empty(); }
  // Fails the computer's waiting interrupt reads with EPROTO; the device stays.
  void FailRead();

  // A button press on the interrupt pipe; button is byte 4 of its status packet.
  void Press(std::uint8_t button = model::kDefaultButton);
  // Seconds that the computer's read of the interrupt pipe has waited; negative when none waits.
  double InterruptWaitSeconds();
  // The device's request for ModeShift and the clock, as count packets back to back.
  void Request(int count = 1);

  const DeviceDescription& description() const { return description_; }

  bool NextStatusPacket(std::vector<std::uint8_t>* packet) override;
  bool NextBulkIn(std::size_t capacity, std::vector<std::uint8_t>* data) override;
  void ReceiveBulkOut(const std::uint8_t* data, std::size_t length) override;

 private:
  struct Node {
    std::unique_ptr<UrbServer> server;
    UMockdevIoctlBase* handler;
  };

  void Push(model::StatusKind kind, int count = 1, std::uint8_t button = model::kDefaultButton);
  // With modelMutex_ held, after a bulk-out message: the unplug trigger's check.
  void CheckUnplugTrigger(int modeShifts, int clocks);
  void FlushLog();  // with modelMutex_ held

  DeviceDescription description_;
  LogSink log_;
  std::mutex modelMutex_;
  model::DeviceModel model_;
  // The nodes of earlier plug-ins stay attached (closed clients may still
  // reach them) until the device goes.
  std::vector<Node> nodes_;
  bool plugged_ = false;
  bool timestamps_ = false;
  UnplugTrigger unplugOn_ = UnplugTrigger::kNever;
  std::function<void()> unplugRequest_;
  bool vanishAtBulkIn_ = false;
};

}  // namespace pushscan::emulator
