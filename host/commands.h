// The pushscan subcommands; each lives in its own cmd_*.cpp and returns the exit code.
#pragma once

namespace pushscan::cli {

// Exit codes shared by every subcommand.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // the operation ran and failed
inline constexpr int kExitUsage = 2;    // bad arguments, unreadable file

// argv[0] is the subcommand's own name.
int RunXml(int argc, char** argv);
int RunCommand(int argc, char** argv);
int RunAnswer(int argc, char** argv);
int RunWriteEvent(int argc, char** argv);
int RunLastEvent(int argc, char** argv);
int RunList(int argc, char** argv);
int RunWatch(int argc, char** argv);
int RunScan(int argc, char** argv);

}  // namespace pushscan::cli
