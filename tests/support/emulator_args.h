// Test helper: parse an emulator command line given as words, as main() would see it.
#pragma once

#include <string>
#include <vector>

#include "emulator/src/options.h"

namespace pushscan::emulator {

inline bool Parse(std::vector<std::string> args, EmulatorOptions* options, std::string* error) {
  args.insert(args.begin(), "pushscan-emulate");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  return ParseEmulatorOptions(static_cast<int>(argv.size()), argv.data(), options, error);
}

}  // namespace pushscan::emulator
