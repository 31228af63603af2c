// What the usbdevfs emulation asks of the device behind it, endpoint by endpoint.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pushscan::emulator {

// Called with the owning UrbServer's lock held, from umockdev's worker thread
// or from the emulator's main thread.
class DeviceEndpoints {
 public:
  virtual ~DeviceEndpoints() = default;
  // The next status packet due on the interrupt-in endpoint, if any.
  virtual bool NextStatusPacket(std::vector<std::uint8_t>* packet) = 0;
  // The next data due on the bulk-in endpoint, if any, at most capacity bytes.
  virtual bool NextBulkIn(std::size_t capacity, std::vector<std::uint8_t>* data) = 0;
  // Data the host sent on the bulk-out endpoint.
  virtual void ReceiveBulkOut(const std::uint8_t* data, std::size_t length) = 0;
};

}  // namespace pushscan::emulator
