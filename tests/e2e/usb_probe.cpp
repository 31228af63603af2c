// usb_probe: drives the emulated device through libusb alone, for the emulator's own tests.
//
// usb_probe list                  every device: vendor:product, bus, ports, address
// usb_probe read N                claims interface 0 and reads N interrupt packets
// usb_probe cancel                a waiting interrupt read cancelled from another thread
// usb_probe abandon               leaves a read in flight and exits without closing
// usb_probe hotplug SECONDS       prints hot-plug arrivals and departures
// usb_probe wait-gone             a waiting read ends when the device is unplugged
// Output lines go to stdout; exit 0 when every step ran, 1 otherwise.
#include <libusb-1.0/libusb.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "pushscan_config.h"

namespace {

// Runs one libusb scenario per call, chosen by the first argument, and prints what happened as
// lines that another program can compare. The reading modes open the supported device, claim
// interface 0 and go through InterruptRead, which submits an asynchronous transfer and handles
// events until OnTransfer marks it done. Callbacks run only while a thread handles libusb events,
// so the read and hot-plug modes keep doing that themselves. Transfer results are reported in the
// printed lines rather than in the exit status.
constexpr unsigned char kInterruptIn = 0x83;

// libusb keeps a pointer to this through user_data, so it must outlive the transfer. The defaults
// describe a read that was never submitted and print as "interrupt error 0".
struct Read {
  bool done = false;
  libusb_transfer_status status = LIBUSB_TRANSFER_ERROR;
  int length = 0;
};

void LIBUSB_CALL OnTransfer(libusb_transfer* transfer) {
  auto* read = static_cast<Read*>(transfer->user_data);
  read->status = transfer->status;
  read->length = transfer->actual_length;
  // Set last, since it ends the waiting loop; the result is copied out before that because the
  // transfer is freed right after.
  read->done = true;
}

const char* StatusName(libusb_transfer_status status) {
  switch (status) {
    case LIBUSB_TRANSFER_COMPLETED: return "completed";
    case LIBUSB_TRANSFER_CANCELLED: return "cancelled";
    case LIBUSB_TRANSFER_NO_DEVICE: return "no-device";
    case LIBUSB_TRANSFER_TIMED_OUT: return "timed-out";
    case LIBUSB_TRANSFER_STALL: return "stall";
    case LIBUSB_TRANSFER_OVERFLOW: return "overflow";
    default: return "error";
  }
}

// One interrupt read, waited for with this thread's event handling; the
// transfer is handed out so that another thread can cancel it.
Read InterruptRead(libusb_context* ctx, libusb_device_handle* handle, unsigned char* buffer,
                   std::atomic<libusb_transfer*>* published = nullptr) {
  Read read;
  libusb_transfer* transfer = libusb_alloc_transfer(0);
  // A timeout of 0 means no limit: the read ends with a packet, a cancellation or an error such as
  // the device leaving.
  libusb_fill_interrupt_transfer(transfer, handle, kInterruptIn, buffer, 256, OnTransfer, &read, 0);
  // Without a successful submission no callback will come, so waiting for done would never end.
  if (libusb_submit_transfer(transfer) != 0) {
    libusb_free_transfer(transfer);
    return read;
  }
  // Published only once submitted, because libusb cannot cancel a transfer that is not in flight.
  if (published != nullptr) published->store(transfer);
  int completed = 0;
  // One round of event handling may return before this transfer's callback has run, hence the loop
  // on done.
  while (!read.done) {
    libusb_handle_events_completed(ctx, &completed);
  }
  // Withdrawn before the transfer is freed, so a later load gets null instead of a stale pointer.
  if (published != nullptr) published->store(nullptr);
  libusb_free_transfer(transfer);
  return read;
}

void PrintRead(const Read& read, const unsigned char* buffer) {
  std::printf("interrupt %s %d", StatusName(read.status), read.length);
  // Only the first byte gets a space before it: bytes 0, 1 and 10 print as "interrupt completed 3
  // 00010a".
  for (int i = 0; i < read.length; ++i) std::printf("%s%02x", i == 0 ? " " : "", buffer[i]);
  std::printf("\n");
  std::fflush(stdout);
}

int List(libusb_context* ctx) {
  libusb_device** list = nullptr;
  ssize_t count = libusb_get_device_list(ctx, &list);
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device_descriptor d{};
    libusb_get_device_descriptor(list[i], &d);
    std::uint8_t ports[8];
    // Gives the number of ports on the way to the device, or a negative error; in that case, as
    // with a root hub's 0, no port is printed.
    int depth = libusb_get_port_numbers(list[i], ports, sizeof ports);
    std::printf("device %04x:%04x bus %d address %d ports", d.idVendor, d.idProduct,
                libusb_get_bus_number(list[i]), libusb_get_device_address(list[i]));
    for (int p = 0; p < depth; ++p) std::printf(" %d", ports[p]);
    libusb_config_descriptor* config = nullptr;
    // A device without an active configuration fails here, and its line simply ends after the
    // ports.
    if (libusb_get_active_config_descriptor(list[i], &config) == 0) {
      for (int k = 0; k < config->bNumInterfaces; ++k) {
        const libusb_interface_descriptor& alt = config->interface[k].altsetting[0];
        std::printf(" | if %d class %d protocol %d endpoints %d", alt.bInterfaceNumber,
                    alt.bInterfaceClass, alt.bInterfaceProtocol, alt.bNumEndpoints);
      }
      libusb_free_config_descriptor(config);
    }
    std::printf("\n");
  }
  // A negative count means no list was made. The 1 also drops the reference held on the listed
  // devices.
  if (count >= 0) libusb_free_device_list(list, 1);
  return count >= 0 ? 0 : 1;
}

// A non-null result means opened, not claimed: a failed claim is printed and the handle is still
// returned, for the caller to close.
libusb_device_handle* OpenClaimed(libusb_context* ctx) {
  libusb_device_handle* handle =
      libusb_open_device_with_vid_pid(ctx, pushscan::kVendorId, pushscan::kProductId);
  if (handle == nullptr) {
    std::printf("open failed\n");
    return nullptr;
  }
  int r = libusb_claim_interface(handle, 0);
  std::printf("claim %s\n", r == 0 ? "ok" : libusb_error_name(r));
  return handle;
}

int ReadPackets(libusb_context* ctx, int count) {
  libusb_device_handle* handle = OpenClaimed(ctx);
  if (handle == nullptr) return 1;
  unsigned char buffer[256];
  bool ok = true;
  for (int i = 0; i < count && ok; ++i) {
    Read read = InterruptRead(ctx, handle, buffer);
    PrintRead(read, buffer);
    // The first read that does not complete ends the loop after its line is printed, and the
    // function still returns 0.
    ok = read.status == LIBUSB_TRANSFER_COMPLETED;
  }
  if (ok) libusb_release_interface(handle, 0);
  libusb_close(handle);
  return 0;
}

int Cancel(libusb_context* ctx) {
  libusb_device_handle* handle = OpenClaimed(ctx);
  if (handle == nullptr) return 1;
  unsigned char buffer[256];
  std::atomic<libusb_transfer*> transfer{nullptr};
  auto started = std::chrono::steady_clock::now();
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    while (transfer.load() == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Taken after the 300 ms that let the read get going, so the printed time covers only the
    // cancellation.
    started = std::chrono::steady_clock::now();
    libusb_cancel_transfer(transfer.load());
  });
  Read read = InterruptRead(ctx, handle, buffer, &transfer);
  auto waited = std::chrono::steady_clock::now() - started;
  // The thread uses this function's locals by reference and must end before they do; destroying a
  // std::thread not yet joined would terminate the program.
  canceller.join();
  PrintRead(read, buffer);
  std::printf("cancel took %.1f ms\n", std::chrono::duration<double, std::milli>(waited).count());
  libusb_release_interface(handle, 0);
  libusb_close(handle);
  return 0;
}

int Abandon(libusb_context* ctx) {
  // Leaves a read in flight and ends the process without closing anything, as
  // a crashed program would: that read must not take the next opener's packet.
  libusb_device_handle* handle = OpenClaimed(ctx);
  if (handle == nullptr) return 1;
  // Static, so the memory the pending transfer points to does not depend on this function's frame.
  static unsigned char buffer[256];
  static Read read;
  libusb_transfer* transfer = libusb_alloc_transfer(0);
  libusb_fill_interrupt_transfer(transfer, handle, kInterruptIn, buffer, 256, OnTransfer, &read, 0);
  int r = libusb_submit_transfer(transfer);
  std::printf("abandoned a read (%s)\n", libusb_error_name(r));
  // _Exit runs no destructors or exit handlers and need not flush stdio, so without this the line
  // could be lost when stdout is a pipe.
  std::fflush(stdout);
  std::_Exit(0);
}

int LIBUSB_CALL OnHotplug(libusb_context*, libusb_device* device, libusb_hotplug_event event,
                          void*) {
  libusb_device_descriptor d{};
  libusb_get_device_descriptor(device, &d);
  std::printf("hotplug %s %04x:%04x address %d\n",
              event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED ? "arrived" : "left", d.idVendor,
              d.idProduct, libusb_get_device_address(device));
  std::fflush(stdout);
  // 0 keeps the callback registered; 1 would end it after the first event.
  return 0;
}

int Hotplug(libusb_context* ctx, double seconds) {
  libusb_hotplug_callback_handle callback;
  // With no flags, devices already plugged in are not reported, only later changes. The filter is
  // the vendor alone, so other products of that vendor show up too.
  int r = libusb_hotplug_register_callback(
      ctx,
      static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED |
                                        LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
      LIBUSB_HOTPLUG_NO_FLAGS, pushscan::kVendorId, LIBUSB_HOTPLUG_MATCH_ANY,
      LIBUSB_HOTPLUG_MATCH_ANY, OnHotplug, nullptr, &callback);
  if (r != 0) {
    std::printf("hotplug register %s\n", libusb_error_name(r));
    return 1;
  }
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    // Handles events in slices of at most 50 ms, so the deadline is checked even when nothing
    // happens and is overrun by about one slice.
    timeval tv{0, 50000};
    libusb_handle_events_timeout_completed(ctx, &tv, nullptr);
  }
  libusb_hotplug_deregister_callback(ctx, callback);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  libusb_context* ctx = nullptr;
  if (libusb_init(&ctx) != 0) {
    std::printf("libusb_init failed\n");
    return 1;
  }
  std::string mode = argv[1];
  // Stays 2 for an unknown mode, the same status as for a missing one.
  int result = 2;
  if (mode == "list") result = List(ctx);
  if (mode == "read") result = ReadPackets(ctx, argc > 2 ? std::atoi(argv[2]) : 1);
  if (mode == "cancel") result = Cancel(ctx);
  // Returns only when the device could not be opened; otherwise the process ends inside, without
  // reaching libusb_exit.
  if (mode == "abandon") result = Abandon(ctx);
  if (mode == "hotplug") result = Hotplug(ctx, argc > 2 ? std::atof(argv[2]) : 1.0);
  if (mode == "wait-gone") result = ReadPackets(ctx, 1);
  libusb_exit(ctx);
  return result;
}
