// The one command-line convention of pushscan's subcommands: exit codes, help, messages, getopt_long.
#include "host/cli/options.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pushscan::cli {
namespace {

void PrintSynopsis(const char* synopsis, std::FILE* out) {
  std::fputs("usage: ", out);
  for (const char* c = synopsis; *c != '\0'; ++c) {
    std::fputc(*c, out);
    if (*c == '\n') std::fputs("       ", out);  // under the first line, past "usage: "
  }
  std::fputc('\n', out);
}

void Tell(const CommandHelp& help, std::string_view problem) {
  std::fprintf(stderr, "pushscan %s: %.*s\n", help.name, static_cast<int>(problem.size()),
               problem.data());
}

// "--name" as it was typed, without any "=value".
std::string TypedOption(const char* arg) {
  std::string text = arg;
  const std::size_t equals = text.find('=');
  return equals == std::string::npos ? text : text.substr(0, equals);
}

}  // namespace

OptionReader::OptionReader(int argc, char** argv, const option* options, const CommandHelp& help)
    : argc_(argc), argv_(argv), options_(options), help_(help) {
  optind = 0;  // a full restart of getopt's state
  opterr = 0;  // the messages are ours
}

std::string OptionReader::OptionName(int key) const {
  for (const option* o = options_; o->name != nullptr; ++o) {
    if (o->val == key && o->flag == nullptr) return std::string("--") + o->name;
  }
  return std::string("-") + static_cast<char>(key);
}

// Why getopt_long refused the option typed as arg.
std::string OptionReader::Refusal(const char* typed) const {
  const std::string name = TypedOption(typed);
  // "--json=1": getopt_long names the option in optopt. A short option's
  // optopt comes with the argument before it in typed, so the names must agree.
  if (optopt != 0 && name.size() > 2 && name.rfind("--", 0) == 0 &&
      OptionName(optopt).rfind(name, 0) == 0) {
    return OptionName(optopt) + " takes no value";
  }
  if (optopt != 0) return std::string("unknown option '-") + static_cast<char>(optopt) + "'";
  return "unknown option '" + name + "'";  // unknown, or an abbreviation of two options
}

bool OptionReader::Next() {
  if (exitCode_) return false;
  value_ = nullptr;
  // ':' first: a missing value is told apart from an unknown option.
  const int key = getopt_long(argc_, argv_, ":h", options_, nullptr);
  if (key == -1) return false;
  const char* typed = argv_[optind - 1];
  if (key == 'h') {
    PrintHelp(help_);
    exitCode_ = kExitOk;
  } else if (key == ':') {
    exitCode_ = UsageError(help_, OptionName(optopt) + " needs a value");
  } else if (key == '?') {
    exitCode_ = UsageError(help_, Refusal(typed));
  } else {
    key_ = key;
    value_ = optarg;
    return true;
  }
  return false;
}

std::vector<const char*> OptionReader::Operands() const {
  std::vector<const char*> operands;
  for (int i = optind; i < argc_; ++i) operands.push_back(argv_[i]);
  return operands;
}

std::optional<int> OptionReader::RefuseOperands() const {
  if (optind >= argc_) return std::nullopt;
  return UsageError(help_, std::string("unexpected argument '") + argv_[optind] + "'");
}

void PrintHelp(const CommandHelp& help) {
  PrintSynopsis(help.synopsis, stdout);
  std::printf("\n%s\n%s", help.body, kExitStatusText);
}

int UsageError(const CommandHelp& help, std::string_view problem) {
  Tell(help, problem);
  PrintSynopsis(help.synopsis, stderr);
  return kExitUsage;
}

int InputError(const CommandHelp& help, std::string_view problem) {
  Tell(help, problem);
  return kExitUsage;
}

int Failure(const CommandHelp& help, std::string_view problem) {
  Tell(help, problem);
  return kExitFailure;
}

void Note(const CommandHelp& help, std::string_view text) {
  Tell(help, "note: " + std::string(text));
}

std::optional<std::string> ReadInput(const CommandHelp& help, const char* path, std::size_t limit) {
  const bool useStdin = std::strcmp(path, "-") == 0;
  const char* shown = useStdin ? "standard input" : path;
  std::FILE* file = useStdin ? stdin : std::fopen(path, "rb");
  if (file == nullptr) {
    InputError(help, std::string("cannot open ") + shown + ": " + std::strerror(errno));
    return std::nullopt;
  }
  std::string content;
  char buffer[65536];
  std::size_t n;
  errno = 0;
  // One byte more than the limit tells a file at the limit from a longer one.
  while (content.size() <= limit &&
         (n = std::fread(buffer, 1, std::min(sizeof buffer, limit + 1 - content.size()), file)) > 0)
    content.append(buffer, n);
  const bool failed = std::ferror(file) != 0;
  const int why = errno != 0 ? errno : EIO;
  if (!useStdin) std::fclose(file);
  if (failed) {
    InputError(help, std::string("cannot read ") + shown + ": " + std::strerror(why));
    return std::nullopt;
  }
  if (content.size() > limit) {
    InputError(help, std::string(shown) + " holds more than " + std::to_string(limit) +
                         " bytes, the most pushscan " + help.name + " reads");
    return std::nullopt;
  }
  return content;
}

bool WriteOut(const CommandHelp& help, std::string_view bytes) {
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() &&
                       std::fflush(stdout) == 0;
  if (!written)
    Failure(help, std::string("cannot write to standard output: ") + std::strerror(errno));
  return written;
}

}  // namespace pushscan::cli
