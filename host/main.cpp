// pushscan: the command line; dispatches to one subcommand.
#include <cstdio>
#include <cstring>

#include "host/commands.h"

namespace {

struct Subcommand {
  const char* name;
  int (*run)(int, char**);
  const char* summary;
};

constexpr Subcommand kSubcommands[] = {
    {"watch", pushscan::cli::RunWatch, "load the plug-in and act on every button press"},
    {"scan", pushscan::cli::RunScan, "scan through SANE into a PDF, PNG or JPEG file"},
    {"list", pushscan::cli::RunList, "list the maker's USB interfaces and their locations"},
    {"last-event", pushscan::cli::RunLastEvent, "show the newest fresh push-scan event file"},
    {"write-event", pushscan::cli::RunWriteEvent, "write a push-scan event file"},
    {"command", pushscan::cli::RunCommand, "print a command document (startjob|endjob|modeshift)"},
    {"answer", pushscan::cli::RunAnswer, "judge a device answer document"},
    {"xml", pushscan::cli::RunXml, "read or write values at paths of an XML document"},
};

void PrintUsage(std::FILE* out) {
  std::fputs("usage: pushscan <command> [options]\n\ncommands:\n", out);
  for (const Subcommand& sub : kSubcommands) std::fprintf(out, "  %-12s %s\n", sub.name, sub.summary);
  std::fputs("\n'pushscan <command> --help' describes one command.\n"
             "exit codes: 0 done, 1 the operation failed, 2 usage or file error\n",
             out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage(stderr);
    return pushscan::cli::kExitUsage;
  }
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
      std::strcmp(argv[1], "help") == 0) {
    PrintUsage(stdout);
    return pushscan::cli::kExitOk;
  }
  for (const Subcommand& sub : kSubcommands) {
    if (std::strcmp(argv[1], sub.name) == 0) return sub.run(argc - 1, argv + 1);
  }
  std::fprintf(stderr, "pushscan: unknown command '%s' (see pushscan --help)\n", argv[1]);
  return pushscan::cli::kExitUsage;
}
