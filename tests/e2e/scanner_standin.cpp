// scanner_standin: a stand-in for a scanner program, as an action of pushscan watch runs it.
//
// scanner_standin [--hold SECONDS | --hold-until-eof]
// Opens the device at PUSHSCAN_USB_BUS / PUSHSCAN_USB_ADDRESS (else the first
// device of the supported model), claims interface 0 as a scanner driver does,
// says so on stdout ("scanner: claimed interface 0 ..."), keeps it SECONDS
// (default 0) or until its standard input ends, does one bulk exchange (a
// command out, its answer in), releases it and exits 0. A libusb failure is
// printed on stderr and becomes the exit status: the error code's magnitude
// (BUSY: 6, ACCESS: 3).
#include <libusb-1.0/libusb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "pushscan_config.h"

namespace {

constexpr unsigned char kBulkOut = 0x02;
constexpr unsigned char kBulkIn = 0x81;
constexpr unsigned kTimeoutMs = 5000;

int Fail(const char* step, int error) {
  std::fprintf(stderr, "scanner: %s failed: %s\n", step, libusb_error_name(error));
  return error < 0 ? -error : 1;
}

// The device the environment names, or the first of the supported model.
libusb_device* FindDevice(libusb_device** list, ssize_t count) {
  const char* bus = std::getenv("PUSHSCAN_USB_BUS");
  const char* address = std::getenv("PUSHSCAN_USB_ADDRESS");
  bool named = bus != nullptr && address != nullptr && *bus != '\0' && *address != '\0';
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device_descriptor d{};
    if (libusb_get_device_descriptor(list[i], &d) != 0) continue;
    if (d.idVendor != pushscan::kVendorId || d.idProduct != pushscan::kProductId) continue;
    if (named && (libusb_get_bus_number(list[i]) != std::atoi(bus) ||
                  libusb_get_device_address(list[i]) != std::atoi(address))) {
      continue;
    }
    return list[i];
  }
  return nullptr;
}

int Exchange(libusb_device_handle* handle) {
  unsigned char command[] = "<cmd><scan/></cmd>";
  int sent = 0;
  int rc = libusb_bulk_transfer(handle, kBulkOut, command, sizeof command - 1, &sent, kTimeoutMs);
  if (rc != 0) return Fail("bulk out", rc);
  unsigned char answer[2048];
  int received = 0;
  rc = libusb_bulk_transfer(handle, kBulkIn, answer, sizeof answer, &received, kTimeoutMs);
  if (rc != 0) return Fail("bulk in", rc);
  std::printf("scanner: exchange ok (%d bytes out, %d bytes in)\n", sent, received);
  return 0;
}

int Scan(libusb_device* device, double holdSeconds) {
  libusb_device_handle* handle = nullptr;
  int rc = libusb_open(device, &handle);
  if (rc != 0) return Fail("open", rc);
  rc = libusb_claim_interface(handle, 0);
  if (rc != 0) {
    libusb_close(handle);
    return Fail("claim of interface 0", rc);
  }
  std::printf("scanner: claimed interface 0 of bus %d address %d\n", libusb_get_bus_number(device),
              libusb_get_device_address(device));
  std::fflush(stdout);
  if (holdSeconds < 0) {  // --hold-until-eof: a test lets go by closing the pipe
    while (std::fgetc(stdin) != EOF) {
    }
  } else {
    std::this_thread::sleep_for(std::chrono::duration<double>(holdSeconds));
  }
  int result = Exchange(handle);
  libusb_release_interface(handle, 0);
  libusb_close(handle);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  double hold = 0;
  if (argc == 3 && std::strcmp(argv[1], "--hold") == 0) {
    hold = std::atof(argv[2]);
  } else if (argc == 2 && std::strcmp(argv[1], "--hold-until-eof") == 0) {
    hold = -1;
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: scanner_standin [--hold SECONDS | --hold-until-eof]\n");
    return 2;
  }
  libusb_context* context = nullptr;
  int rc = libusb_init(&context);
  if (rc != 0) return Fail("libusb_init", rc);
  libusb_device** list = nullptr;
  ssize_t count = libusb_get_device_list(context, &list);
  int result = count < 0 ? Fail("listing", static_cast<int>(count)) : 0;
  if (count >= 0) {
    libusb_device* device = FindDevice(list, count);
    result =
        device != nullptr ? Scan(device, hold) : Fail("finding the device", LIBUSB_ERROR_NO_DEVICE);
    libusb_free_device_list(list, 1);
  }
  libusb_exit(context);
  return result;
}
