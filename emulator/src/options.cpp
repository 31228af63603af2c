// Command-line options of pushscan-emulate: parsing, checks and the --help text.
#include "emulator/src/options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace pushscan::emulator {
namespace {

// A whole, finite, non-negative number of seconds.
std::optional<double> ParseSeconds(const char* text) {
  // The value is null when the option is the last argument. The empty string is refused here
  // because strtod would read nothing from it, stop at the terminator and so pass the checks below
  // as 0.
  if (text == nullptr || *text == '\0') return std::nullopt;
  // strtod leaves errno alone on success, so an old error must be cleared first or it would be
  // taken for an overflow of this number.
  errno = 0;
  char* end = nullptr;
  double value = std::strtod(text, &end);
  // Text after the number is refused, so "1.5" gives 1.5 but "1.5s" gives nothing. strtod also
  // reads "inf" and "nan"; isfinite stops both, and NaN would otherwise get past value < 0.
  if (errno != 0 || *end != '\0' || !std::isfinite(value) || value < 0) return std::nullopt;
  return value;
}

// On false the caller writes the message. The answer may already be set to kRefuse by then, so
// options is to be used only when the whole parse succeeds.
bool ParseAnswer(const std::string& text, EmulatorOptions* options) {
  struct Named {
    const char* name;
    AnswerKind kind;
  };
  static constexpr Named kAnswers[] = {{"ok", AnswerKind::kAccept},
                                       {"noise-before", AnswerKind::kNoiseBefore},
                                       {"no-declaration", AnswerKind::kNoDeclaration},
                                       {"wrong-root", AnswerKind::kWrongRoot},
                                       {"none", AnswerKind::kNone}};
  for (const Named& named : kAnswers) {
    if (text == named.name) {
      options->answer = named.kind;
      return true;
    }
  }
  // rfind with position 0 looks only at the start of the text, which makes it a prefix test. A
  // bare "ng" is taken too, with an empty detail.
  if (text == "ng" || text.rfind("ng:", 0) == 0) {
    options->answer = AnswerKind::kRefuse;
    // "ng:" is three characters, so "ng:DeviceBusy" gives "DeviceBusy". The size test also keeps
    // substr(3) from throwing on "ng", which is only two long.
    options->refuseDetail = text.size() > 3 ? text.substr(3) : std::string();
    // The detail goes into an XML element: keep it to a plain word.
    for (char c : options->refuseDetail) {
      // Without the cast, bytes from 0x80 up (UTF-8 text) would be negative where char is signed
      // and would be refused as control characters.
      if (c == '<' || c == '>' || c == '&' || static_cast<unsigned char>(c) < 0x20) return false;
    }
    return true;
  }
  return false;
}

// Each name here needs its own branch in StoreSeconds, except --duration, which is the fallback
// there.
constexpr const char* kSecondsOptions[] = {"--request-at",   "--press-every",     "--unplug-at",
                                           "--replug-at",    "--duration",        "--plug-at",
                                           "--fail-read-at", "--press-after-wait"};

bool TakesSeconds(const std::string& name) {
  for (const char* known : kSecondsOptions) {
    if (name == known) return true;
  }
  return false;
}

// Stores the value of an option that takes a number of seconds.
void StoreSeconds(const std::string& name, double value, EmulatorOptions* options) {
  // Repeatable options append to a list; the others overwrite, so the last one on the command line
  // counts.
  if (name == "--request-at") {
    options->requestAt.push_back(value);
  } else if (name == "--press-every") {
    options->pressEvery = value;
  } else if (name == "--unplug-at") {
    options->unplugAt = value;
  } else if (name == "--replug-at") {
    options->replugAt = value;
  } else if (name == "--plug-at") {
    options->plugAt = value;
  } else if (name == "--fail-read-at") {
    options->failReadAt.push_back(value);
  } else if (name == "--press-after-wait") {
    options->pressAfterWait = value;
  } else {
    // This is --duration. The caller has checked the name with TakesSeconds, so a name added to
    // that list without a branch above would end up here as the duration.
    options->duration = value;
  }
}

// False means only that the name is no flag, and the caller goes on to the options with values. A
// flag never uses up the next argument.
bool StoreFlag(const std::string& name, EmulatorOptions* options) {
  if (name == "--second-device") {
    options->secondDevice = true;
  } else if (name == "--other-model") {
    options->otherModel = true;
  } else if (name == "--interactive") {
    options->interactive = true;
  } else if (name == "--timestamps") {
    options->timestamps = true;
  } else if (name == "--no-clock-reply") {
    options->clockReply = false;
  } else if (name == "--help" || name == "-h") {
    options->help = true;
  } else if (name == "--version") {
    options->version = true;
  } else {
    return false;
  }
  return true;
}

// A whole number of request packets, 1 to kMaxFloodRequests.
constexpr int kMaxFloodRequests = 1000000;

std::optional<int> ParseCount(const char* text) {
  // Asking for a digit first shuts out what strtol would skip or accept: leading spaces and a
  // sign, as in " 5" or "+5".
  if (text == nullptr || *text < '0' || *text > '9') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  // The upper limit also makes the cast to int lossless, since long can be wider. "0", "10x" and
  // "1000001" are all refused.
  if (errno != 0 || *end != '\0' || value < 1 || value > kMaxFloodRequests) return std::nullopt;
  return static_cast<int>(value);
}

// No word stands for kNever: it is the default, and leaving the option out is how to get it.
bool ParseUnplugTrigger(const std::string& text, EmulatorOptions* options) {
  if (text == "modeshift") {
    options->unplugOn = UnplugTrigger::kModeShift;
  } else if (text == "clock") {
    options->unplugOn = UnplugTrigger::kClock;
  } else {
    return false;
  }
  return true;
}

// A button code: 1 to 255, in decimal or as 0x and hex digits.
std::optional<std::uint8_t> ParseButton(const std::string& text) {
  const bool hex = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0;
  const std::string digits = hex ? text.substr(2) : text;
  // Three digits are enough for 255 and 0xff, and with so few strtol cannot overflow, which is why
  // errno is not looked at. "007" gives 7, but "0007" is refused.
  if (digits.empty() || digits.size() > 3) return std::nullopt;
  // strtol alone would be too lenient: after the first prefix is cut from "0x0x1" it would accept
  // the second one and give 1. Here the inner x is refused.
  for (char c : digits) {
    if (!(hex ? std::isxdigit(static_cast<unsigned char>(c))
              : std::isdigit(static_cast<unsigned char>(c))))
      return std::nullopt;
  }
  // The base is explicit so that a leading zero does not mean octal: "010" is button 10, not 8.
  const long value = std::strtol(digits.c_str(), nullptr, hex ? 16 : 10);
  if (value < 1 || value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

// --press-at S or S:CODE.
bool ParsePress(const char* value, EmulatorOptions* options) {
  // A std::string must not be built from a null pointer, which is what a --press-at at the end of
  // the line brings.
  if (value == nullptr) return false;
  const std::string text = value;
  const std::size_t colon = text.find(':');
  ScriptedPress press{};
  // Without a colon, find gives npos and substr takes the whole text. "3:0x10" splits into 3
  // seconds and button 16.
  std::optional<double> at = ParseSeconds(text.substr(0, colon).c_str());
  if (!at) return false;
  press.at = *at;
  if (colon != std::string::npos) {
    // A colon demands a code: "3:" hands ParseButton an empty string and fails, while plain "3"
    // keeps the default button from ScriptedPress.
    std::optional<std::uint8_t> button = ParseButton(text.substr(colon + 1));
    if (!button) return false;
    press.button = *button;
  }
  options->pressAt.push_back(press);
  return true;
}

// kNotValued sends the parser on to the options in seconds, kStored tells it to step over the
// value, and kBad means that the error message is already written.
enum class Valued { kNotValued, kStored, kBad };

// The options whose value is not a number of seconds.
Valued StoreValue(const std::string& name, const char* value, EmulatorOptions* options,
                  std::string* error) {
  if (name == "--press-at") {
    if (ParsePress(value, options)) return Valued::kStored;
    *error =
        "--press-at takes S or S:CODE: S seconds (0 or more), CODE a button code from 1 to 255";
  } else if (name == "--answer") {
    // The null test must come first, because ParseAnswer takes a std::string. ParsePress and
    // ParseCount test for null themselves.
    if (value != nullptr && ParseAnswer(value, options)) return Valued::kStored;
    *error = "--answer takes ok, ng:DETAIL, noise-before, no-declaration, wrong-root or none";
  } else if (name == "--flood-requests") {
    std::optional<int> count = ParseCount(value);
    if (count) {
      options->floodRequests = *count;
      return Valued::kStored;
    }
    *error = "--flood-requests takes a count from 1 to " + std::to_string(kMaxFloodRequests);
  } else if (name == "--unplug-on") {
    if (value != nullptr && ParseUnplugTrigger(value, options)) return Valued::kStored;
    *error = "--unplug-on takes modeshift or clock";
  } else {
    // The name belongs to none of these options, so error stays untouched. The return below is
    // reached only from branches that have set a message.
    return Valued::kNotValued;
  }
  return Valued::kBad;
}

// Runs once the whole command line is read, so the order in which the options were given does not
// matter.
bool CheckCombination(const EmulatorOptions& options, std::string* error) {
  if (options.replugAt && !options.unplugAt && options.unplugOn == UnplugTrigger::kNever) {
    *error = "--replug-at needs --unplug-at or --unplug-on";
    return false;
  }
  // BuildTimeline turns --plug-at into the same action as --replug-at, so it describes a device
  // that starts absent and cannot share a run with an unplug.
  if (options.plugAt &&
      (options.unplugAt || options.replugAt || options.unplugOn != UnplugTrigger::kNever)) {
    *error = "--plug-at cannot be combined with --unplug-at, --unplug-on or --replug-at";
    return false;
  }
  // Equal times are refused too: unplug at 5 and replug at 5 is an error. With --unplug-on alone
  // the moment of the unplug is not known beforehand, so there is nothing to compare.
  if (options.replugAt && options.unplugAt && *options.replugAt <= *options.unplugAt) {
    *error = "--replug-at must come after --unplug-at";
    return false;
  }
  return true;
}

}  // namespace

// Each argument is tried as a flag, then as an option with a special value, then as one in
// seconds. The first error ends the parse.
bool ParseEmulatorOptions(int argc, char** argv, EmulatorOptions* options, std::string* error) {
  *options = EmulatorOptions{};
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    if (name == "--") {
      // Everything after "--" belongs to the command, even what looks like an option here, such as
      // --version.
      options->command.assign(argv + i + 1, argv + argc);
      if (options->command.empty()) {
        *error = "no command after --";
        return false;
      }
      break;
    }
    if (StoreFlag(name, options)) continue;
    // The next argument is taken as it stands, so "--press-at --help" fails on the value "--help"
    // instead of showing the help.
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    const Valued valued = StoreValue(name, value, options, error);
    if (valued == Valued::kBad) return false;
    if (valued == Valued::kStored) {
      ++i;
      continue;
    }
    // The name is checked before its value, so a stray word is reported as an unknown option and
    // not as a bad number.
    if (!TakesSeconds(name)) {
      *error = "unknown option " + name;
      return false;
    }
    std::optional<double> seconds = ParseSeconds(value);
    // A period of 0 is refused because pressEvery uses 0 for no periodic presses.
    if (!seconds || (name == "--press-every" && *seconds == 0)) {
      *error = name + " needs a number of seconds (" +
               (name == "--press-every" ? "above 0" : "0 or more") + ")";
      return false;
    }
    StoreSeconds(name, *seconds, options);
    ++i;
  }
  // --help and --version come through here as well: main acts on them only after a successful
  // parse, so an error elsewhere on the line wins.
  return CheckCombination(*options, error);
}

// Names, defaults and ranges are repeated in this text by hand, so a change to the parsing above
// needs one here too.
const char* EmulatorUsage() {
  return R"(usage: pushscan-emulate [options] [-- COMMAND [ARGS...]]

Emulates the supported scanner beneath libusb (through umockdev) and runs
COMMAND under the emulation: with LD_PRELOAD=libumockdev-preload.so.0 and
UMOCKDEV_DIR set to the emulated system's root. The exit status is COMMAND's
(128 + N when it ended by signal N). Without COMMAND the device lives until
--duration ends or SIGINT/SIGTERM, and the line on stderr says how to reach it.
SIGINT and SIGTERM stop COMMAND as --duration does; a second one kills at once.
Processes that COMMAND started and left running when it ended get SIGTERM, and
SIGKILL 8 s later, before the emulator ends.

What the device does (times in seconds from the start, decimals allowed):
  --press-at S[:CODE] the scan button is pressed at S (repeatable); CODE is the
                      button code its status packet carries in byte 4, 1 to
                      255 in decimal or 0x hex (default 1)
  --press-every S     the button is pressed every S seconds
  --press-after-wait S
                      a press (of any kind) waits until the computer's read of
                      the interrupt pipe has waited S seconds, as a person
                      presses once the device is watched; presses held back
                      come one per read
  --request-at S      the device asks for the ModeShift exchange at S (repeatable)
  --answer KIND       how the device answers the ModeShift command:
                        ok               accepted (the default)
                        ng:DETAIL        refused with DETAIL, e.g. ng:DeviceBusy
                        noise-before     accepted, with bytes before the XML declaration
                        no-declaration   accepted, but without an XML declaration
                        wrong-root       accepted, under another root element
                        none             never answered: the computer's read waits
  --no-clock-reply    the clock packet is checked but never answered
  --flood-requests N  each request comes as N request packets back to back
  --unplug-at S       the device is unplugged at S
  --unplug-on WHAT    the device unplugs itself once it has taken the first
                      ModeShift command (modeshift) or clock packet (clock),
                      before it answers: while the computer awaits the answer
  --replug-at S       and plugged in again at S (after the unplug)
  --plug-at S         the device is not attached at the start, but plugged in at S
  --fail-read-at S    the computer's waiting interrupt read fails at S with a
                      protocol error (EPROTO), as a faulty cable would make it;
                      the device stays attached (repeatable)
  --second-device     another supported device is attached at another port
  --other-model       a device of another model of the same maker is attached
  --interactive       each Enter on standard input presses the button; a line
                      "request", "unplug", "replug" or "fail-read" does that
                      instead
  --duration S        stop COMMAND at S and end: SIGTERM to it, and 8 s later
                      SIGKILL to it and to every process it started that still
                      runs
  --timestamps        after each status packet handed to the host, a line
                        "device: status packet out at monotonic SECONDS",
                      and after each claim of an interface a line
                        "device: interface N claimed at monotonic SECONDS"
                        (CLOCK_MONOTONIC, for measuring the host's delay)
  --version           show the version and end
  -h, --help          show this text

Every line on stderr that begins with "device:" tells what the device saw or
did; lines that begin with "emulator:" tell what the emulator did.

Example:
  pushscan-emulate --request-at 1 --press-at 3 --duration 10 -- pushscan watch
)";
}

}  // namespace pushscan::emulator
