// scanner_standin: a stand-in for a scanner program, as an action of pushscan watch runs it.
//
// scanner_standin [--hold SECONDS] [--claim-after SECONDS] [--retry N]
// Opens the device at PUSHSCAN_USB_BUS / PUSHSCAN_USB_ADDRESS (else the first
// device of the supported model), claims interface 0 as a scanner driver does,
// keeps it SECONDS (default 0), does one bulk exchange (a command out, its
// answer in), releases it and exits 0. A libusb failure is printed on stderr
// and becomes the exit status: the error code's magnitude (BUSY: 6, ACCESS: 3).
//
// --claim-after SECONDS  waits that long between opening the device and
//                        claiming it, as SANE backends do between sane_open and
//                        the first read; "scanner: opened ..." on stdout says
//                        when the wait begins
// --retry N              a busy claim is tried again up to N times: 0.5 s after
//                        the first refusal, then 1 s apart (N = 3 waits 2.5 s
//                        at most); each retry says so on stderr
#include <libusb-1.0/libusb.h>

#include <cerrno>
#include <chrono>
#include <cmath>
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

struct Options {
  double hold = 0;         // seconds the claim is kept before the exchange
  double claimAfter = -1;  // seconds between open and claim; <0: claim at once
  int retries = 0;         // further tries of a busy claim
};

void Sleep(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// Claims interface 0, trying a busy one again as --retry says: a program that
// lost a race to the monitor tries again shortly, then at a calmer pace.
int Claim(libusb_device_handle* handle, int retries) {
  int rc = libusb_claim_interface(handle, 0);
  for (int retry = 1; rc == LIBUSB_ERROR_BUSY && retry <= retries; ++retry) {
    const double wait = retry == 1 ? 0.5 : 1.0;
    std::fprintf(stderr, "scanner: interface 0 is busy; retry %d of %d in %.1f s\n", retry, retries,
                 wait);
    Sleep(wait);
    rc = libusb_claim_interface(handle, 0);
  }
  return rc;
}

int Scan(libusb_device* device, const Options& options) {
  libusb_device_handle* handle = nullptr;
  int rc = libusb_open(device, &handle);
  if (rc != 0) return Fail("open", rc);
  if (options.claimAfter >= 0) {
    std::printf("scanner: opened bus %d address %d; claiming in %.1f s\n",
                libusb_get_bus_number(device), libusb_get_device_address(device),
                options.claimAfter);
    std::fflush(stdout);
    Sleep(options.claimAfter);
  }
  rc = Claim(handle, options.retries);
  if (rc != 0) {
    libusb_close(handle);
    return Fail("claim of interface 0", rc);
  }
  std::printf("scanner: claimed interface 0 of bus %d address %d\n", libusb_get_bus_number(device),
              libusb_get_device_address(device));
  std::fflush(stdout);
  Sleep(options.hold);
  int result = Exchange(handle);
  libusb_release_interface(handle, 0);
  libusb_close(handle);
  return result;
}

// A finite number from 0 to max, the whole text.
bool ParseNumber(const char* text, double max, double* value) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  *value = std::strtod(text, &end);
  return errno == 0 && *end == '\0' && std::isfinite(*value) && *value >= 0 && *value <= max;
}

bool ParseOptions(int argc, char** argv, Options* options) {
  constexpr double kMaxSeconds = 3600;
  constexpr double kMaxRetries = 1000;
  for (int i = 1; i < argc; i += 2) {
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    double number = 0;
    if (std::strcmp(argv[i], "--retry") == 0) {
      if (!ParseNumber(value, kMaxRetries, &number) || number != std::floor(number)) return false;
      options->retries = static_cast<int>(number);
      continue;
    }
    if (!ParseNumber(value, kMaxSeconds, &number)) return false;
    if (std::strcmp(argv[i], "--hold") == 0) {
      options->hold = number;
    } else if (std::strcmp(argv[i], "--claim-after") == 0) {
      options->claimAfter = number;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: scanner_standin [--hold SECONDS] [--claim-after SECONDS] [--retry N]\n");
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
    result = device != nullptr ? Scan(device, options)
                               : Fail("finding the device", LIBUSB_ERROR_NO_DEVICE);
    libusb_free_device_list(list, 1);
  }
  libusb_exit(context);
  return result;
}
