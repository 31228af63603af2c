// pushscan's side of the scanning module: found beside the plug-in or the program, loaded only for scan and doctor.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "host/cli/options.h"
#include "host/cli/printable.h"
#include "host/cli/program_dir.h"
#include "host/scan_module/scan_module.h"
#include "pushscan_config.h"

namespace pushscan::cli {
namespace {

using VersionEntry = const char* (*)();
using CommandEntry = int (*)(int, char**);

// The loaded module, or null with the reason in *error.
void* OpenScanModule(std::string* error) {
  std::vector<std::string> paths = ScanModulePaths();
  for (const std::string& path : paths) {
    if (access(path.c_str(), R_OK) != 0) continue;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* why = dlerror();
      *error = "cannot load " + Printable(path) + ": " + Printable(why != nullptr ? why : "?");
      return nullptr;
    }
    auto version = reinterpret_cast<VersionEntry>(dlsym(module, kScanModuleVersionSymbol));
    if (version == nullptr || std::strcmp(version(), kVersion) != 0) {
      *error = Printable(path) + " is not the scanning module of pushscan " + kVersion +
               "; install pushscan again";
      dlclose(module);
      return nullptr;
    }
    return module;
  }
  std::string tried;
  for (const std::string& path : paths) tried += (tried.empty() ? "" : ", ") + Printable(path);
  *error = std::string("the scanning module ") + kScanModuleFileName + " is missing (looked for " +
           tried + "); install pushscan again";
  return nullptr;
}

}  // namespace

std::vector<std::string> ScanModulePaths() {
  std::string bin = ExecutableDirectory();
  if (bin.empty()) return {};
  return {bin + "/../lib/pushscan/" + kScanModuleFileName, bin + "/" + kScanModuleFileName};
}

int RunScanModuleCommand(const char* symbol, int argc, char** argv) {
  std::string error;
  void* module = OpenScanModule(&error);
  auto command =
      module != nullptr ? reinterpret_cast<CommandEntry>(dlsym(module, symbol)) : nullptr;
  if (command == nullptr) {
    if (module != nullptr) error = std::string("the scanning module has no ") + symbol;
    std::fprintf(stderr, "pushscan %s: %s\n", argv[0], error.c_str());
    return kExitFailure;
  }
  // Never unloaded: the command may leave threads and handlers of its own until exit.
  return command(argc, argv);
}

}  // namespace pushscan::cli
