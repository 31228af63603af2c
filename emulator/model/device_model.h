// The emulated KR6350: status packets, the ModeShift check, its answers and the clock check.
//
// A plain object with no I/O, no threads and no lock: the caller (the fake
// backend of the unit tests, or the umockdev emulator) serialises every call.
//
// The device has three pipes on its vendor-specific interface: interrupt in
// (status packets), bulk out (commands) and bulk in (answers). Whatever the
// computer writes on bulk out is judged at once and, where the device answers,
// the answer is queued for the next bulk-in read. Every judgement is also
// recorded as one human line ("device: ModeShift command ok").
//
// One bulk-out write is one message: the command document and the clock
// packet each arrive whole in one transfer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace pushscan::model {

using Bytes = std::vector<std::uint8_t>;

// Every status packet is this long (the interrupt pipe's packets hold 64).
inline constexpr std::size_t kStatusPacketLength = 32;
inline constexpr std::size_t kClockPacketLength = 36;
// The button code of a press (byte 4) when none other is asked for.
inline constexpr std::uint8_t kDefaultButton = 1;

enum class StatusKind {
  kIdle,     // bytes 2, 3, 4 = 0, 0, 0: nothing to report
  kPress,    // byte 4 = the button number (nonzero)
  kRequest,  // bytes 2, 3, 4 = 0, 1, 0: the device asks for ModeShift and the clock
  kInk,      // bytes 2, 3, 4 = 0, 2, 0: an ink-level report the computer ignores
};

// How the device answers a well-formed ModeShift command.
enum class AnswerKind {
  kAccept,         // "OK"
  kRefuse,         // "NG" with the configured detail
  kNoiseBefore,    // "OK", behind a byte-order mark and stray bytes
  kNoDeclaration,  // "OK", without the XML declaration
  kWrongRoot,      // "OK", with a root element other than cmd
  kNone,           // no answer at all: the computer's read waits (a hung device)
};

enum class ReadResult {
  kData,   // *data holds the next packet or answer
  kEmpty,  // nothing queued on that pipe: a real device would hold the read
  kGone,   // the device is unplugged: the transfer fails
};

enum class InPipe { kInterrupt, kBulk };

class DeviceModel {
 public:
  // namespaceHost: the host part of the namespace URIs (the build setting).
  explicit DeviceModel(std::string_view namespaceHost);

  // How later ModeShift commands are answered; detail is used by kRefuse.
  void SetAnswer(AnswerKind kind, std::string_view detail = "DeviceBusy");
  // Whether later clock packets get their reply (a hung device gives none).
  void SetClockReply(bool reply) { clockReply_ = reply; }

  // Queues one status packet on the interrupt pipe. Packets carry a running
  // sequence number in byte 5; button is byte 4 of a press (1 to 255).
  void PushStatus(StatusKind kind, std::uint8_t button = kDefaultButton);
  // The packet PushStatus would queue next, without queueing it.
  Bytes MakeStatusPacket(StatusKind kind, std::uint8_t button = kDefaultButton) const;

  // One bulk-out transfer. False when unplugged (nothing is judged).
  bool Write(const std::uint8_t* data, std::size_t length);
  // Takes the next queued packet (interrupt) or answer (bulk) into *data.
  ReadResult Read(InPipe pipe, Bytes* data);
  bool HasQueued(InPipe pipe) const;

  // Unplugging drops everything queued; every transfer fails until Replug.
  void Unplug();
  void Replug();
  bool Present() const { return present_; }

  // Lines recorded since the last TakeLog, oldest first.
  std::vector<std::string> TakeLog();

  int modeShiftCount() const { return modeShiftCount_; }  // well-formed commands seen
  int clockCount() const { return clockCount_; }          // clock packets that checked out

  // The ModeShift document the device expects, byte for byte.
  static std::string ExpectedModeShift(std::string_view namespaceHost);
  // The answer document of a kind (kRefuse carries detail; kNone has none: "").
  static std::string AnswerDocument(std::string_view namespaceHost, AnswerKind kind,
                                    std::string_view detail);

 private:
  void JudgeCommand(std::string_view text);
  void JudgeClock(const std::uint8_t* data);
  void Note(std::string line);

  std::string namespaceHost_;
  std::string expected_;
  AnswerKind answer_ = AnswerKind::kAccept;
  std::string detail_ = "DeviceBusy";
  std::deque<Bytes> interruptQueue_;
  std::deque<Bytes> bulkQueue_;
  std::vector<std::string> log_;
  std::uint8_t sequence_ = 0;
  bool present_ = true;
  int modeShiftCount_ = 0;
  int clockCount_ = 0;
  bool clockReply_ = true;
};

}  // namespace pushscan::model
