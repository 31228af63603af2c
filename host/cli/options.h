// The one command-line convention of pushscan's subcommands: exit codes, help, messages, getopt_long.
//
// Every subcommand has one CommandHelp and one getopt_long table, and reads its
// arguments through an OptionReader. For example:
//
//   constexpr CommandHelp kHelp = {
//       "last-event",                                        // "pushscan last-event: ..."
//       "pushscan last-event [--model NAME]... [--json]",    // after "usage: "
//       "Shows the newest push-scan event file ...\n"       // the rest of --help
//       "\n"
//       "  --model NAME  ...\n"};
//   constexpr option kOptions[] = {
//       {"model", required_argument, nullptr, 'm'},
//       {"json", no_argument, nullptr, 'j'},
//       kHelpOption,
//       {}};
//
//   int RunLastEvent(int argc, char** argv) {
//     OptionReader reader(argc, argv, kOptions, kHelp);
//     while (reader.Next()) {
//       switch (reader.Key()) {
//         case 'm': models.emplace_back(reader.Value()); break;
//         case 'j': json = true; break;
//       }
//     }
//     if (reader.Stopped()) return reader.ExitCode();  // --help shown, or a usage error told
//     if (const std::optional<int> exit = reader.RefuseOperands()) return *exit;
//     ...
//     if (nothing found) return Failure(kHelp, "no fresh event file in /tmp");
//     return kExitOk;
//   }
//
// Messages for people go to stderr as "pushscan NAME: what happened", in plain
// words; an internal name comes only after them, in parentheses:
// "the device refused the job (status 7680, kStatusDeviceBusy)".
#pragma once

#include <getopt.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pushscan::cli {

// Exit codes, the same in every subcommand.
inline constexpr int kExitOk = 0;       // done
inline constexpr int kExitFailure = 1;  // the operation was tried and failed
inline constexpr int kExitUsage = 2;    // bad usage, or an input that cannot be read or used

// The sentence every --help ends with.
inline constexpr char kExitStatusText[] =
    "Exit status: 0 done, 1 failed, 2 bad usage or unreadable input.\n";

struct CommandHelp {
  const char* name;      // the subcommand ("list"); messages begin "pushscan list: "
  const char* synopsis;  // the usage lines without "usage: ", separated by '\n'
  const char* body;      // the rest of --help: what it does and every option
};

// The help option every table ends with, before its zero entry.
inline constexpr option kHelpOption = {"help", no_argument, nullptr, 'h'};

// Reads the options of one subcommand with getopt_long; argv[0] is the
// subcommand's name. Operands may stand between options; "--" ends the options.
class OptionReader {
 public:
  OptionReader(int argc, char** argv, const option* options, const CommandHelp& help);

  // True with the next option in Key() and Value(); false at the end of the
  // options or when parsing stopped (--help printed, or a usage error told).
  bool Next();
  int Key() const { return key_; }
  const char* Value() const { return value_; }  // null for an option without one

  bool Stopped() const { return exitCode_.has_value(); }
  int ExitCode() const { return exitCode_.value_or(kExitOk); }
  // The operands, in order; complete once Next() has returned false.
  std::vector<const char*> Operands() const;
  // For a subcommand that takes none: the usage error for the first operand,
  // or nullopt when there is none.
  std::optional<int> RefuseOperands() const;

 private:
  std::string OptionName(int key) const;
  std::string Refusal(const char* typed) const;

  int argc_;
  char** argv_;
  const option* options_;
  const CommandHelp& help_;
  int key_ = 0;
  const char* value_ = nullptr;
  std::optional<int> exitCode_;
};

// Prints "usage: ..." with the body and kExitStatusText on stdout.
void PrintHelp(const CommandHelp& help);

// "pushscan NAME: problem" and the usage lines on stderr; returns kExitUsage.
int UsageError(const CommandHelp& help, std::string_view problem);
// "pushscan NAME: problem" on stderr for an input that cannot be read or used
// (a missing or unreadable file, a document too large); returns kExitUsage.
int InputError(const CommandHelp& help, std::string_view problem);
// "pushscan NAME: problem" on stderr; returns kExitFailure.
int Failure(const CommandHelp& help, std::string_view problem);
// "pushscan NAME: note: text" on stderr: worth knowing, not a failure.
void Note(const CommandHelp& help, std::string_view text);

// The whole content of a file, or of standard input for "-", of at most limit
// bytes; nullopt after an InputError naming the file and the system's reason,
// or saying that it holds more than limit bytes (nothing past limit is read,
// so /dev/zero or an endless pipe cannot fill memory).
std::optional<std::string> ReadInput(const CommandHelp& help, const char* path, std::size_t limit);

// The bytes to standard output, flushed; false (after a Failure message) when
// they could not be written.
bool WriteOut(const CommandHelp& help, std::string_view bytes);

}  // namespace pushscan::cli
