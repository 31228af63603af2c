// The emulated KR6350's behaviour: packets, command and clock judgement, queued answers.
#include "emulator/model/device_model.h"

#include <utility>

namespace pushscan::model {
namespace {

// Plays the device side of the exchange: queues status packets, judges each bulk-out message when
// it is written, and holds the answers until they are read. Write sorts a message by its first
// bytes into JudgeCommand or JudgeClock; these push onto the bulk queue, while PushStatus feeds
// the interrupt queue, and Read empties both in order. The presence flag gates each transfer, and
// unplugging clears both queues. SetAnswer and SetClockReply act when a message is judged, so they
// must be called before the write they are meant for.
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>";
constexpr char kCommonPath[] = "/ns/cmd/2008/07/common/";
constexpr char kMakerPath[] = "/ns/cmd/2008/07/velmo/";

std::string Uri(std::string_view host, const char* path) {
  return "http://" + std::string(host) + path;
}

std::string Count(std::size_t bytes) { return "(" + std::to_string(bytes) + " bytes)"; }

std::string Hex(std::uint8_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  return std::string("0x") + kDigits[value >> 4] + kDigits[value & 0x0F];
}

bool IsDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// Time text "yy/mm/dd HH:MM" with digits in place and values in range.
bool PlausibleTime(const std::uint8_t* t) {
  // Serves as both shape and separator text: a '0' accepts a digit, other characters must match
  // exactly. The loop has to pass first, since number() subtracts '0' without checking.
  static constexpr char kShape[] = "00/00/00 00:00";
  for (int i = 0; i < 14; ++i) {
    const bool digitWanted = kShape[i] == '0';
    if (digitWanted ? !IsDigit(t[i]) : t[i] != static_cast<std::uint8_t>(kShape[i])) return false;
  }
  auto number = [t](int at) { return (t[at] - '0') * 10 + (t[at + 1] - '0'); };
  // The day is not checked against the month, so "24/02/30 12:00" passes. Hours and minutes need
  // no lower bound, as two digits cannot give a negative number.
  return number(3) >= 1 && number(3) <= 12 && number(6) >= 1 && number(6) <= 31 &&
         number(9) <= 23 && number(12) <= 59;
}

bool AllZero(const std::uint8_t* data, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    if (data[i] != 0) return false;
  }
  return true;
}

// What is wrong with a clock packet's frame, or null when it is sound.
const char* ClockFrameFault(const std::uint8_t* p) {
  // 0x14 is 20, the count of bytes from 16 to the end of the 36-byte packet: 14 of time text, 5 of
  // padding and the last byte.
  if (p[15] != 0x14) return "length byte";
  if (!AllZero(p, 2, 15)) return "padding before the time";
  // The end is exclusive, so byte 35 may hold a value; it is the one that brings JudgeClock's sum
  // to zero.
  if (!AllZero(p, 30, 35)) return "padding after the time";
  if (!PlausibleTime(p + 16)) return "time text";
  return nullptr;
}

}  // namespace

DeviceModel::DeviceModel(std::string_view namespaceHost)
    : namespaceHost_(namespaceHost), expected_(ExpectedModeShift(namespaceHost)) {}

// JudgeCommand compares against this text byte for byte, so even the single space inside jobID
// counts.
std::string DeviceModel::ExpectedModeShift(std::string_view host) {
  return std::string(kDeclaration) + "<cmd xmlns:ivec=\"" + Uri(host, kCommonPath) +
         "\" xmlns:mfx=\"" + Uri(host, kMakerPath) +
         "\"><ivec:contents><ivec:operation>VendorCmd</ivec:operation>"
         "<ivec:param_set servicetype=\"scan\"><ivec:jobID> </ivec:jobID>"
         "<mfx:ijoperation>ModeShift</mfx:ijoperation><mfx:ijmode>1</mfx:ijmode>"
         "</ivec:param_set></ivec:contents></cmd>";
}

std::string DeviceModel::AnswerDocument(std::string_view host, AnswerKind kind,
                                        std::string_view detail) {
  if (kind == AnswerKind::kNone) return "";
  const bool refuse = kind == AnswerKind::kRefuse;
  // The same name opens and closes the document, so the wrong-root answer stays well formed and
  // differs only in that name.
  const char* root = kind == AnswerKind::kWrongRoot ? "rsp" : "cmd";
  std::string body = std::string("<") + root + " xmlns:ivec=\"" + Uri(host, kCommonPath) +
                     "\"><ivec:contents><ivec:operation>VendorCmdResponse</ivec:operation>"
                     "<ivec:param_set servicetype=\"scan\"><ivec:jobID> </ivec:jobID>"
                     "<ivec:response>" +
                     (refuse ? "NG" : "OK") + "</ivec:response>";
  if (refuse) body += "<ivec:response_detail>" + std::string(detail) + "</ivec:response_detail>";
  body += std::string("</ivec:param_set></ivec:contents></") + root + ">";
  if (kind == AnswerKind::kNoDeclaration) return body;
  std::string document = std::string(kDeclaration) + body;
  if (kind == AnswerKind::kNoiseBefore) return "\xEF\xBB\xBF\r\n" + document;
  return document;
}

void DeviceModel::SetAnswer(AnswerKind kind, std::string_view detail) {
  answer_ = kind;
  detail_ = detail;
}

Bytes DeviceModel::MakeStatusPacket(StatusKind kind, std::uint8_t button) const {
  Bytes packet(kStatusPacketLength, 0);
  packet[0] = 0x01;  // report type: status
  packet[1] = static_cast<std::uint8_t>(kStatusPacketLength);
  // A press with button 0 would carry the same bytes 2 to 4 as an idle packet, so 0 becomes the
  // default button.
  if (kind == StatusKind::kPress) packet[4] = button == 0 ? kDefaultButton : button;
  if (kind == StatusKind::kRequest) packet[3] = 1;
  if (kind == StatusKind::kInk) packet[3] = 2;
  packet[5] = sequence_;
  for (std::size_t i = 8; i < 12; ++i) packet[i] = 0x40;  // ink levels, all half full
  return packet;
}

void DeviceModel::PushStatus(StatusKind kind, std::uint8_t button) {
  if (!present_) return;
  interruptQueue_.push_back(MakeStatusPacket(kind, button));
  // Advances only for packets really queued, and wraps from 255 to 0. Pushes made while unplugged
  // return earlier and use up no number.
  ++sequence_;
  if (kind == StatusKind::kPress)
    Note("device: status press (button " + std::to_string(button) + ")");
  if (kind == StatusKind::kRequest) Note("device: status request");
}

bool DeviceModel::Write(const std::uint8_t* data, std::size_t length) {
  if (!present_) {
    Note("device: bulk-out while unplugged " + Count(length));
    return false;
  }
  // The length is compared first, so the two bytes read after it exist. An empty write fails both
  // tests and is only noted.
  if (length == kClockPacketLength && data[0] == 0xEB && data[1] == 0x80) {
    JudgeClock(data);
  } else if (length > 0 && data[0] == '<') {
    JudgeCommand(std::string_view(reinterpret_cast<const char*>(data), length));
  } else {
    Note("device: unexpected bulk-out data " + Count(length));
  }
  // True means the transfer went through, not that the message was accepted; the verdict is in the
  // log and the queued answer.
  return true;
}

void DeviceModel::JudgeCommand(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && at < expected_.size() && text[at] == expected_[at]) ++at;
  // Both lengths must be reached: a command cut off after 10 bytes is reported as differing at
  // byte 10, and one with an extra byte at the end is refused too.
  if (at == text.size() && at == expected_.size()) {
    // Counted before the answer is chosen, so commands that are refused or left unanswered count
    // as well.
    ++modeShiftCount_;
    Note("device: ModeShift command ok");
    if (answer_ == AnswerKind::kNone) {
      Note("device: ModeShift left unanswered");
      return;
    }
    const std::string answer = AnswerDocument(namespaceHost_, answer_, detail_);
    bulkQueue_.emplace_back(answer.begin(), answer.end());
    return;
  }
  Note("device: command differs from ModeShift at byte " + std::to_string(at) + " " +
       Count(text.size()));
  // A command that differs is refused whatever SetAnswer chose, even when the choice was no
  // answer.
  const std::string refusal = AnswerDocument(namespaceHost_, AnswerKind::kRefuse, "ParameterError");
  bulkQueue_.emplace_back(refusal.begin(), refusal.end());
}

void DeviceModel::JudgeClock(const std::uint8_t* p) {
  std::uint8_t sum = 0;
  // The sum wraps at 256 and must end at 0. For "24/01/02 03:04" the text adds up to 680, which
  // leaves 0xA8, so the last byte must be 0x58.
  for (std::size_t i = 16; i < kClockPacketLength; ++i) sum = static_cast<std::uint8_t>(sum + p[i]);
  const char* fault = ClockFrameFault(p);
  const std::string time(reinterpret_cast<const char*>(p + 16), 14);
  std::uint8_t status = 0;
  // A frame fault takes precedence over a bad sum, so a packet with both gets status 1, not 2.
  if (fault != nullptr) {
    Note(std::string("device: clock packet malformed (") + fault + ")");
    status = 1;
  } else if (sum != 0) {
    Note("device: clock " + time + " checksum bad (sum " + Hex(sum) + ")");
    status = 2;
  } else {
    ++clockCount_;
    Note("device: clock " + time + " checksum ok");
  }
  // The device answers even a bad packet, so a waiting read hangs only when
  // the reply is withheld on purpose.
  if (!clockReply_) {
    Note("device: clock reply withheld");
    return;
  }
  bulkQueue_.push_back(Bytes{0xEB, 0x81, status, 0x00});
}

// *data is left untouched unless kData is returned.
ReadResult DeviceModel::Read(InPipe pipe, Bytes* data) {
  if (!present_) return ReadResult::kGone;
  std::deque<Bytes>& queue = pipe == InPipe::kInterrupt ? interruptQueue_ : bulkQueue_;
  if (queue.empty()) return ReadResult::kEmpty;
  *data = std::move(queue.front());
  queue.pop_front();
  return ReadResult::kData;
}

bool DeviceModel::HasQueued(InPipe pipe) const {
  return present_ && !(pipe == InPipe::kInterrupt ? interruptQueue_ : bulkQueue_).empty();
}

// The log, counters, answer settings and sequence number survive, so numbering carries on after
// Replug. A second call changes nothing and adds no line.
void DeviceModel::Unplug() {
  if (!present_) return;
  present_ = false;
  interruptQueue_.clear();
  bulkQueue_.clear();
  Note("device: unplugged");
}

void DeviceModel::Replug() {
  if (present_) return;
  present_ = true;
  Note("device: plugged in");
}

// Hands over the lines and leaves the log empty, so each line is returned once.
std::vector<std::string> DeviceModel::TakeLog() { return std::exchange(log_, {}); }

void DeviceModel::Note(std::string line) { log_.push_back(std::move(line)); }

}  // namespace pushscan::model
