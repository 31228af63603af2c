// Tests of the plug-in module beneath the emulated device, loaded as a host loads it: a silent device, a stepped clock.
//
// Each test runs by itself beneath pushscan-emulate with the device's
// schedule given in tests/plugin/CMakeLists.txt. This program is the host:
// it loads the module, starts it at the emulated device and waits for the
// callback. Its wall clock can be stepped (tests/fakes/wall_clock_step), for
// the module too.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>

#include "eventfile/event_parse.h"
#include "eventfile/eventfile.h"
#include "plugin/plugin.h"
#include "tests/fakes/wall_clock_step.h"
#include "tests/usb/emulated_devices.h"

namespace pushscan {
namespace {

using std::chrono::seconds;

std::mutex gMutex;
std::condition_variable gChanged;
int gPresses = 0;

extern "C" void OnPress(std::uint32_t, std::int32_t*, void*) {
  std::lock_guard<std::mutex> lock(gMutex);
  ++gPresses;
  gChanged.notify_all();
}

std::set<std::string> Entries(const std::string& directory) {
  std::set<std::string> names;
  if (DIR* dir = opendir(directory.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') names.insert(entry->d_name);
    }
    closedir(dir);
  }
  return names;
}

// A thread of this process that is blocked (sleeping), read from /proc.
bool IsSleeping(const std::string& tid) {
  std::ifstream in("/proc/self/task/" + tid + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t end = stat.rfind(')');
  return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'S';
}

class ModuleBeneathTheEmulator : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = dlopen(PUSHSCAN_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module_, nullptr) << dlerror();
    start_ = reinterpret_cast<decltype(&TWAINButtonPluginStart)>(
        dlsym(module_, "TWAINButtonPluginStart"));
    stop_ =
        reinterpret_cast<decltype(&TWAINButtonPluginStop)>(dlsym(module_, "TWAINButtonPluginStop"));
    ASSERT_NE(start_, nullptr);
    ASSERT_NE(stop_, nullptr);
    libusb_context* context = nullptr;
    ASSERT_EQ(libusb_init(&context), 0);
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context, &list);
    const std::vector<emulated::Device> devices = emulated::SupportedDevices(list, count);
    if (count >= 0) libusb_free_device_list(list, 1);
    libusb_exit(context);
    ASSERT_EQ(devices.size(), 1u) << "run beneath pushscan-emulate";
    location_ = devices[0].location;
    eventFilesBefore_ = Entries(kEventDirectory);
  }
  void TearDown() override {
    fake::SetWallClockOffset(0);
    if (stop_ != nullptr) {
      EXPECT_EQ(stop_(), 0);
    }
    if (module_ != nullptr) dlclose(module_);
    RemoveOurEventFiles();
  }
  // Starts watching; the threads that Start made are returned in *made.
  void StartWatching(std::set<std::string>* made = nullptr) {
    const std::set<std::string> before = Entries("/proc/self/task");
    ASSERT_EQ(start_(&location_, nullptr, nullptr, OnPress), 0);
    if (made == nullptr) return;
    for (const std::string& tid : Entries("/proc/self/task")) {
      if (before.count(tid) == 0) made->insert(tid);
    }
  }
  bool WaitForPress(seconds timeout) {
    std::unique_lock<std::mutex> lock(gMutex);
    return gChanged.wait_for(lock, timeout, [] { return gPresses > 0; });
  }
  void RemoveOurEventFiles() {
    for (const std::string& name : Entries(kEventDirectory)) {
      if (eventFilesBefore_.count(name) != 0 || name.rfind("BTNE.", 0) != 0) continue;
      const std::string path = std::string(kEventDirectory) + "/" + name;
      std::ifstream in(path, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
      EventFileRecord record{};
      if (ParseEventFile(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                         {kModelName}, &record) == 0 &&
          record.port == location_) {
        unlink(path.c_str());
      }
    }
  }

  void* module_ = nullptr;
  decltype(&TWAINButtonPluginStart) start_ = nullptr;
  decltype(&TWAINButtonPluginStop) stop_ = nullptr;
  std::int32_t location_ = 0;
  std::set<std::string> eventFilesBefore_;
};

// Beneath: --request-at 1 --answer none --press-at 8.
TEST_F(ModuleBeneathTheEmulator, AnUnansweredRequestDoesNotHoldTheWorker) {
  StartWatching();
  EXPECT_TRUE(WaitForPress(seconds(30)));
}

// Beneath: --press-at 3.
TEST_F(ModuleBeneathTheEmulator, APressAfterTheWallClockWentBackIsCaught) {
  std::set<std::string> made;
  StartWatching(&made);
  ASSERT_FALSE(made.empty());
  // The worker's wait has begun once every thread Start made is blocked.
  const auto limit = std::chrono::steady_clock::now() + seconds(10);
  bool waiting = false;
  while (!waiting && std::chrono::steady_clock::now() < limit) {
    waiting = true;
    for (const std::string& tid : made) waiting = waiting && IsSleeping(tid);
    if (!waiting) usleep(1000);
  }
  ASSERT_TRUE(waiting);
  fake::SetWallClockOffset(-3600);
  EXPECT_TRUE(WaitForPress(seconds(30)));
}

}  // namespace
}  // namespace pushscan
