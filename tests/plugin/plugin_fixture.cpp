// Shared fixture of the plug-in tests: recording host, process counts, start and stop helpers.
#include "tests/plugin/plugin_fixture.h"

#include <thread>

namespace pushscan::plugintest {

// Each test starts from a reset fake device with one supported service and from thread and
// open-file counts taken before the plug-in runs, and teardown checks that both return to that
// baseline. Callbacks arrive on a thread other than the test's, so the recorded calls are kept
// under a mutex; tests wait on the condition variable or take a copy.
double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void RecordingHost::Callback(std::uint32_t event, std::int32_t* location, void* cookie) {
  auto* host = static_cast<RecordingHost*>(cookie);
  std::lock_guard<std::mutex> lock(host->mutex_);
  host->calls_.push_back(Call{event, location, cookie, Clock::now(), std::this_thread::get_id()});
  host->changed_.notify_all();
}

std::vector<RecordingHost::Call> RecordingHost::Calls() {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

bool RecordingHost::WaitForCalls(std::size_t count, milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // True as soon as at least `count` calls exist, so a test that wants exactly that many checks
  // the size itself.
  return changed_.wait_for(lock, timeout, [&] { return calls_.size() >= count; });
}

void PluginTest::SetUp() {
  // A sanitizer runtime may start a helper thread with the first thread made;
  // make one before counting.
  static const bool warmedUp = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)warmedUp;
  FakeUsb::Instance().Reset();
  FakeUsb::Instance().AddService(fake::SupportedService(kHere));
  baseThreads_ = ThreadCount();
  baseFiles_ = OpenFileCount();
}

void PluginTest::TearDown() {
  // Stop comes first, since a running worker would spoil the counts below; a test that has already
  // stopped simply stops twice, and that too must return 0.
  EXPECT_EQ(TWAINButtonPluginStop(), 0);
  EXPECT_EQ(FakeUsb::Instance().LiveObjects(), 0);
  EXPECT_TRUE(WaitForThreadCount(baseThreads_));
  EXPECT_EQ(OpenFileCount(), baseFiles_);
}

std::int32_t PluginTest::Start() {
  return TWAINButtonPluginStart(&location_, &host_, nullptr, RecordingHost::Callback);
}

double PluginTest::TimedStop() {
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(TWAINButtonPluginStop(), 0);
  return SecondsSince(start);
}

std::size_t PluginTest::InterruptReads() {
  std::size_t count = 0;
  for (const auto& call : FakeUsb::Instance().CallsOf(FakeOp::kReadPipe)) {
    // Adds 1 or 0, which leaves out the reads of the bulk pipe.
    count += call.pipe == kInterruptPipe;
  }
  return count;
}

}  // namespace pushscan::plugintest
