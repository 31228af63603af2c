// The write-event and last-event subcommands: write an event file, show the newest fresh one.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "eventfile/event_exact.h"
#include "eventfile/event_tools.h"
#include "eventfile/eventfile.h"
#include "host/cli/json_writer.h"
#include "host/cli/printable.h"
#include "host/cli/util.h"
#include "host/commands.h"
#include "pushscan_config.h"
#include "runtime/utf8.h"

namespace pushscan::cli {
namespace {

constexpr CommandHelp kWriteHelp = {
    "write-event", "pushscan write-event --port LOCATION --data HEX [--model NAME] [--dir DIR]",
    "Writes a push-scan event file as the plug-in writes one on a button press: an\n"
    "XML property list named BTNE.YYYYMMDDhhmmss.plist after the local time of now,\n"
    "in /tmp or in DIR, that holds the model name, the port and the event bytes.\n"
    "Prints the file's path. The file is always created new, so there is at most\n"
    "one a second: when one of that name is there already, nothing is written.\n"
    "\n"
    "  --port LOCATION  the port: the device's locationID as `pushscan list` shows\n"
    "                   it, in hex (0x01300000) or decimal (0 to 4294967295); one\n"
    "                   with the top bit set is written as a negative number, as\n"
    "                   the plug-in writes it\n"
    "  --data HEX       the event bytes, two hex digits a byte (the plug-in writes\n"
    "                   the 32 bytes of the device's status packet)\n"
    "  --model NAME     the model name, UTF-8 without control characters (default:\n"
    "                   the model pushscan is built for, as --version names it);\n"
    "                   last-event takes names of at most 15 bytes\n"
    "  --dir DIR        the folder to write in (default: /tmp)\n"
    "  -h, --help       show this text\n"
    "\n"
    "It fails when the file cannot be written: one of that name is there, the\n"
    "folder refuses it, or its text would pass 8192 bytes. A folder that does not\n"
    "exist is bad input (status 2).\n"};

constexpr option kWriteOptions[] = {{"port", required_argument, nullptr, 'p'},
                                    {"data", required_argument, nullptr, 'd'},
                                    {"model", required_argument, nullptr, 'm'},
                                    {"dir", required_argument, nullptr, 'D'},
                                    kHelpOption,
                                    {}};

constexpr CommandHelp kLastHelp = {
    "last-event", "pushscan last-event [--model NAME]... [--dir DIR] [--json]",
    "Shows the push-scan event file the plug-in wrote last: the newest file in /tmp\n"
    "(or DIR) named BTNE.YYYYMMDDhhmmss.plist whose name's time is less than a\n"
    "minute old and whose DeviceName is one of the models. Older files, files of\n"
    "other models and files that cannot be read as event files are passed over.\n"
    "\n"
    "  --model NAME  take files of this model; repeat it for several (default: the\n"
    "                model pushscan is built for, as --version names it)\n"
    "  --dir DIR     the folder to look in (default: /tmp)\n"
    "  --json        print one JSON object with the fields file, device, port and\n"
    "                eventData\n"
    "  -h, --help    show this text\n"
    "\n"
    "Without --json it prints:\n"
    "  file: /tmp/BTNE.20241218143005.plist\n"
    "  device: KR6350\n"
    "  port: 19922944\n"
    "  eventData: <64 hex digits>\n"
    "\n"
    "It fails when no such file is there. A folder that cannot be read is bad\n"
    "input (status 2).\n"};

constexpr option kLastOptions[] = {{"model", required_argument, nullptr, 'm'},
                                   {"dir", required_argument, nullptr, 'D'},
                                   {"json", no_argument, nullptr, 'j'},
                                   kHelpOption,
                                   {}};

struct WriteOptions {
  std::string model = kModelName;
  std::optional<std::int32_t> port;
  std::optional<std::vector<std::uint8_t>> data;
  std::string directory = kEventDirectory;
};

bool IsModelName(const std::string& name) {
  if (!IsUtf8(name)) return false;
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// Fills options from argv; an exit code when the arguments are not usable.
std::optional<int> ParseWriteOptions(int argc, char** argv, WriteOptions* options) {
  OptionReader reader(argc, argv, kWriteOptions, kWriteHelp);
  while (reader.Next()) {
    const std::string value = reader.Value();
    if (reader.Key() == 'p' && !(options->port = ParseLocationId(reader.Value()))) {
      return UsageError(kWriteHelp,
                        "--port takes a locationID such as 0x01300000 (hex, or decimal from 0 to "
                        "4294967295), not '" +
                            value + "'");
    }
    if (reader.Key() == 'd' && !(options->data = FromHex(value))) {
      return UsageError(kWriteHelp,
                        "--data takes hex digits, two for each byte, not '" + value + "'");
    }
    if (reader.Key() == 'm') options->model = value;
    if (reader.Key() == 'D') options->directory = value;
  }
  if (reader.Stopped()) return reader.ExitCode();
  if (const std::optional<int> exit = reader.RefuseOperands()) return exit;
  if (!options->port) return UsageError(kWriteHelp, "which port? give it with --port LOCATION");
  if (!options->data) return UsageError(kWriteHelp, "which event bytes? give them with --data HEX");
  if (!IsModelName(options->model)) {
    return UsageError(kWriteHelp, "--model takes a name in UTF-8 without control characters");
  }
  return std::nullopt;
}

// The message for a folder that cannot be used, or "" when it is one.
std::string FolderProblem(const std::string& directory) {
  struct stat info {};
  if (stat(directory.c_str(), &info) != 0)
    return "cannot use the folder " + directory + ": " + std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return directory + " is not a folder";
  return "";
}

// Why WriteEventFileAt failed for a file named after now, as far as can be told.
std::string WriteProblem(const WriteOptions& options, std::time_t now) {
  std::string name;
  const bool named = EventFileName(now, &name);
  const std::string path = options.directory + "/" + name;
  struct stat info {};
  if (named && lstat(path.c_str(), &info) == 0) {
    return path + " is there already; an event file can be written once a second";
  }
  if (access(options.directory.c_str(), W_OK | X_OK) != 0) {
    return "cannot create a file in " + options.directory + ": " + std::strerror(errno);
  }
  // Base64 takes four characters for three bytes; the rest of the text is some 300 bytes.
  if (options.data->size() / 3 * 4 + options.model.size() + 300 >=
      static_cast<std::size_t>(kEventTextLimit)) {
    return "the event file's text would pass " + std::to_string(kEventTextLimit) +
           " bytes (--data holds " + std::to_string(options.data->size()) + " bytes)";
  }
  return "the event file could not be written in " + options.directory;
}

struct LastOptions {
  std::vector<std::string> models;
  bool json = false;
  std::string directory = kEventDirectory;
};

std::optional<int> ParseLastOptions(int argc, char** argv, LastOptions* options) {
  OptionReader reader(argc, argv, kLastOptions, kLastHelp);
  while (reader.Next()) {
    if (reader.Key() == 'm') options->models.emplace_back(reader.Value());
    if (reader.Key() == 'D') options->directory = reader.Value();
    if (reader.Key() == 'j') options->json = true;
  }
  if (reader.Stopped()) return reader.ExitCode();
  if (const std::optional<int> exit = reader.RefuseOperands()) return exit;
  if (options->models.empty()) options->models.emplace_back(kModelName);
  return std::nullopt;
}

bool PrintRecord(const EventFileRecord& record, bool json) {
  const std::string hex = ToHex(record.eventData, sizeof record.eventData);
  if (json) {
    Json out;
    out[json_key::kFile] = JsonText(record.path);
    out[json_key::kDevice] = JsonText(record.deviceName);
    out[json_key::kPort] = record.port;
    out[json_key::kEventData] = hex;
    return PrintJson(kLastHelp, out);
  }
  return WriteOut(kLastHelp, std::string("file: ") + Printable(record.path) +
                                 "\ndevice: " + Printable(record.deviceName) + "\nport: " +
                                 std::to_string(record.port) + "\neventData: " + hex + "\n");
}

}  // namespace

int RunWriteEvent(int argc, char** argv) {
  WriteOptions options;
  if (const std::optional<int> exit = ParseWriteOptions(argc, argv, &options)) return *exit;
  if (const std::string problem = FolderProblem(options.directory); !problem.empty()) {
    return InputError(kWriteHelp, problem);
  }
  char path[kEventPathLimit];
  const std::vector<std::uint8_t>& data = *options.data;
  const std::time_t now = std::time(nullptr);
  if (WriteEventFileAt(options.directory.c_str(), options.model, *options.port, data.data(),
                       static_cast<std::int32_t>(data.size()), now, path) != 0) {
    return Failure(kWriteHelp, WriteProblem(options, now));
  }
  return WriteOut(kWriteHelp, std::string(path) + "\n") ? kExitOk : kExitFailure;
}

int RunLastEvent(int argc, char** argv) {
  LastOptions options;
  if (const std::optional<int> exit = ParseLastOptions(argc, argv, &options)) return *exit;
  if (DIR* folder = opendir(options.directory.c_str()); folder == nullptr) {
    return InputError(kLastHelp,
                      "cannot read the folder " + options.directory + ": " + std::strerror(errno));
  } else {
    closedir(folder);
  }
  EventFileRecord record{};
  if (FindEventFileIn(options.directory.c_str(), options.models, &record) != 0) {
    return Failure(kLastHelp, "no event file of the last minute in " + options.directory);
  }
  return PrintRecord(record, options.json) ? kExitOk : kExitFailure;
}

}  // namespace pushscan::cli
