// Tests of the libusb backend that need no device: the walk, and no libusb thread left behind.
#include <dirent.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include "usb/platform.h"

namespace pushscan {
namespace {

int ThreadCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
    closedir(dir);
  }
  return count;
}

bool SettlesAt(int threads) {
  for (int i = 0; i < 200 && ThreadCount() != threads; ++i) usleep(5000);
  return ThreadCount() == threads;
}

TEST(LibusbBackend, WalksEndCleanlyAndLeaveNoThread) {
  const int threads = ThreadCount();
  for (int round = 0; round < 3; ++round) {
    UsbServiceWalk* walk = nullptr;
    const UsbStatus status = kUsbPlatform.BeginServiceWalk(&walk);
    if (status != kUsbOk) {
      EXPECT_EQ(walk, nullptr);
      EXPECT_NE(status & 0xFFFF, 0);
      GTEST_SKIP() << "libusb cannot be started here";
    }
    while (UsbService* service = kUsbPlatform.NextService(walk)) {
      UsbRegistryNumbers numbers{};
      EXPECT_EQ(kUsbPlatform.ReadRegistryNumbers(service, &numbers), kUsbOk);
      EXPECT_EQ(numbers.present, kHasAllNumbers);
    }
    kUsbPlatform.EndServiceWalk(walk);
    // libusb's joined event thread can stay listed in /proc for a moment.
    EXPECT_TRUE(SettlesAt(threads));
  }
  kUsbPlatform.EndServiceWalk(nullptr);
}

}  // namespace
}  // namespace pushscan
