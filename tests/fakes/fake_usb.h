// The fake USB backend for unit tests: a scripted service registry and a scripted device.
//
// Linking the object library pushscan_usb_fake supplies kUsbPlatform. Tests
// script it through FakeUsb::Instance(): the services the walk finds, status
// packets for the interrupt pipe (each with a delay), how bulk-out data is
// answered (by the device model, or a test's responder), failures of any
// operation, and unplugging. Every interface call is recorded in order.
//
// A waiting ReadPipe blocks on a condition variable until its data is due,
// its interface is closed or the device is unplugged (ReadPipeTO also until
// its time limit passes); nothing polls.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "emulator/model/device_model.h"
#include "usb/platform.h"

namespace pushscan::fake {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

enum class FakeOp {
  kBeginWalk,
  kReadNumbers,
  kCreate,  // the registry
  kOpen,
  kGetNumEndpoints,
  kGetPipeProperties,
  kReadPipe,
  kWritePipe,
  kClose,
  kRelease,
};

struct FakePipe {
  std::uint8_t direction;
  std::uint8_t transferType;
};
inline constexpr FakePipe kBulkIn{kUsbDirectionIn, kUsbTransferBulk};
inline constexpr FakePipe kBulkOut{kUsbDirectionOut, kUsbTransferBulk};
inline constexpr FakePipe kInterruptIn{kUsbDirectionIn, kUsbTransferInterrupt};

struct FakeService {
  UsbRegistryNumbers numbers;
  std::vector<FakePipe> pipes;  // the opened interface's pipes, PipeRef 1 first
  int endpointCount = -1;       // what GetNumEndpoints reports; -1: pipes.size()
};

// The supported device's vendor-specific interface 0 at location, with the
// pipes bulk in, bulk out, interrupt in.
FakeService SupportedService(std::int32_t location);

struct FakeCall {
  FakeOp op;
  int service;             // index from AddService, -1 for the walk itself
  PipeRef pipe;            // ReadPipe, WritePipe, GetPipeProperties
  std::uint32_t capacity;  // ReadPipe
  Bytes data;              // written, or received
  UsbStatus status;
  Clock::time_point at;       // when the call returned
  std::uint32_t timeout = 0;  // ReadPipeTO's limit in milliseconds; 0 for ReadPipe
};

class FakeUsb {
 public:
  static FakeUsb& Instance();

  // Forgets everything: services, scripts, failures, calls; device present.
  void Reset();
  int AddService(const FakeService& service);  // returns its index

  // The next `times` calls of op (on `service`, -1 any; ReadPipe/WritePipe on
  // `pipe`, 0 any) fail with status; times -1 fails every call.
  void Fail(FakeOp op, UsbStatus status, int times = 1, int service = -1, PipeRef pipe = 0);

  // Queues a status packet for the interrupt pipe, due `delay` after now and
  // not before the packet queued ahead of it.
  void PushPacket(const Bytes& packet, milliseconds delay = milliseconds(0));
  void PushStatus(model::StatusKind kind, milliseconds delay = milliseconds(0),
                  std::uint8_t button = 1);
  // Replies for bulk-out data: by default the device model answers. A
  // responder returns the replies to queue for the bulk-in pipe (maybe none).
  using Responder = std::function<std::vector<Bytes>(const Bytes& written)>;
  void SetResponder(Responder responder);
  void SetAnswer(model::AnswerKind kind, const std::string& detail = "DeviceBusy");
  std::vector<std::string> TakeModelLog();

  // The device goes: its services leave the registry, every waiting and later
  // transfer fails with kUsbErrNoDevice.
  void Unplug();

  std::vector<FakeCall> Calls();
  std::vector<FakeCall> CallsOf(FakeOp op);
  // Waits until done(calls) holds, or the timeout passes; true when it held.
  bool WaitForCalls(const std::function<bool(const std::vector<FakeCall>&)>& done,
                    milliseconds timeout);
  // Waits until a ReadPipe blocks on a pipe of the given transfer type.
  bool WaitForWaitingRead(std::uint8_t transferType, milliseconds timeout);
  int LiveObjects();  // interface objects created and not released
  int OpenObjects();  // of those, open and not closed

  // The backend's side (called through kUsbPlatform and the interface table).
  struct Object;
  UsbStatus BeginWalk();
  bool ServiceAt(std::size_t position, int* index);
  UsbStatus ReadNumbers(int index, UsbRegistryNumbers* numbers);
  UsbStatus Create(int index, UsbInterfaceObject* object);
  UsbStatus Open(Object* object);
  UsbStatus NumEndpoints(Object* object, std::uint8_t* count);
  UsbStatus PipeProperties(Object* object, PipeRef pipe, std::uint8_t* direction,
                           std::uint8_t* transferType);
  // timeout in milliseconds, 0 for none.
  UsbStatus Read(Object* object, PipeRef pipe, void* buffer, std::uint32_t* size,
                 std::uint32_t timeout);
  UsbStatus Write(Object* object, PipeRef pipe, const void* buffer, std::uint32_t size);
  UsbStatus Close(Object* object);
  void Release(Object* object);

 private:
  struct Failure {
    FakeOp op;
    UsbStatus status;
    int times;
    int service;
    PipeRef pipe;
  };
  struct Timed {
    Clock::time_point due;
    Bytes packet;
  };
  FakeUsb();
  UsbStatus TakeFailure(FakeOp op, int service, PipeRef pipe);
  void Record(FakeOp op, int service, PipeRef pipe, std::uint32_t capacity, Bytes data,
              UsbStatus status);
  const FakePipe* PipeOf(const Object* object, PipeRef pipe) const;
  UsbStatus WaitForData(std::unique_lock<std::mutex>& lock, Object* object, bool interrupt,
                        std::uint32_t timeout);
  void QueueReplies(const Bytes& written);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<FakeService> services_;
  std::vector<bool> listed_;  // services still in the registry
  std::vector<Failure> failures_;
  std::deque<Timed> interrupt_;
  std::deque<Bytes> bulk_;
  Responder responder_;
  model::DeviceModel model_;
  std::vector<FakeCall> calls_;
  std::vector<std::uint8_t> waitingTypes_;  // transfer types of the reads now blocked
  bool unplugged_ = false;
  int live_ = 0;
  int open_ = 0;
};

}  // namespace pushscan::fake
