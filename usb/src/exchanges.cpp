// The request exchanges: ModeShift on the bulk pipes, then the clock packet.
#include "usb/exchanges.h"

#include "protocol/protocol.h"
#include "runtime/memory_text.h"

namespace pushscan {

ProtocolStatus RunModeShiftExchange(DeviceLink* link) {
  ProtocolStatus status = kStatusOk;
  char* document = BuildCommandDocument(kModeShift, nullptr, 0, &status);
  if (status != kStatusOk) {
    FreeBlock(document);  // none is promised on failure; harmless if so
    return status;
  }
  if (document == nullptr) return kStatusFailed;
  UsbInterfaceObject object = link->interface;
  const UsbStatus written = (*object)->WritePipe(object, link->bulkOutPipe, document,
                                                 static_cast<std::uint32_t>(TextLength(document)));
  FreeBlock(document);
  if (written != kUsbOk) return static_cast<ProtocolStatus>(written & 0xFFFF);

  // One byte more than the capacity for the terminator; the answer ends at
  // the bytes received, so nothing of an earlier answer is ever judged.
  char answer[kAnswerCapacity + 1];
  std::uint32_t size = kAnswerCapacity;
  const UsbStatus read =
      (*object)->ReadPipeTO(object, link->bulkInPipe, answer, &size, kReplyTimeoutMilliseconds);
  if (read != kUsbOk || size > kAnswerCapacity) size = 0;
  answer[size] = '\0';
  return ParseCommandResponse(nullptr, answer);
}

void SendClockPacket(DeviceLink* link) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return;
  std::uint8_t packet[kClockPacketLength];
  BuildClockPacket(local, packet);
  UsbInterfaceObject object = link->interface;
  if ((*object)->WritePipe(object, link->bulkOutPipe, packet, kClockPacketLength) != kUsbOk) {
    return;
  }
  std::uint8_t reply[kClockReplyCapacity];
  std::uint32_t size = kClockReplyCapacity;
  (*object)->ReadPipeTO(object, link->bulkInPipe, reply, &size, kReplyTimeoutMilliseconds);
}

}  // namespace pushscan
