// Shared fixture of the plug-in tests: the fake device, a recording host, thread and fd counts.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "plugin/plugin.h"
#include "tests/fakes/fake_usb.h"
#include "tests/support/proc_counts.h"

namespace pushscan::plugintest {

using fake::FakeOp;
using fake::FakeUsb;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

inline constexpr std::int32_t kHere = 0x02500000;  // bus 2, port 5: no other test's device
inline constexpr std::int32_t kThere = 0x02600000;
// SupportedService's pipes: bulk in 1, bulk out 2, interrupt in 3.
inline constexpr PipeRef kInterruptPipe = 3;

// Live threads: one joined a moment ago is not counted, though /proc may still list it.
inline int ThreadCount() { return testsupport::LiveThreadCount(); }
using testsupport::OpenFileCount;
// The process's virtual size in KiB: an unjoined thread keeps its stack mapped.
inline long VirtualKib() { return testsupport::StatusKib("VmSize"); }
// Waits until the process has `threads` live threads.
inline bool WaitForThreadCount(int threads) { return testsupport::WaitForLiveThreadCount(threads); }
double SecondsSince(Clock::time_point start);

// The host: records every callback, with the thread it came on.
class RecordingHost {
 public:
  struct Call {
    std::uint32_t event;
    std::int32_t* location;
    void* cookie;
    Clock::time_point at;
    std::thread::id thread;
  };
  static void Callback(std::uint32_t event, std::int32_t* location, void* cookie);
  std::vector<Call> Calls();
  bool WaitForCalls(std::size_t count, milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Call> calls_;
};

class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::int32_t Start();
  // Stops and returns how long Stop took, in seconds.
  double TimedStop();
  bool WaitForInterruptRead() {
    return FakeUsb::Instance().WaitForWaitingRead(kUsbTransferInterrupt, milliseconds(3000));
  }
  // Waits until the worker has released the interface on its own.
  bool WaitForRelease() {
    return FakeUsb::Instance().WaitForCalls(
        [](const std::vector<fake::FakeCall>& calls) {
          for (const auto& call : calls) {
            if (call.op == FakeOp::kRelease) return true;
          }
          return false;
        },
        milliseconds(3000));
  }
  std::size_t InterruptReads();

  std::int32_t location_ = kHere;
  RecordingHost host_;
  int baseThreads_ = 0;
  int baseFiles_ = 0;
};

}  // namespace pushscan::plugintest
