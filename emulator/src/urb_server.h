// The usbdevfs side of one emulated device: the ioctls libusb issues and its URBs.
#pragma once

#include <umockdev.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "emulator/src/device_endpoints.h"

namespace pushscan::emulator {

using LogSink = std::function<void(const std::string& line)>;

// Serves GET_CAPABILITIES, CLAIM/RELEASE, SUBMITURB, REAPURB(NDELAY) and
// DISCARDURB for one device node. IN URBs wait until the device has data for
// their endpoint; OUT data goes to the device at once. Every member is safe to
// call from any thread.
class UrbServer {
 public:
  // nodePath: the node's file in the testbed, to tell which process opened it.
  UrbServer(DeviceEndpoints* endpoints, LogSink log, std::string nodePath = "");
  ~UrbServer();
  UrbServer(const UrbServer&) = delete;
  UrbServer& operator=(const UrbServer&) = delete;

  // Whether each claim of an interface is also logged with its CLOCK_MONOTONIC time.
  void SetTimestamps(bool on) { timestamps_ = on; }

  // One ioctl of a client (an open file of the node); umockdev's worker thread.
  void HandleIoctl(UMockdevIoctlClient* client);

  // Runs action under the lock (it may change the device behind the endpoints),
  // then hands whatever became due to the waiting URBs.
  void Act(const std::function<void()>& action);

  // The device is gone: leave (the uevent and the sysfs removal) runs first,
  // then every URB in flight completes with -ESHUTDOWN, and once those are
  // reaped every ioctl fails with ENODEV. All under the lock: a program whose
  // read fails finds the device gone, and its ioctls wait until it is.
  void Unplug(const std::function<void()>& leave);

  // Completes the waiting IN URBs of endpoint with -error, as a transfer
  // error would; the device stays.
  void FailWaiting(std::uint8_t endpoint, int error);

  // Microseconds that the oldest waiting IN URB of endpoint has waited; -1 when none waits.
  gint64 WaitedFor(std::uint8_t endpoint);

 private:
  struct Urb {
    UMockdevIoctlClient* client;
    UMockdevIoctlData* urb;     // our resolved copy of struct usbdevfs_urb
    UMockdevIoctlData* buffer;  // its data buffer, or null when empty
    std::uint8_t endpoint;
    std::uint8_t type;
    gint64 submitted;  // g_get_monotonic_time() at SUBMITURB
  };

  void Track(UMockdevIoctlClient* client);
  pid_t FindOwner() const;
  void LogClaimTime(unsigned int interface);
  std::string Who(UMockdevIoctlClient* client) const;
  static void ClientGone(gpointer self, GObject* client);
  void DropClient(UMockdevIoctlClient* client);

  // The errno answer of an ioctl that moves no URB (0 for success).
  static int AnswerSimple(gulong request, UMockdevIoctlData* arg);
  void Submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
  void Reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg,
            std::unique_lock<std::mutex>& lock);
  void Discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
  void Claim(UMockdevIoctlClient* client, unsigned int interface, bool claim);
  bool ServeIn(Urb* urb);
  void ServeWaiting();
  void Finish(Urb urb, int status, int actualLength);
  bool HasDone(UMockdevIoctlClient* client) const;
  static void FreeUrb(Urb* urb);

  DeviceEndpoints* endpoints_;
  LogSink log_;
  std::mutex mutex_;
  std::condition_variable doneChanged_;
  bool gone_ = false;
  std::deque<Urb> waiting_;  // submitted IN URBs without data yet
  std::deque<Urb> done_;     // completed URBs not yet reaped
  std::set<UMockdevIoctlClient*> clients_;
  std::map<UMockdevIoctlClient*, int> emptyReaps_;  // empty reaps in a row
  std::map<unsigned int, UMockdevIoctlClient*> claims_;
  std::string nodePath_;
  bool timestamps_ = false;
  // The process behind each client, as far as /proc tells (0: unknown);
  // umockdev does not say which process a client is.
  struct Owner {
    pid_t pid;
    std::string description;  // taken at once: the process may be gone when its client closes
  };
  std::map<UMockdevIoctlClient*, Owner> owners_;
};

}  // namespace pushscan::emulator
