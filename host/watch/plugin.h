// The plug-in module as pushscan watch loads it: dlopen, the two entry points, dlclose.
#pragma once

#include <string>
#include <vector>

#include "plugin/plugin.h"

namespace pushscan::cli {

inline constexpr char kPluginFileName[] = "pushscan-kr6350.so";

struct PluginModule {
  void* handle = nullptr;
  std::string path;
  decltype(&TWAINButtonPluginStart) start = nullptr;
  decltype(&TWAINButtonPluginStop) stop = nullptr;
};

// Where the module is looked for when no --plugin is given: installed beside
// the binary (BIN/../lib/pushscan/), then the build tree's plugin/ folder.
std::vector<std::string> DefaultPluginPaths();

// Loads the module at path (or the first default that exists, for an empty
// path) and resolves both entry points. False with a message in *error.
bool LoadPlugin(const std::string& path, PluginModule* module, std::string* error);

void UnloadPlugin(PluginModule* module);

}  // namespace pushscan::cli
