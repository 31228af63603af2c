// The write-event and last-event subcommands: write an event file, show the newest fresh one.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "eventfile/event_tools.h"
#include "eventfile/eventfile.h"
#include "host/cli_util.h"
#include "host/commands.h"
#include "pushscan_config.h"

namespace pushscan::cli {
namespace {

constexpr char kWriteUsage[] =
    "usage: pushscan write-event --model NAME --port N --data HEX [--dir DIR]\n"
    "  writes a push-scan event file (in /tmp unless --dir) and prints its path\n";
constexpr char kLastUsage[] =
    "usage: pushscan last-event [--model NAME]... [--json] [--dir DIR]\n"
    "  shows the newest event file less than a minute old for one of the models\n"
    "  (default model: the build's)\n";

int UsageError(const char* who, const char* usage, const char* problem, const char* arg) {
  std::fprintf(stderr, "pushscan %s: %s%s%s\n%s", who, problem, arg != nullptr ? " " : "",
               arg != nullptr ? arg : "", usage);
  return kExitUsage;
}

struct WriteOptions {
  std::optional<std::string> model;
  std::optional<std::int32_t> port;
  std::optional<std::vector<std::uint8_t>> data;
  std::string directory = kEventDirectory;
};

// Fills options from argv; an exit code when the arguments are not usable.
std::optional<int> ParseWriteOptions(int argc, char** argv, WriteOptions* options) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (IsHelp(arg)) {
      std::fputs(kWriteUsage, stdout);
      return kExitOk;
    }
    if (i + 1 >= argc) return UsageError(argv[0], kWriteUsage, "missing value or unknown option", arg);
    const char* value = argv[++i];
    if (std::strcmp(arg, "--model") == 0) {
      options->model = value;
    } else if (std::strcmp(arg, "--port") == 0) {
      options->port = ParseInt32(value);
      if (!options->port) return UsageError(argv[0], kWriteUsage, "bad port", value);
    } else if (std::strcmp(arg, "--data") == 0) {
      options->data = FromHex(value);
      if (!options->data) return UsageError(argv[0], kWriteUsage, "bad hex data", value);
    } else if (std::strcmp(arg, "--dir") == 0) {
      options->directory = value;
    } else {
      return UsageError(argv[0], kWriteUsage, "unknown option", arg);
    }
  }
  if (!options->model || !options->port || !options->data) {
    return UsageError(argv[0], kWriteUsage, "--model, --port and --data are required", nullptr);
  }
  return std::nullopt;
}

struct LastOptions {
  // Starts empty instead of holding the default, so that a given --model replaces the built-in
  // name and does not add to it.
  std::vector<std::string> models;
  bool json = false;
  std::string directory = kEventDirectory;
};

std::optional<int> ParseLastOptions(int argc, char** argv, LastOptions* options) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (IsHelp(arg)) {
      std::fputs(kLastUsage, stdout);
      return kExitOk;
    }
    if (std::strcmp(arg, "--json") == 0) {
      options->json = true;
      continue;
    }
    if (i + 1 >= argc) return UsageError(argv[0], kLastUsage, "missing value or unknown option", arg);
    const char* value = argv[++i];
    if (std::strcmp(arg, "--model") == 0) {
      options->models.emplace_back(value);
    } else if (std::strcmp(arg, "--dir") == 0) {
      options->directory = value;
    } else {
      return UsageError(argv[0], kLastUsage, "unknown option", arg);
    }
  }
  if (options->models.empty()) options->models.emplace_back(kModelName);
  return std::nullopt;
}

void PrintRecord(const EventFileRecord& record, bool json) {
  const std::string hex = ToHex(record.eventData, sizeof record.eventData);
  if (json) {
    std::printf("{\"path\": %s, \"deviceName\": %s, \"port\": %d, \"eventData\": \"%s\"}\n",
                JsonString(record.path).c_str(), JsonString(record.deviceName).c_str(),
                static_cast<int>(record.port), hex.c_str());
    return;
  }
  std::printf("path: %s\ndeviceName: %s\nport: %d\neventData: %s\n", record.path,
              record.deviceName, static_cast<int>(record.port), hex.c_str());
}

}  // namespace

int RunWriteEvent(int argc, char** argv) {
  WriteOptions options;
  if (const std::optional<int> exit = ParseWriteOptions(argc, argv, &options)) return *exit;
  char path[kEventPathLimit];
  const std::vector<std::uint8_t>& data = *options.data;
  if (WriteEventFileAt(options.directory.c_str(), *options.model, *options.port, data.data(),
                       static_cast<std::int32_t>(data.size()), std::time(nullptr), path) != 0) {
    std::fprintf(stderr, "pushscan %s: cannot write an event file in %s\n", argv[0],
                 options.directory.c_str());
    return kExitFailure;
  }
  std::printf("%s\n", path);
  return kExitOk;
}

int RunLastEvent(int argc, char** argv) {
  LastOptions options;
  if (const std::optional<int> exit = ParseLastOptions(argc, argv, &options)) return *exit;
  EventFileRecord record{};
  if (FindEventFileIn(options.directory.c_str(), options.models, &record) != 0) {
    std::fprintf(stderr, "pushscan %s: no fresh event file in %s\n", argv[0],
                 options.directory.c_str());
    return kExitFailure;
  }
  PrintRecord(record, options.json);
  return kExitOk;
}

}  // namespace pushscan::cli
