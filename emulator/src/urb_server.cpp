// The usbdevfs side of one emulated device: the ioctls libusb issues and its URBs.
#include "emulator/src/urb_server.h"

#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "emulator/src/device_description.h"
#include "emulator/src/node_openers.h"

namespace pushscan::emulator {
namespace {

// What is announced here must match what the server does: REAP_AFTER_DISCONNECT, for one, holds
// because HandleIoctl still lets reaps through once gone_ is set.
constexpr std::uint32_t kCapabilities =
    USBDEVFS_CAP_BULK_SCATTER_GATHER | USBDEVFS_CAP_BULK_CONTINUATION |
    USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_REAP_AFTER_DISCONNECT | USBDEVFS_CAP_ZERO_PACKET;

// A waiting libusb spins on REAPURBNDELAY (the node is a plain file to poll());
// holding every empty reap after the first one keeps that to a few percent of a
// core, and a completion during the hold ends it at once.
constexpr auto kEmptyReapHold = std::chrono::microseconds(1500);

// 16,777,216 bytes. Submit refuses a longer URB before it resolves the buffer.
constexpr int kMaxBufferLength = 16 * 1024 * 1024;

// The endpoints of the emulated configuration and the URB type each takes.
int EndpointType(std::uint8_t endpoint) {
  switch (endpoint) {
    case 0x00:
    case 0x80: return USBDEVFS_URB_TYPE_CONTROL;
    case kBulkInEndpoint:
    case kBulkOutEndpoint:
    // These two endpoints are accepted but carry nothing: Submit completes an OUT on 0x04 without
    // handing its data on, and a read on 0x85 waits until it is discarded, failed, unplugged or
    // its client closes.
    case 0x04:
    case 0x85: return USBDEVFS_URB_TYPE_BULK;
    case kInterruptInEndpoint: return USBDEVFS_URB_TYPE_INTERRUPT;
    default: return -1;
  }
}

usbdevfs_urb* UrbOf(UMockdevIoctlData* data) { return reinterpret_cast<usbdevfs_urb*>(data->data); }

// The unsigned int an ioctl argument points to.
unsigned int UintArgument(UMockdevIoctlData* arg) {
  UMockdevIoctlData* value = umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned int), nullptr);
  // The value for an argument that cannot be read. It is neither a valid interface nor
  // configuration 1, so the callers answer EINVAL.
  unsigned int result = UINT32_MAX;
  if (value != nullptr) {
    std::memcpy(&result, value->data, sizeof result);
    g_object_unref(value);
  }
  return result;
}

// Takes a positive errno, or 0 for success. The status given to Finish is the negative form
// instead.
void Complete(UMockdevIoctlClient* client, int error) {
  umockdev_ioctl_client_complete(client, error == 0 ? 0 : -1, error);
}

}  // namespace

// The endpoints are borrowed and must outlive the server. With an empty nodePath the owner of a
// client is never looked up and stays unknown.
UrbServer::UrbServer(DeviceEndpoints* endpoints, LogSink log, std::string nodePath)
    : endpoints_(endpoints), log_(std::move(log)), nodePath_(std::move(nodePath)) {}

UrbServer::~UrbServer() {
  std::lock_guard lock(mutex_);
  for (Urb& urb : waiting_) FreeUrb(&urb);
  for (Urb& urb : done_) FreeUrb(&urb);
  // Without this, a client that goes away after the server would call ClientGone on a destroyed
  // object.
  for (UMockdevIoctlClient* client : clients_)
    g_object_weak_unref(G_OBJECT(client), ClientGone, this);
}

// The lock is held throughout, and each branch completes the ioctl exactly once. Reap gets the
// lock itself because it has to let go of it while it waits.
void UrbServer::HandleIoctl(UMockdevIoctlClient* client) {
  std::unique_lock lock(mutex_);
  Track(client);
  gulong request = umockdev_ioctl_client_get_request(client);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  if (request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY) {
    Reap(client, arg, lock);  // completed URBs are reaped also after an unplug
  } else if (gone_) {
    Complete(client, ENODEV);
  } else if (request == USBDEVFS_SUBMITURB) {
    Submit(client, arg);
  } else if (request == USBDEVFS_DISCARDURB) {
    Discard(client, arg);
  } else if (request == USBDEVFS_CLAIMINTERFACE || request == USBDEVFS_DISCONNECT_CLAIM) {
    Claim(client, UintArgument(arg), true);  // DISCONNECT_CLAIM's first member is the interface
  } else if (request == USBDEVFS_RELEASEINTERFACE) {
    Claim(client, UintArgument(arg), false);
  } else {
    Complete(client, AnswerSimple(request, arg));
  }
}

int UrbServer::AnswerSimple(gulong request, UMockdevIoctlData* arg) {
  switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
      UMockdevIoctlData* caps = umockdev_ioctl_data_resolve(arg, 0, sizeof kCapabilities, nullptr);
      if (caps == nullptr) return EFAULT;
      std::memcpy(caps->data, &kCapabilities, sizeof kCapabilities);
      g_object_unref(caps);
      return 0;
    }
    // The emulated device has a single configuration, number 1.
    case USBDEVFS_SETCONFIGURATION: return UintArgument(arg) == 1 ? 0 : EINVAL;
    case USBDEVFS_SETINTERFACE:  // {interface, altsetting}: only altsetting 0 exists
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESETEP:
    case USBDEVFS_RESET: return 0;
    case USBDEVFS_GETDRIVER:
    case USBDEVFS_IOCTL:  // no kernel driver is bound to detach
      return ENODATA;
    default: return ENOTTY;
  }
}

// The action may have produced data, so waiting reads are tried again afterwards. It runs under
// the mutex, which is not recursive: calling Act, Unplug or WaitedFor from inside it would
// deadlock.
void UrbServer::Act(const std::function<void()>& action) {
  std::lock_guard lock(mutex_);
  action();
  if (!gone_) ServeWaiting();
}

void UrbServer::Unplug(const std::function<void()>& leave) {
  std::lock_guard lock(mutex_);
  // A second unplug does nothing: leave is not called again and nothing is logged.
  if (gone_) return;
  leave();
  gone_ = true;
  std::size_t ended = waiting_.size();
  while (!waiting_.empty()) {
    Urb urb = waiting_.front();
    waiting_.pop_front();
    // The URBs move to done_ instead of vanishing, so that each client can still reap them and
    // learn that the device has gone.
    Finish(urb, -ESHUTDOWN, 0);
  }
  log_("device: " + std::to_string(ended) + " transfers in flight ended by the unplug");
}

void UrbServer::FailWaiting(std::uint8_t endpoint, int error) {
  std::lock_guard lock(mutex_);
  int failed = 0;
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    if (it->endpoint != endpoint) {
      ++it;
      continue;
    }
    // Finish takes a copy, which carries the references over to done_; the entry can then be
    // erased without FreeUrb.
    Finish(*it, -error, 0);
    it = waiting_.erase(it);
    ++failed;
  }
  log_("device: " + std::to_string(failed) + " waiting transfers failed with " +
       std::strerror(error));
}

// Microseconds since the oldest waiting read on the endpoint was submitted, or -1 when none waits.
// New URBs join at the back, so the first match is the oldest; a wait of 2 seconds gives 2000000.
gint64 UrbServer::WaitedFor(std::uint8_t endpoint) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(waiting_.begin(), waiting_.end(),
                         [&](const Urb& u) { return u.endpoint == endpoint; });
  return it == waiting_.end() ? -1 : g_get_monotonic_time() - it->submitted;
}

void UrbServer::Track(UMockdevIoctlClient* client) {
  // The client-vanished signal never fires; a weak reference tells when the
  // node was closed, so a closed client's URBs cannot take later data.
  if (!clients_.insert(client).second) return;
  g_object_weak_ref(G_OBJECT(client), ClientGone, this);
  // The owner is looked up before the client enters owners_, since FindOwner excludes the
  // processes already listed there.
  pid_t owner = FindOwner();
  owners_[client] = {owner, DescribeProcess(owner)};
}

void UrbServer::LogClaimTime(unsigned int interface) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  char line[96];
  // The nanoseconds are padded to nine digits: 5 s and 1234 ns print as 5.000001234.
  std::snprintf(line, sizeof line, "device: interface %u claimed at monotonic %lld.%09ld",
                interface, static_cast<long long>(now.tv_sec), now.tv_nsec);
  log_(line);
}

pid_t UrbServer::FindOwner() const {
  // A new client's first ioctl follows its open at once: it is the one
  // process with the node open that no other live client belongs to.
  std::vector<pid_t> openers =
      nodePath_.empty() ? std::vector<pid_t>{} : ProcessesWithOpen(nodePath_);
  // A lone opener is taken even if it already owns another client, as when one process opens the
  // node twice.
  if (openers.size() == 1) return openers.front();
  // With processes A and B on the node and A already known, A is struck out and B remains. If none
  // or several remain, the answer is 0, an unknown process.
  std::erase_if(openers, [&](pid_t pid) {
    return std::any_of(owners_.begin(), owners_.end(),
                       [&](const auto& owner) { return owner.second.pid == pid; });
  });
  return openers.size() == 1 ? openers.front() : 0;
}

std::string UrbServer::Who(UMockdevIoctlClient* client) const {
  auto owner = owners_.find(client);
  return owner != owners_.end() ? owner->second.description : DescribeProcess(0);
}

// The client is already being disposed of, so its pointer serves only as a key for comparing and
// must not be used as an object.
void UrbServer::ClientGone(gpointer self, GObject* client) {
  static_cast<UrbServer*>(self)->DropClient(reinterpret_cast<UMockdevIoctlClient*>(client));
}

void UrbServer::DropClient(UMockdevIoctlClient* client) {
  // Takes the mutex itself, so the last reference to a client must not be dropped while a method
  // here holds it.
  std::lock_guard lock(mutex_);
  const auto drop = [&](std::deque<Urb>* urbs) {
    for (auto it = urbs->begin(); it != urbs->end();) {
      if (it->client != client) {
        ++it;
        continue;
      }
      FreeUrb(&*it);
      it = urbs->erase(it);
    }
  };
  drop(&waiting_);
  drop(&done_);
  clients_.erase(client);
  emptyReaps_.erase(client);
  for (auto it = claims_.begin(); it != claims_.end();) {
    if (it->second != client) {
      ++it;
      continue;
    }
    // As the kernel does: closing the node releases what it still claims.
    log_("device: interface " + std::to_string(it->first) + " released by " + Who(client) +
         " as it closed the device");
    it = claims_.erase(it);
  }
  log_("device: closed by " + Who(client));
  // Erased last, because the log lines above look up the owner's name through Who.
  owners_.erase(client);
}

void UrbServer::Claim(UMockdevIoctlClient* client, unsigned int interface, bool claim) {
  if (interface > 1) {
    Complete(client, EINVAL);
    return;
  }
  auto holder = claims_.find(interface);
  // Only another client's claim is refused. Claiming again what one already holds succeeds,
  // without a second log line.
  if (claim && holder != claims_.end() && holder->second != client) {
    log_("device: interface " + std::to_string(interface) + " refused to " + Who(client) +
         ": held by " + Who(holder->second));
    Complete(client, EBUSY);
    return;
  }
  // Releasing an interface that is free or held by someone else is an error and leaves the claim
  // as it is.
  if (!claim && (holder == claims_.end() || holder->second != client)) {
    Complete(client, EINVAL);
    return;
  }
  if (claim) {
    if (holder == claims_.end()) {
      log_("device: interface " + std::to_string(interface) + " claimed by " + Who(client));
      if (timestamps_) LogClaimTime(interface);
    }
    claims_[interface] = client;
  } else {
    claims_.erase(holder);
    log_("device: interface " + std::to_string(interface) + " released by " + Who(client));
  }
  Complete(client, 0);
}

void UrbServer::Submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
  if (data == nullptr) {
    Complete(client, EFAULT);
    return;
  }
  usbdevfs_urb* u = UrbOf(data);
  // From here urb owns the references to data and, later, to its buffer. They end in FreeUrb, at
  // once on an error or else after the reap.
  Urb urb{client, data, nullptr, u->endpoint, u->type, g_get_monotonic_time()};
  int type = EndpointType(u->endpoint);
  // An unknown endpoint gives ENOENT, a known one with the wrong type EINVAL, as for a bulk URB on
  // the interrupt endpoint.
  int error = type < 0 ? ENOENT : type != u->type ? EINVAL : 0;
  // The length is signed and must be checked before the cast to gsize, where -1 would become
  // enormous.
  if (error == 0 && (u->buffer_length < 0 || u->buffer_length > kMaxBufferLength)) error = EINVAL;
  if (error == 0 && u->buffer_length > 0) {
    urb.buffer = umockdev_ioctl_data_resolve(data, offsetof(usbdevfs_urb, buffer),
                                             static_cast<gsize>(u->buffer_length), nullptr);
    if (urb.buffer == nullptr) error = EFAULT;
  }
  if (error != 0) {
    FreeUrb(&urb);
    Complete(client, error);
    return;
  }
  if (urb.type == USBDEVFS_URB_TYPE_CONTROL) {
    // The submission itself succeeds; the stall shows only as the URB's status when it is reaped.
    Finish(urb, -EPIPE, 0);  // no control requests beyond the descriptors in sysfs
  } else if ((urb.endpoint & 0x80) == 0) {
    if (urb.endpoint == kBulkOutEndpoint) {
      endpoints_->ReceiveBulkOut(urb.buffer != nullptr ? urb.buffer->data : nullptr,
                                 static_cast<std::size_t>(u->buffer_length));
    }
    Finish(urb, 0, u->buffer_length);
    // What the computer just sent may have made an answer ready for a read that is already
    // waiting.
    ServeWaiting();
  } else {
    waiting_.push_back(urb);
    ServeWaiting();
  }
  Complete(client, 0);
}

void UrbServer::Reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg,
                     std::unique_lock<std::mutex>& lock) {
  int& empty = emptyReaps_[client];
  // The count rises only while the client finds nothing, and a successful reap resets it. The
  // first empty reap is thus answered at once, and the second and later ones in a row are held.
  if (!HasDone(client) && !gone_ && ++empty >= 2) {
    // The wait releases the mutex, so other threads can submit or act meanwhile; a completion for
    // this client ends it early.
    doneChanged_.wait_for(lock, kEmptyReapHold, [&] { return HasDone(client) || gone_; });
  }
  auto it =
      std::find_if(done_.begin(), done_.end(), [&](const Urb& u) { return u.client == client; });
  if (it == done_.end()) {
    // ENODEV comes only when the client has no completed URB left to collect.
    Complete(client, gone_ ? ENODEV : EAGAIN);
    return;
  }
  emptyReaps_[client] = 0;
  Urb urb = *it;
  done_.erase(it);
  UMockdevIoctlData* pointer = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
  // This needs urb.urb, so the references are freed only afterwards.
  bool ok = pointer != nullptr && umockdev_ioctl_data_set_ptr(pointer, 0, urb.urb);
  if (pointer != nullptr) g_object_unref(pointer);
  FreeUrb(&urb);
  Complete(client, ok ? 0 : EFAULT);
}

void UrbServer::Discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  // The argument is the URB's address in the client, not a pointer to follow, so its raw bytes are
  // compared with client_addr.
  gulong address = 0;
  if (arg->data_len >= static_cast<gint>(sizeof address))
    std::memcpy(&address, arg->data, sizeof address);
  // The client is compared too, since two processes can use the same address for different URBs.
  auto it = std::find_if(waiting_.begin(), waiting_.end(), [&](const Urb& u) {
    return u.client == client && u.urb->client_addr == address;
  });
  if (it == waiting_.end()) {
    Complete(client, EINVAL);  // unknown, or already complete and waiting for its reap
    return;
  }
  Urb urb = *it;
  waiting_.erase(it);
  // A discarded URB still goes to done_, and the client must reap it like any other.
  Finish(urb, -ENOENT, 0);
  Complete(client, 0);
}

// True means that the URB now lives in done_, and the caller must take it out of waiting_. False
// leaves it untouched.
bool UrbServer::ServeIn(Urb* urb) {
  std::vector<std::uint8_t> data;
  usbdevfs_urb* u = UrbOf(urb->urb);
  std::size_t capacity = static_cast<std::size_t>(u->buffer_length);
  bool due = urb->endpoint == kInterruptInEndpoint ? endpoints_->NextStatusPacket(&data)
             : urb->endpoint == kBulkInEndpoint    ? endpoints_->NextBulkIn(capacity, &data)
                                                   : false;
  if (!due) return false;
  // NextStatusPacket is not told the capacity, so its packet can exceed the buffer: 8 bytes for a
  // 4-byte read end as an overflow of length 4.
  if (data.size() > capacity) {
    Finish(*urb, -EOVERFLOW, static_cast<int>(capacity));
    return true;
  }
  // Data that is not empty fits the capacity here, so the buffer exists; it is null only for a
  // read of length 0.
  if (!data.empty()) std::memcpy(urb->buffer->data, data.data(), data.size());
  Finish(*urb, 0, static_cast<int>(data.size()));
  return true;
}

// Goes from the oldest read to the newest, so data is handed out in the order of submission.
void UrbServer::ServeWaiting() {
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    if (ServeIn(&*it)) {
      it = waiting_.erase(it);
    } else {
      ++it;
    }
  }
}

void UrbServer::Finish(Urb urb, int status, int actualLength) {
  usbdevfs_urb* u = UrbOf(urb.urb);
  u->status = status;
  u->actual_length = actualLength;
  done_.push_back(urb);
  // All are woken because several clients may be held in Reap, each waiting for its own URBs.
  doneChanged_.notify_all();
}

bool UrbServer::HasDone(UMockdevIoctlClient* client) const {
  return std::any_of(done_.begin(), done_.end(), [&](const Urb& u) { return u.client == client; });
}

void UrbServer::FreeUrb(Urb* urb) {
  if (urb->buffer != nullptr) g_object_unref(urb->buffer);
  if (urb->urb != nullptr) g_object_unref(urb->urb);
  // The pointers are cleared so that a second call on the same URB releases nothing twice.
  urb->buffer = nullptr;
  urb->urb = nullptr;
}

}  // namespace pushscan::emulator
