// The plug-in module as pushscan watch loads it: dlopen, the two entry points, dlclose.
#include "host/watch/plugin.h"

#include <dlfcn.h>
#include <unistd.h>

#include "host/cli/printable.h"
#include "host/cli/program_dir.h"

namespace pushscan::cli {

// Without the program's own directory the paths would begin at the root ("/../lib/pushscan/..."),
// so none is offered.
std::vector<std::string> DefaultPluginPaths() {
  std::string bin = ExecutableDirectory();
  if (bin.empty()) return {};
  return {bin + "/../lib/pushscan/" + kPluginFileName, bin + "/../plugin/" + kPluginFileName};
}

// *module is written only once both entry points are found, so a failed load leaves the caller's
// module as it was. A path that was given has no fallback.
bool LoadPlugin(const std::string& path, PluginModule* module, std::string* error) {
  std::string chosen = path;
  if (chosen.empty()) {
    for (const std::string& candidate : DefaultPluginPaths()) {
      // The first readable candidate is final: if dlopen then rejects it, the second is not tried.
      if (access(candidate.c_str(), R_OK) == 0) {
        chosen = candidate;
        break;
      }
    }
    if (chosen.empty()) {
      *error = std::string("the plug-in module ") + kPluginFileName +
               " is not installed beside this program; give it with --plugin PATH";
      return false;
    }
  }
  // A path without a slash would make dlopen search the library path.
  if (chosen.find('/') == std::string::npos) chosen = "./" + chosen;
  // RTLD_NOW makes an unresolved function fail here, not at a later call into the module.
  void* handle = dlopen(chosen.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    *error = "cannot load the plug-in: " + Printable(why != nullptr ? why : chosen.c_str());
    return false;
  }
  void* start = dlsym(handle, "TWAINButtonPluginStart");
  void* stop = dlsym(handle, "TWAINButtonPluginStop");
  if (start == nullptr || stop == nullptr) {
    dlclose(handle);
    *error = Printable(chosen) +
             " is not a pushscan plug-in: it lacks TWAINButtonPluginStart or TWAINButtonPluginStop";
    return false;
  }
  module->handle = handle;
  module->path = chosen;
  // dlsym knows no types: the signatures come from plugin/plugin.h alone, so it must match the
  // module.
  module->start = reinterpret_cast<decltype(&TWAINButtonPluginStart)>(start);
  module->stop = reinterpret_cast<decltype(&TWAINButtonPluginStop)>(stop);
  return true;
}

// Stop the plug-in first, since its worker runs code from this module. The reset makes a second
// call harmless.
void UnloadPlugin(PluginModule* module) {
  if (module->handle != nullptr) dlclose(module->handle);
  *module = PluginModule{};
}

}  // namespace pushscan::cli
