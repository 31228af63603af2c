// The control socket's lines: one JSON object a line, asked and answered; encoded and decoded without I/O.
//
//   request  {"request":"release","seconds":300,"pid":4242}   pid: optional
//            {"request":"end"}
//            {"request":"status"}
//   answer   {"ok":true,"watch":1234,"holder":"release","pid":4242,"seconds":300}
//            {"ok":false,"error":"...","watch":1234}
//
// An answer's status fields (holder and what goes with it) are there when
// watch knows them; watch always names its own process.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pushscan::cli {

// The longest release one request may ask for.
inline constexpr int kMaxReleaseSeconds = 86400;
// The longest request line, its newline included; longer ones are dropped.
inline constexpr std::size_t kMaxRequestBytes = 1024;
// The longest answer line the asking side reads.
inline constexpr std::size_t kMaxAnswerBytes = 16384;

enum class ControlRequestKind {
  kRelease,  // hand the device over for seconds, as for a press
  kEnd,      // give a release back early
  kStatus,   // who holds the device now
};

// What one request line asks.
struct ControlAsk {
  ControlRequestKind kind = ControlRequestKind::kStatus;
  int seconds = 0;  // kRelease: 1 to kMaxReleaseSeconds
  pid_t pid = 0;    // kRelease: the process the release is for, while it runs; 0: none named
};

// Who holds the device, as watch sees it.
enum class ControlHolder {
  kWatch,    // the plug-in watches it
  kAction,   // handed over to watch's action
  kRelease,  // released on request
  kProgram,  // another program holds it, watch cannot take it back
  kNobody,   // nobody: not attached, or watch is between giving and taking
};

struct ControlStatus {
  ControlHolder holder = ControlHolder::kNobody;
  pid_t pid = 0;       // the action's, the release's or the program's process; 0: none known
  std::string name;    // kProgram: its command name, when known
  double seconds = 0;  // kAction: how long it has run; kRelease: how long is left
  std::optional<std::int32_t> location;  // the device's locationID, when known
  std::string detail;  // a sentence from watch, such as why it cannot take the device back
};

struct ControlAnswer {
  bool ok = true;
  std::string error;   // !ok: why, in plain words
  pid_t watchPid = 0;  // the answering watch's process
  std::optional<ControlStatus> status;
};

// The request as one line, newline included.
std::string EncodeRequest(const ControlAsk& ask);
// One line without its newline; false with *error in words when it is not a
// request this watch takes.
bool DecodeRequest(std::string_view line, ControlAsk* ask, std::string* error);

std::string EncodeAnswer(const ControlAnswer& answer);
bool DecodeAnswer(std::string_view line, ControlAnswer* answer, std::string* error);

// "watch", "action", "release", "program", "nobody"; and back.
const char* HolderWord(ControlHolder holder);
std::optional<ControlHolder> HolderFromWord(std::string_view word);

}  // namespace pushscan::cli
