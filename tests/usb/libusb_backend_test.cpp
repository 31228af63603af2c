// Tests of the libusb backend that need no device: the walk, and no libusb thread left behind.
#include <gtest/gtest.h>

#include "tests/support/proc_counts.h"
#include "usb/platform.h"

namespace pushscan {
namespace {

using testsupport::LiveThreadCount;
using testsupport::WaitForLiveThreadCount;

TEST(LibusbBackend, WalksEndCleanlyAndLeaveNoThread) {
  const int threads = LiveThreadCount();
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
    EXPECT_TRUE(WaitForLiveThreadCount(threads));
  }
  kUsbPlatform.EndServiceWalk(nullptr);
}

}  // namespace
}  // namespace pushscan
