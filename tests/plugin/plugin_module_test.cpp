// Tests of the built module: exactly the two entry points exported, and they work when loaded.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "plugin/plugin.h"

namespace {

// The built module is examined from outside, first through the symbol list that nm prints and then
// by loading it with dlopen, calling its two entry points and unloading it.
std::set<std::string> DefinedDynamicSymbols() {
  std::set<std::string> names;
  const std::string command =
      std::string(PUSHSCAN_NM_PATH) + " -D --defined-only --format=posix " + PUSHSCAN_MODULE_PATH;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    // The posix format puts the name first, so a line such as "TWAINButtonPluginStop T 1a40 52" is
    // cut at its first space; the set then ignores order.
    names.insert(text.substr(0, text.find(' ')));
  }
  EXPECT_EQ(pclose(pipe), 0);
  return names;
}

TEST(PluginModule, ExportsExactlyTheTwoEntryPoints) {
  EXPECT_EQ(DefinedDynamicSymbols(),
            (std::set<std::string>{"TWAINButtonPluginStart", "TWAINButtonPluginStop"}));
}

TEST(PluginModule, LoadsAndAnswersWithNoDeviceAttached) {
  void* module = dlopen(PUSHSCAN_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto start =
      reinterpret_cast<decltype(&TWAINButtonPluginStart)>(dlsym(module, "TWAINButtonPluginStart"));
  auto stop =
      reinterpret_cast<decltype(&TWAINButtonPluginStop)>(dlsym(module, "TWAINButtonPluginStop"));
  ASSERT_NE(start, nullptr);
  ASSERT_NE(stop, nullptr);
  EXPECT_EQ(dlsym(module, "_ZN8pushscan18VerifySingleDeviceEj"), nullptr);
  EXPECT_EQ(stop(), 0);
  // This machine has no device of the model: the check passes, opening fails.
  std::int32_t location = 0x01300000;
  EXPECT_EQ(start(&location, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(dlclose(module), 0);
}

}  // namespace
