// pushscan command / pushscan answer: print a command document, judge a device answer.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "host/cli_util.h"
#include "host/commands.h"
#include "protocol/protocol.h"
#include "runtime/memory_text.h"

namespace pushscan::cli {
namespace {

// Two commands that expose the device protocol without a device. RunCommand turns its arguments
// into a CommandArgs, has BuildCommandDocument make the document and writes its raw bytes to
// stdout. RunAnswer goes the other way: it reads an answer from a file or stdin, lets
// ParseCommandResponse judge it and prints the verdict as JSON. Both receive heap blocks from the
// protocol code and must give them back through FreeBlock.
constexpr char kCommandHelp[] =
    "usage: pushscan command startjob|endjob|modeshift [--job-id ID] [--use-job-id]\n"
    "\n"
    "Writes the command document's bytes to standard output exactly as they go to\n"
    "the device, with no newline added.\n"
    "\n"
    "  --job-id ID    the job id: endjob requires one; modeshift uses it only with\n"
    "                 --use-job-id (otherwise its job id is one space); startjob\n"
    "                 always sends 00000001. A job id holding '<' is refused.\n"
    "  --use-job-id   let modeshift send the given job id\n"
    "\n"
    "exit codes: 0 document written; 1 refused, with 'status N NAME' on stderr;\n"
    "2 usage error\n";

constexpr char kAnswerHelp[] =
    "usage: pushscan answer [FILE|-]\n"
    "\n"
    "Judges a device answer read from FILE, or from standard input for '-' or no\n"
    "FILE, and prints one JSON object: \"status\" (number), \"name\" and, when the\n"
    "answer hands one back (an accepted StartJobResponse), \"jobId\".\n"
    "An answer holding a zero byte is judged up to that byte, as the device link\n"
    "does with the bytes it received.\n"
    "\n"
    "exit codes: 0 status 0 (accepted); 1 any other status; 2 usage or file error\n";

// Takes the command's own name as who, so both commands share it, and returns the exit code so
// that callers can return the call itself. A null arg drops the separating space as well as the
// text.
int UsageError(const char* who, const char* message, const char* arg) {
  std::fprintf(stderr, "pushscan %s: %s%s%s (see pushscan %s --help)\n", who, message,
               arg != nullptr ? " " : "", arg != nullptr ? arg : "", who);
  return kExitUsage;
}

// The match is exact and case-sensitive: "endjob" is found, "EndJob" gives nullopt.
std::optional<CommandKind> KindByName(const char* name) {
  if (std::strcmp(name, "startjob") == 0) return kStartJob;
  if (std::strcmp(name, "endjob") == 0) return kEndJob;
  if (std::strcmp(name, "modeshift") == 0) return kModeShift;
  return std::nullopt;
}

// jobId points into argv and is not owned; it stays null when --job-id is absent, and that null is
// passed on to BuildCommandDocument.
struct CommandArgs {
  std::optional<CommandKind> kind;
  const char* jobId = nullptr;
  std::uint8_t useJobId = 0;
};

// Fills args; a nonzero result is the exit code to end with.
int ParseCommandArgs(int argc, char** argv, CommandArgs* args) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--use-job-id") == 0) {
      args->useJobId = 1;
    } else if (std::strcmp(arg, "--job-id") == 0) {
      if (i + 1 >= argc) return UsageError(argv[0], "--job-id needs a value", nullptr);
      // The next argument is taken as it stands, even when it begins with '-', and the increment
      // keeps the loop from reading it again. When the option is repeated, the last id wins.
      args->jobId = argv[++i];
    } else if (arg[0] == '-') {
      return UsageError(argv[0], "unknown option", arg);
    } else if (args->kind.has_value()) {
      // The assignment runs only when no kind is set yet, because the branch above has already
      // refused a second one, even a repeat of the same word.
      return UsageError(argv[0], "more than one command kind:", arg);
    } else if (args->kind = KindByName(arg); !args->kind.has_value()) {
      return UsageError(argv[0], "unknown command kind", arg);
    }
  }
  if (!args->kind.has_value()) return UsageError(argv[0], "which command?", nullptr);
  return kExitOk;
}

}  // namespace

int RunCommand(int argc, char** argv) {
  if (argc >= 2 && IsHelp(argv[1])) {
    std::fputs(kCommandHelp, stdout);
    return kExitOk;
  }
  CommandArgs args;
  if (int exitCode = ParseCommandArgs(argc, argv, &args); exitCode != kExitOk) return exitCode;
  ProtocolStatus status = kStatusOk;
  // The kind can be dereferenced here because ParseCommandArgs returns kExitOk only once one is
  // set. On a null result, status says why the document was refused.
  char* document = BuildCommandDocument(*args.kind, args.jobId, args.useJobId, &status);
  if (document == nullptr) {
    std::fprintf(stderr, "status %u %s\n", static_cast<unsigned>(status), ProtocolStatusName(status));
    return kExitFailure;
  }
  const std::size_t length = std::strlen(document);
  // stdout is buffered, so a full disk or closed pipe may show up only at the flush; without it
  // the command could report success for bytes that were not written.
  const bool written = std::fwrite(document, 1, length, stdout) == length && std::fflush(stdout) == 0;
  FreeBlock(document);
  if (!written) {
    std::fprintf(stderr, "pushscan %s: cannot write the document\n", argv[0]);
    return kExitFailure;
  }
  return kExitOk;
}

int RunAnswer(int argc, char** argv) {
  const char* path = "-";
  for (int i = 1; i < argc; ++i) {
    if (IsHelp(argv[i])) {
      std::fputs(kAnswerHelp, stdout);
      return kExitOk;
    }
    // A lone "-" is not an option but the name for standard input, so only longer arguments that
    // start with '-' are refused.
    if (argv[i][0] == '-' && argv[i][1] != '\0') return UsageError(argv[0], "unknown option", argv[i]);
    if (i > 1) return UsageError(argv[0], "more than one answer:", argv[i]);
    path = argv[i];
  }
  const std::string who = std::string("pushscan ") + argv[0];
  std::optional<std::string> answer = ReadInput(who.c_str(), path);
  if (!answer.has_value()) return kExitUsage;
  char* jobId = nullptr;
  // c_str() hands over a zero-terminated text, which is why an answer is judged only up to its
  // first zero byte.
  const ProtocolStatus status = ParseCommandResponse(&jobId, answer->c_str());
  std::string json = "{\"status\": " + std::to_string(status) +
                     ", \"name\": " + JsonString(ProtocolStatusName(status));
  if (jobId != nullptr) json += ", \"jobId\": " + JsonString(jobId);
  json += "}\n";
  FreeBlock(jobId);
  std::fputs(json.c_str(), stdout);
  // A refused answer still prints its JSON; only the exit code differs, 1 instead of 0.
  return status == kStatusOk ? kExitOk : kExitFailure;
}

}  // namespace pushscan::cli
