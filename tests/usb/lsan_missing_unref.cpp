// lsan_missing_unref: keeps a reference to the emulated device past libusb_exit, as a bug of ours would.
//
// Run beneath pushscan-emulate in the AddressSanitizer build, with the
// project's LeakSanitizer suppressions: the device record that libusb can
// then never free must still be reported, so no suppression may hide a
// missing libusb_unref_device of ours. Exit 2 when no device was found.
#include <libusb.h>

#include "pushscan_config.h"

int main() {
  libusb_context* context = nullptr;
  if (libusb_init(&context) != 0) return 2;
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(context, &list);
  bool kept = false;
  for (ssize_t i = 0; i < count && !kept; ++i) {
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(list[i], &descriptor) != 0) continue;
    if (descriptor.idVendor != pushscan::kVendorId) continue;
    libusb_ref_device(list[i]);  // never given back: the fault under test
    kept = true;
  }
  if (count >= 0) libusb_free_device_list(list, 1);
  libusb_exit(context);
  return kept ? 0 : 2;
}
