// The fake USB backend: kUsbPlatform and the interface table over a scripted registry and device.
#include "tests/fakes/fake_usb.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "pushscan_config.h"

namespace pushscan {

// A scripted USB backend that lets tests drive the USB code without hardware. Calls arrive through
// kUsbPlatform and the function table at the head of each interface object, and both forward to
// the one FakeUsb instance. There an operation typically takes mutex_, lets a scripted failure
// override the result, checks the object's state, acts, and records the call. The condition
// variable changed_ serves two sides: it wakes reads blocked on data, and tests waiting for calls
// to happen. Written data turns into bulk replies during the write, while interrupt packets become
// readable at their due time.
struct UsbService {
  int index;
};
struct UsbServiceWalk {
  std::vector<UsbService> services;
  std::size_t next = 0;
};

namespace fake {

// Created by Create and deleted by Release. Close sets closed but leaves open set, so an object
// counts as open only while open && !closed.
struct FakeUsb::Object {
  const IOUSBInterfaceInterface* table;  // first: the object is a pointer to this
  int service;
  bool open = false;
  bool closed = false;
};

namespace {

FakeUsb::Object* Self(UsbInterfaceObject self) { return reinterpret_cast<FakeUsb::Object*>(self); }

UsbStatus FakeOpen(UsbInterfaceObject self) { return FakeUsb::Instance().Open(Self(self)); }
UsbStatus FakeNumEndpoints(UsbInterfaceObject self, std::uint8_t* count) {
  return FakeUsb::Instance().NumEndpoints(Self(self), count);
}
UsbStatus FakePipeProperties(UsbInterfaceObject self, PipeRef pipe, std::uint8_t* direction,
                             std::uint8_t* number, std::uint8_t* transferType,
                             std::uint16_t* maxPacketSize, std::uint8_t* interval) {
  // The caller may pass null for results it does not want, so the query fills locals first; on
  // failure no result is written.
  std::uint8_t dir = 0;
  std::uint8_t type = 0;
  const UsbStatus status = FakeUsb::Instance().PipeProperties(Self(self), pipe, &dir, &type);
  if (status != kUsbOk) return status;
  if (direction != nullptr) *direction = dir;
  if (number != nullptr) *number = pipe;
  if (transferType != nullptr) *transferType = type;
  if (maxPacketSize != nullptr) *maxPacketSize = type == kUsbTransferInterrupt ? 64 : 512;
  if (interval != nullptr) *interval = type == kUsbTransferInterrupt ? 8 : 0;
  return kUsbOk;
}
UsbStatus FakeRead(UsbInterfaceObject self, PipeRef pipe, void* buffer, std::uint32_t* size) {
  return FakeUsb::Instance().Read(Self(self), pipe, buffer, size, 0);
}
UsbStatus FakeReadTO(UsbInterfaceObject self, PipeRef pipe, void* buffer, std::uint32_t* size,
                     std::uint32_t timeout) {
  // Read takes 0 as no limit, so a zero limit becomes 1 ms to keep this call from blocking
  // forever.
  return FakeUsb::Instance().Read(Self(self), pipe, buffer, size, timeout == 0 ? 1 : timeout);
}
UsbStatus FakeWrite(UsbInterfaceObject self, PipeRef pipe, const void* buffer, std::uint32_t size) {
  return FakeUsb::Instance().Write(Self(self), pipe, buffer, size);
}
UsbStatus FakeClose(UsbInterfaceObject self) { return FakeUsb::Instance().Close(Self(self)); }
std::uint32_t FakeRelease(UsbInterfaceObject self) {
  FakeUsb::Instance().Release(Self(self));
  return 0;
}

// Filled by position, so the entries must keep the field order of IOUSBInterfaceInterface.
constexpr IOUSBInterfaceInterface kFakeInterfaceTable = {
    FakeOpen,  FakeNumEndpoints, FakePipeProperties, FakeRead,
    FakeWrite, FakeClose,        FakeRelease,        FakeReadTO,
};

UsbStatus BeginWalk(UsbServiceWalk** walk) {
  *walk = nullptr;
  const UsbStatus status = FakeUsb::Instance().BeginWalk();
  if (status != kUsbOk) return status;
  auto* made = new UsbServiceWalk;
  int index = 0;
  // Copies the listed services up front, so an Unplug after this returns does not change what
  // NextService yields. ServiceAt locks anew for each position.
  for (std::size_t at = 0; FakeUsb::Instance().ServiceAt(at, &index); ++at) {
    made->services.push_back(UsbService{index});
  }
  *walk = made;
  return kUsbOk;
}
UsbService* NextService(UsbServiceWalk* walk) {
  if (walk->next >= walk->services.size()) return nullptr;
  return &walk->services[walk->next++];
}
void EndWalk(UsbServiceWalk* walk) { delete walk; }
UsbStatus ReadNumbers(UsbService* service, UsbRegistryNumbers* numbers) {
  return FakeUsb::Instance().ReadNumbers(service->index, numbers);
}
UsbStatus CreateInterface(UsbService* service, UsbInterfaceObject* object) {
  return FakeUsb::Instance().Create(service->index, object);
}

}  // namespace

FakeService SupportedService(std::int32_t location) {
  FakeService service;
  service.numbers = UsbRegistryNumbers{kVendorId, kProductId, 255, 0, 3, location, kHasAllNumbers};
  service.pipes = {kBulkIn, kBulkOut, kInterruptIn};
  return service;
}

FakeUsb::FakeUsb() : model_(kNamespaceHost) {}

FakeUsb& FakeUsb::Instance() {
  static FakeUsb instance;
  return instance;
}

// live_, open_ and waitingTypes_ are kept, as they track objects and blocked reads that outlive a
// Reset; Read later looks up its own entry in waitingTypes_ to erase it.
void FakeUsb::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  services_.clear();
  listed_.clear();
  failures_.clear();
  interrupt_.clear();
  bulk_.clear();
  responder_ = nullptr;
  model_ = model::DeviceModel(kNamespaceHost);
  calls_.clear();
  unplugged_ = false;
}

// services_ and listed_ grow together and stay the same length. An index stays valid until Reset,
// since Unplug only clears the listed_ flags.
int FakeUsb::AddService(const FakeService& service) {
  std::lock_guard<std::mutex> lock(mutex_);
  services_.push_back(service);
  listed_.push_back(true);
  return static_cast<int>(services_.size()) - 1;
}

void FakeUsb::Fail(FakeOp op, UsbStatus status, int times, int service, PipeRef pipe) {
  std::lock_guard<std::mutex> lock(mutex_);
  failures_.push_back(Failure{op, status, times, service, pipe});
}

void FakeUsb::PushPacket(const Bytes& packet, milliseconds delay) {
  std::lock_guard<std::mutex> lock(mutex_);
  Clock::time_point due = Clock::now() + delay;
  // Keeps due times from decreasing along the queue, so WaitForData needs to look only at the
  // front. A packet with delay 10 ms pushed right after one with 100 ms gets the same due time as
  // the first.
  if (!interrupt_.empty()) due = std::max(due, interrupt_.back().due);
  interrupt_.push_back(Timed{due, packet});
  changed_.notify_all();
}

void FakeUsb::PushStatus(model::StatusKind kind, milliseconds delay, std::uint8_t button) {
  Bytes packet;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    model_.PushStatus(kind, button);
    model_.Read(model::InPipe::kInterrupt, &packet);
  }
  // Called after the block has released mutex_, because PushPacket locks it again and std::mutex
  // is not recursive.
  PushPacket(packet, delay);
}

void FakeUsb::SetResponder(Responder responder) {
  std::lock_guard<std::mutex> lock(mutex_);
  responder_ = std::move(responder);
}

void FakeUsb::SetAnswer(model::AnswerKind kind, const std::string& detail) {
  std::lock_guard<std::mutex> lock(mutex_);
  model_.SetAnswer(kind, detail);
}

std::vector<std::string> FakeUsb::TakeModelLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  return model_.TakeLog();
}

void FakeUsb::Unplug() {
  std::lock_guard<std::mutex> lock(mutex_);
  unplugged_ = true;
  std::fill(listed_.begin(), listed_.end(), false);
  interrupt_.clear();
  bulk_.clear();
  changed_.notify_all();
}

std::vector<FakeCall> FakeUsb::Calls() {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

std::vector<FakeCall> FakeUsb::CallsOf(FakeOp op) {
  std::vector<FakeCall> all = Calls();
  std::erase_if(all, [op](const FakeCall& call) { return call.op != op; });
  return all;
}

bool FakeUsb::WaitForCalls(const std::function<bool(const std::vector<FakeCall>&)>& done,
                           milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // done runs with mutex_ held, so it must not call FakeUsb methods that lock; it should look only
  // at the list it is given.
  return changed_.wait_for(lock, timeout, [&] { return done(calls_); });
}

bool FakeUsb::WaitForWaitingRead(std::uint8_t transferType, milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    // A read holds mutex_ from adding its type until it waits or removes it, so a type seen here
    // belongs to a read that really blocked, not one that found data at once.
    return std::find(waitingTypes_.begin(), waitingTypes_.end(), transferType) !=
           waitingTypes_.end();
  });
}

int FakeUsb::LiveObjects() {
  std::lock_guard<std::mutex> lock(mutex_);
  return live_;
}

int FakeUsb::OpenObjects() {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_;
}

// The caller holds mutex_. The first matching entry in the order of the Fail calls wins: after
// Fail(op, A, 2) and Fail(op, B), four calls give A, A, B, kUsbOk.
UsbStatus FakeUsb::TakeFailure(FakeOp op, int service, PipeRef pipe) {
  for (Failure& f : failures_) {
    // An entry at 0 is used up but stays in the list; a negative count is never lowered, so it
    // keeps matching until Reset.
    if (f.op != op || f.times == 0) continue;
    if (f.service != -1 && f.service != service) continue;
    if (f.pipe != 0 && f.pipe != pipe) continue;
    if (f.times > 0) --f.times;
    return f.status;
  }
  return kUsbOk;
}

// The caller holds mutex_, so calls_ is in the order the calls finished, and the notify lets
// WaitForCalls test its condition again.
void FakeUsb::Record(FakeOp op, int service, PipeRef pipe, std::uint32_t capacity, Bytes data,
                     UsbStatus status) {
  calls_.push_back(FakeCall{op, service, pipe, capacity, std::move(data), status, Clock::now()});
  changed_.notify_all();
}

UsbStatus FakeUsb::BeginWalk() {
  std::lock_guard<std::mutex> lock(mutex_);
  const UsbStatus status = TakeFailure(FakeOp::kBeginWalk, -1, 0);
  Record(FakeOp::kBeginWalk, -1, 0, 0, {}, status);
  return status;
}

bool FakeUsb::ServiceAt(std::size_t position, int* index) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t seen = 0;
  for (std::size_t i = 0; i < services_.size(); ++i) {
    if (!listed_[i]) continue;
    // Positions count listed services only: with services 0 and 1 unplugged and 2 added later,
    // position 0 gives index 2.
    if (seen++ == position) {
      *index = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

UsbStatus FakeUsb::ReadNumbers(int index, UsbRegistryNumbers* numbers) {
  std::lock_guard<std::mutex> lock(mutex_);
  UsbStatus status = TakeFailure(FakeOp::kReadNumbers, index, 0);
  if (status == kUsbOk) {
    UsbRegistryNumbers n = services_[static_cast<std::size_t>(index)].numbers;
    // A missing number reads as 0, as the table promises.
    std::int32_t* fields[] = {&n.idVendor,         &n.idProduct,     &n.bInterfaceProtocol,
                              &n.bInterfaceNumber, &n.bNumEndpoints, &n.locationID};
    // fields must follow the order of the bits in present: with bit 5 clear, locationID becomes 0.
    // n is a copy, so the script keeps its value.
    for (int bit = 0; bit < 6; ++bit) {
      if ((n.present & (1u << bit)) == 0) *fields[bit] = 0;
    }
    *numbers = n;
  }
  Record(FakeOp::kReadNumbers, index, 0, 0, {}, status);
  return status;
}

UsbStatus FakeUsb::Create(int index, UsbInterfaceObject* object) {
  std::lock_guard<std::mutex> lock(mutex_);
  *object = nullptr;
  UsbStatus status = TakeFailure(FakeOp::kCreate, index, 0);
  if (status == kUsbOk) {
    auto* made = new Object{&kFakeInterfaceTable, index};
    *object = reinterpret_cast<UsbInterfaceObject>(made);
    ++live_;
  }
  Record(FakeOp::kCreate, index, 0, 0, {}, status);
  return status;
}

UsbStatus FakeUsb::Open(Object* object) {
  std::lock_guard<std::mutex> lock(mutex_);
  UsbStatus status = TakeFailure(FakeOp::kOpen, object->service, 0);
  if (status == kUsbOk && unplugged_) status = kUsbErrNoDevice;
  // A closed object cannot be opened again; the caller has to create a new one.
  if (status == kUsbOk && (object->open || object->closed)) status = kUsbErrBusy;
  if (status == kUsbOk) {
    object->open = true;
    ++open_;
  }
  Record(FakeOp::kOpen, object->service, 0, 0, {}, status);
  return status;
}

UsbStatus FakeUsb::NumEndpoints(Object* object, std::uint8_t* count) {
  std::lock_guard<std::mutex> lock(mutex_);
  UsbStatus status = TakeFailure(FakeOp::kGetNumEndpoints, object->service, 0);
  if (status == kUsbOk && (!object->open || object->closed)) status = kUsbErrNotOpen;
  if (status == kUsbOk) {
    const FakeService& s = services_[static_cast<std::size_t>(object->service)];
    *count = static_cast<std::uint8_t>(s.endpointCount >= 0 ? s.endpointCount
                                                            : static_cast<int>(s.pipes.size()));
  }
  Record(FakeOp::kGetNumEndpoints, object->service, 0, 0, {}, status);
  return status;
}

const FakePipe* FakeUsb::PipeOf(const Object* object, PipeRef pipe) const {
  const FakeService& s = services_[static_cast<std::size_t>(object->service)];
  // Pipe numbers start at 1: with three pipes, 3 gives pipes[2], while 0 and 4 give null.
  if (pipe == 0 || pipe > s.pipes.size()) return nullptr;
  return &s.pipes[pipe - 1u];
}

UsbStatus FakeUsb::PipeProperties(Object* object, PipeRef pipe, std::uint8_t* direction,
                                  std::uint8_t* transferType) {
  std::lock_guard<std::mutex> lock(mutex_);
  UsbStatus status = TakeFailure(FakeOp::kGetPipeProperties, object->service, pipe);
  const FakePipe* p = PipeOf(object, pipe);
  if (status == kUsbOk && (!object->open || object->closed)) status = kUsbErrNotOpen;
  if (status == kUsbOk && p == nullptr) status = kUsbErrBadArgument;
  if (status == kUsbOk) {
    *direction = p->direction;
    *transferType = p->transferType;
  }
  Record(FakeOp::kGetPipeProperties, object->service, pipe, 0, {}, status);
  return status;
}

// Blocks until the pipe's queue has data due (kUsbOk), the object is closed,
// the device is gone or timeout milliseconds (0: none) have passed.
UsbStatus FakeUsb::WaitForData(std::unique_lock<std::mutex>& lock, Object* object, bool interrupt,
                               std::uint32_t timeout) {
  const Clock::time_point limit =
      timeout == 0 ? Clock::time_point::max() : Clock::now() + milliseconds(timeout);
  // Each wake runs all checks again, since changed_ is also signalled for unrelated events. Their
  // order sets the result: closing beats unplugging, both beat the time limit, and a passed limit
  // beats data that is due.
  for (;;) {
    if (object->closed) return kUsbErrAborted;
    if (unplugged_) return kUsbErrNoDevice;
    const Clock::time_point now = Clock::now();
    if (now >= limit) return kUsbErrTimeout;
    Clock::time_point until = limit;
    if (!interrupt) {
      if (!bulk_.empty()) return kUsbOk;
    } else if (!interrupt_.empty()) {
      if (now >= interrupt_.front().due) return kUsbOk;
      // Sleeps to whichever comes first: with a packet due in 50 ms and a limit of 20 ms, the read
      // wakes at 20 and times out.
      until = std::min(until, interrupt_.front().due);
    }
    if (until == Clock::time_point::max()) {
      changed_.wait(lock);
    } else {
      changed_.wait_until(lock, until);
    }
  }
}

UsbStatus FakeUsb::Read(Object* object, PipeRef pipe, void* buffer, std::uint32_t* size,
                        std::uint32_t timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // size carries the buffer's capacity in and the byte count out; it stays 0 on every failure.
  const std::uint32_t capacity = *size;
  *size = 0;
  UsbStatus status = TakeFailure(FakeOp::kReadPipe, object->service, pipe);
  const FakePipe* p = PipeOf(object, pipe);
  if (status == kUsbOk && (!object->open || object->closed)) status = kUsbErrNotOpen;
  if (status == kUsbOk && (p == nullptr || p->direction != kUsbDirectionIn)) {
    status = kUsbErrBadArgument;
  }
  Bytes received;
  if (status == kUsbOk) {
    // The pipe record may be gone after the wait (a Reset while a read blocks).
    const std::uint8_t type = p->transferType;
    const bool interrupt = type == kUsbTransferInterrupt;
    waitingTypes_.push_back(type);
    changed_.notify_all();
    status = WaitForData(lock, object, interrupt, timeout);
    waitingTypes_.erase(std::find(waitingTypes_.begin(), waitingTypes_.end(), type));
    if (status == kUsbOk) {
      Bytes& front = interrupt ? interrupt_.front().packet : bulk_.front();
      const std::size_t taken = std::min<std::size_t>(front.size(), capacity);
      received.assign(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(taken));
      front.erase(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(taken));
      // A bulk reply longer than the buffer stays queued: 600 bytes read with capacity 512 give
      // 512, then 88. An interrupt packet is removed even when cut short, so its rest is lost.
      if (front.empty() || interrupt) interrupt ? interrupt_.pop_front() : bulk_.pop_front();
      std::memcpy(buffer, received.data(), taken);
      *size = static_cast<std::uint32_t>(taken);
    }
  }
  Record(FakeOp::kReadPipe, object->service, pipe, capacity, received, status);
  // mutex_ is still held, so the last entry is the one Record just added.
  calls_.back().timeout = timeout;
  return status;
}

void FakeUsb::QueueReplies(const Bytes& written) {
  if (responder_) {
    // The responder runs with mutex_ held, so it must not call FakeUsb methods that lock.
    for (Bytes& reply : responder_(written)) bulk_.push_back(std::move(reply));
    return;
  }
  model_.Write(written.data(), written.size());
  Bytes reply;
  while (model_.Read(model::InPipe::kBulk, &reply) == model::ReadResult::kData) {
    bulk_.push_back(std::move(reply));
  }
}

UsbStatus FakeUsb::Write(Object* object, PipeRef pipe, const void* buffer, std::uint32_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  UsbStatus status = TakeFailure(FakeOp::kWritePipe, object->service, pipe);
  const FakePipe* p = PipeOf(object, pipe);
  if (status == kUsbOk && (!object->open || object->closed)) status = kUsbErrNotOpen;
  if (status == kUsbOk && unplugged_) status = kUsbErrNoDevice;
  if (status == kUsbOk && (p == nullptr || p->direction != kUsbDirectionOut)) {
    status = kUsbErrBadArgument;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  Bytes written(bytes, bytes + size);
  if (status == kUsbOk) QueueReplies(written);
  // Data is recorded even when the write fails. The notify inside Record also wakes reads waiting
  // for the replies queued above, as QueueReplies does not notify itself.
  Record(FakeOp::kWritePipe, object->service, pipe, 0, std::move(written), status);
  return status;
}

UsbStatus FakeUsb::Close(Object* object) {
  std::lock_guard<std::mutex> lock(mutex_);
  const UsbStatus status = TakeFailure(FakeOp::kClose, object->service, 0);
  // Even a failing close ends the transfers: the caller relies on that.
  if (object->open && !object->closed) --open_;
  object->closed = true;
  // Blocked reads on this object wake, see closed and return kUsbErrAborted.
  changed_.notify_all();
  Record(FakeOp::kClose, object->service, 0, 0, {}, status);
  return status;
}

// An object released without Close is dropped from open_ here as well. Its reads must have
// returned first, since Read uses the object again after waking.
void FakeUsb::Release(Object* object) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (object->open && !object->closed) --open_;
    --live_;
    Record(FakeOp::kRelease, object->service, 0, 0, {}, kUsbOk);
  }
  delete object;
}

}  // namespace fake

// Filled by position, in the field order of UsbPlatform.
const UsbPlatform kUsbPlatform = {
    fake::BeginWalk, fake::NextService, fake::EndWalk, fake::ReadNumbers, fake::CreateInterface,
};

}  // namespace pushscan
