// The pushscan subcommands; each lives in its own file under host/commands/ and returns the exit code.
#pragma once

#include "host/cli/options.h"  // the exit codes and the options convention

namespace pushscan::cli {

// argv[0] is the subcommand's own name.
int RunXml(int argc, char** argv);
int RunCommand(int argc, char** argv);
int RunAnswer(int argc, char** argv);
int RunWriteEvent(int argc, char** argv);
int RunLastEvent(int argc, char** argv);
int RunList(int argc, char** argv);
int RunWatch(int argc, char** argv);
int RunScan(int argc, char** argv);
int RunDoctor(int argc, char** argv);
int RunConfig(int argc, char** argv);
int RunRelease(int argc, char** argv);

}  // namespace pushscan::cli
