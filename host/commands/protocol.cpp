// pushscan command / pushscan answer: print a command document, judge a device answer.
#include <cstring>
#include <optional>
#include <string>

#include "host/cli/json_writer.h"
#include "host/cli/status_words.h"
#include "host/commands.h"
#include "protocol/protocol.h"
#include "runtime/memory_text.h"

namespace pushscan::cli {
namespace {

constexpr CommandHelp kCommandHelp = {
    "command", "pushscan command startjob|endjob|modeshift [--job-id ID] [--use-job-id]",
    "Writes the command document's bytes to standard output exactly as they go to\n"
    "the device, with no newline added.\n"
    "\n"
    "  --job-id ID    the job id: endjob needs one (the one a StartJob answer hands\n"
    "                 back; pushscan answer shows it); modeshift sends it only with\n"
    "                 --use-job-id and otherwise one space; startjob always sends\n"
    "                 00000001. It goes into the document as it is, so it must not\n"
    "                 hold '<'.\n"
    "  --use-job-id   let modeshift send the given job id\n"
    "  -h, --help     show this text\n"
    "\n"
    "It fails when the document cannot be made, for instance when a job id is too\n"
    "long for the 1024 bytes a document may take.\n"};

constexpr option kCommandOptions[] = {{"job-id", required_argument, nullptr, 'j'},
                                      {"use-job-id", no_argument, nullptr, 'u'},
                                      kHelpOption,
                                      {}};

constexpr CommandHelp kAnswerHelp = {
    "answer", "pushscan answer [FILE|-]",
    "Judges a device answer read from FILE, or from standard input for '-' or no\n"
    "FILE, and prints one JSON object: status (the number), name (its constant)\n"
    "and, when the answer hands one back (an accepted StartJobResponse), jobId.\n"
    "A refusal is told in words on stderr as well. An answer holding a zero byte\n"
    "is judged up to that byte, as the device link does with the bytes it received.\n"
    "A device answer is at most 2048 bytes: input of more than 4096 bytes is not\n"
    "read on but refused (status 2).\n"
    "\n"
    "  -h, --help  show this text\n"
    "\n"
    "It fails (status 1) for every answer but an acceptance (status 0).\n"};

constexpr option kAnswerOptions[] = {kHelpOption, {}};

// Twice the longest answer the device link takes in.
constexpr std::size_t kAnswerLimit = 4096;

struct Kind {
  const char* name;
  CommandKind kind;
};
constexpr Kind kKinds[] = {{"startjob", kStartJob}, {"endjob", kEndJob}, {"modeshift", kModeShift}};

struct CommandArgs {
  const Kind* kind = nullptr;
  const char* jobId = nullptr;
  std::uint8_t useJobId = 0;
};

// Fills args; an exit code when they cannot be used.
std::optional<int> ParseCommandArgs(int argc, char** argv, CommandArgs* args) {
  OptionReader reader(argc, argv, kCommandOptions, kCommandHelp);
  while (reader.Next()) {
    if (reader.Key() == 'j') args->jobId = reader.Value();
    if (reader.Key() == 'u') args->useJobId = 1;
  }
  if (reader.Stopped()) return reader.ExitCode();
  const std::vector<const char*> operands = reader.Operands();
  if (operands.empty())
    return UsageError(kCommandHelp, "which command? startjob, endjob or modeshift");
  if (operands.size() > 1)
    return UsageError(kCommandHelp,
                      std::string("one command at a time, not also '") + operands[1] + "'");
  for (const Kind& kind : kKinds) {
    if (std::strcmp(operands[0], kind.name) == 0) args->kind = &kind;
  }
  if (args->kind == nullptr) {
    return UsageError(kCommandHelp, std::string("unknown command '") + operands[0] +
                                        "': startjob, endjob or modeshift");
  }
  const bool sendsJobId =
      args->kind->kind == kEndJob || (args->kind->kind == kModeShift && args->useJobId != 0);
  const bool hasJobId = args->jobId != nullptr && args->jobId[0] != '\0';
  if (args->kind->kind == kEndJob && !hasJobId) {
    return UsageError(kCommandHelp, "endjob needs the job id: give it with --job-id ID");
  }
  if (sendsJobId && hasJobId && std::strchr(args->jobId, '<') != nullptr) {
    return UsageError(kCommandHelp,
                      "the job id must not hold '<': it would open markup in the document");
  }
  return std::nullopt;
}

}  // namespace

int RunCommand(int argc, char** argv) {
  CommandArgs args;
  if (const std::optional<int> exit = ParseCommandArgs(argc, argv, &args)) return *exit;
  ProtocolStatus status = kStatusOk;
  char* document = BuildCommandDocument(args.kind->kind, args.jobId, args.useJobId, &status);
  if (document == nullptr) {
    return Failure(kCommandHelp, std::string("the ") + args.kind->name +
                                     " document could not be made: " + StatusInWords(status) +
                                     StatusCode(status));
  }
  const bool written = WriteOut(kCommandHelp, document);
  FreeBlock(document);
  return written ? kExitOk : kExitFailure;
}

int RunAnswer(int argc, char** argv) {
  OptionReader reader(argc, argv, kAnswerOptions, kAnswerHelp);
  while (reader.Next()) {
  }
  if (reader.Stopped()) return reader.ExitCode();
  const std::vector<const char*> operands = reader.Operands();
  if (operands.size() > 1)
    return UsageError(kAnswerHelp,
                      std::string("one answer at a time, not also '") + operands[1] + "'");
  const std::optional<std::string> answer =
      ReadInput(kAnswerHelp, operands.empty() ? "-" : operands[0], kAnswerLimit);
  if (!answer) return kExitUsage;
  char* jobId = nullptr;
  const ProtocolStatus status = ParseCommandResponse(&jobId, answer->c_str());
  Json out;
  out[json_key::kStatus] = status;
  out[json_key::kName] = ProtocolStatusName(status);
  if (jobId != nullptr) out["jobId"] = JsonText(jobId);
  FreeBlock(jobId);
  if (!PrintJson(kAnswerHelp, out)) return kExitFailure;
  if (status == kStatusOk) return kExitOk;
  const std::string words = StatusInWords(status);
  return Failure(kAnswerHelp,
                 (IsDeviceStatus(status) ? words : "the answer cannot be judged: " + words) +
                     StatusCode(status));
}

}  // namespace pushscan::cli
