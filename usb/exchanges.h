// The device's request: the ModeShift command exchange and the clock packet.
#pragma once

#include <cstdint>
#include <ctime>

#include "runtime/protocol_status.h"
#include "usb/device_link.h"

namespace pushscan {

inline constexpr std::uint32_t kAnswerCapacity = 2048;
inline constexpr std::uint32_t kClockReplyCapacity = 128;
inline constexpr int kClockPacketLength = 36;
// How long the ModeShift answer and the clock reply are awaited: a device
// that never answers must not hold the worker from the next press.
inline constexpr std::uint32_t kReplyTimeoutMilliseconds = 5000;

// Sends the ModeShift document on the bulk-out pipe, reads the answer from the
// bulk-in pipe and judges it: 0 when the device accepted. A failed write gives
// its status's low 16 bits; a failed read, or no answer within
// kReplyTimeoutMilliseconds, is judged as an empty answer.
ProtocolStatus RunModeShiftExchange(DeviceLink* link);

// Sends the local date and time in a clock packet and reads the device's
// reply (awaited kReplyTimeoutMilliseconds at most), which is not examined.
// Failures are silent.
void SendClockPacket(DeviceLink* link);

// The 36-byte clock packet for the broken-down time `when`.
void BuildClockPacket(const std::tm& when, std::uint8_t packet[kClockPacketLength]);

}  // namespace pushscan
