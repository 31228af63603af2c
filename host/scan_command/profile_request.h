// A profile of the settings file turned into pushscan scan's request, with the command line's options over it.
#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "host/cli/options.h"
#include "host/scan_command/options.h"
#include "host/settings/settings.h"

namespace pushscan::cli {

struct ChosenProfile {
  std::string name;
  Profile profile;
  // The file where its device key would go: the one that set it, else the user's.
  std::string settingsFile;
};

// The press code in PUSHSCAN_PRESS_CODE's text (0 to 255); kDefaultButton
// when it is unset (null) or anything else.
int PressCodeFromText(const char* text);

// The profile --profile names, or that of the press for --profile-for-press;
// false with *error when --profile names none. userFile: the user's settings
// file, named when no file set the device.
bool PickProfile(const Settings& settings, const ScanCommandOptions& options, const char* pressCode,
                 const std::string& userFile, ChosenProfile* chosen, std::string* error);

// options->request made from the profile (folder's "~/" from home, the file
// name filled for when), then every value the command line gave put over it.
// False with *error when the folder needs a home there is none of.
bool ApplyProfile(const ChosenProfile& chosen, const std::string& home, std::time_t when,
                  ScanCommandOptions* options, std::string* error);

// For --profile and --profile-for-press: loads the settings, picks the
// profile, applies it; *command becomes the profile's command, *name its
// name. nullopt to go on, else the exit code of the error told (2).
std::optional<int> UseProfile(const CommandHelp& help, ScanCommandOptions* options,
                              std::string* command, std::string* name);

}  // namespace pushscan::cli
