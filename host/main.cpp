// pushscan: the command line; dispatches to one subcommand.
#include <cstdio>
#include <cstring>

#include "host/commands.h"
#include "host/scan_module/scan_module.h"
#include "pushscan_config.h"

namespace {

// Picks a subcommand by the first argument and returns its result as the exit status. One table
// serves both the usage text and the dispatch in main. Most rows point straight at their function,
// while scan and doctor go through small wrappers that hand RunScanModuleCommand the symbol to
// run, so that they fit the table's common signature.
int RunScanFromModule(int argc, char** argv) {
  return pushscan::cli::RunScanModuleCommand(pushscan::cli::kScanModuleScanSymbol, argc, argv);
}

int RunDoctorFromModule(int argc, char** argv) {
  return pushscan::cli::RunScanModuleCommand(pushscan::cli::kScanModuleDoctorSymbol, argc, argv);
}

struct Subcommand {
  const char* name;
  int (*run)(int, char**);
  const char* summary;
};

// Rows are listed in the usage text in this order. A name longer than 12 characters would push its
// summary out of the column.
constexpr Subcommand kSubcommands[] = {
    {"watch", pushscan::cli::RunWatch, "load the plug-in and act on every button press"},
    {"scan", RunScanFromModule, "scan through SANE into a PDF, PNG or JPEG file"},
    {"doctor", RunDoctorFromModule,
     "check the path from a press to a saved scan, and say what to fix"},
    {"config", pushscan::cli::RunConfig, "print the settings in effect, or check a settings file"},
    {"release", pushscan::cli::RunRelease,
     "hand the device over from a running watch, or say who holds it"},
    {"list", pushscan::cli::RunList, "list the maker's USB interfaces and their locations"},
    {"last-event", pushscan::cli::RunLastEvent, "show the newest fresh push-scan event file"},
    {"write-event", pushscan::cli::RunWriteEvent, "write a push-scan event file"},
    {"command", pushscan::cli::RunCommand, "print a command document (startjob|endjob|modeshift)"},
    {"answer", pushscan::cli::RunAnswer, "judge a device answer document"},
    {"xml", pushscan::cli::RunXml, "read or write values at paths of an XML document"},
};

void PrintUsage(std::FILE* out) {
  std::fputs(
      "usage: pushscan COMMAND [OPTIONS]\n"
      "       pushscan --version\n"
      "\n"
      "commands:\n",
      out);
  for (const Subcommand& sub : kSubcommands)
    std::fprintf(out, "  %-12s %s\n", sub.name, sub.summary);
  std::fprintf(
      out,
      "\n'pushscan COMMAND --help' describes one command; man pushscan describes them all.\n%s",
      pushscan::cli::kExitStatusText);
}

bool Is(const char* arg, const char* a, const char* b) {
  return std::strcmp(arg, a) == 0 || std::strcmp(arg, b) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace pushscan::cli;
  // Must come first, since everything below reads argv[1].
  if (argc < 2) {
    std::fputs("pushscan: which command?\n", stderr);
    PrintUsage(stderr);
    return kExitUsage;
  }
  if (Is(argv[1], "--help", "-h") || std::strcmp(argv[1], "help") == 0) {
    // Help that was asked for goes to stdout with kExitOk; after a mistake the same text goes to
    // stderr with kExitUsage.
    PrintUsage(stdout);
    return kExitOk;
  }
  if (Is(argv[1], "--version", "-V")) {
    std::printf("pushscan %s (for the %s, USB %04x:%04x)\n", pushscan::kVersion,
                pushscan::kModelName, pushscan::kVendorId, pushscan::kProductId);
    return kExitOk;
  }
  for (const Subcommand& sub : kSubcommands) {
    // The program name is dropped, so the subcommand finds its own name in argv[0]: "pushscan list
    // --help" calls RunList with argc 2 and "list", "--help". Only a whole name matches, so "sca"
    // ends as an unknown command.
    if (std::strcmp(argv[1], sub.name) == 0) return sub.run(argc - 1, argv + 1);
  }
  std::fprintf(stderr, "pushscan: unknown command '%s'\n", argv[1]);
  PrintUsage(stderr);
  return kExitUsage;
}
