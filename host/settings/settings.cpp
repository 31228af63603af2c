// The owner's settings: the built-in profile, the files read over it in order, the profile of a press.
#include "host/settings/settings.h"

#include <sys/stat.h>

#include <cstdlib>

namespace pushscan::cli {
namespace {

constexpr char kSystemFile[] = "/etc/pushscan/pushscan.toml";

bool IsFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

std::string UserFile() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return std::string(config) + "/pushscan/pushscan.toml";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') return "";
  return std::string(home) + "/.config/pushscan/pushscan.toml";
}

}  // namespace

Settings BuiltInSettings() {
  Settings settings;
  settings.profiles[kBuiltInProfile] = Profile{};
  settings.buttons[kDefaultButton] = {kBuiltInProfile, Origin{}};
  return settings;
}

std::vector<std::string> SettingsFiles() {
  std::vector<std::string> files;
  // A file that is there but cannot be read is still named: reading it then says why.
  for (const std::string& path : {std::string(kSystemFile), UserFile()}) {
    if (!path.empty() && IsFile(path)) files.push_back(path);
  }
  return files;
}

bool LoadSettings(Settings* settings, std::string* error) {
  Settings loaded = BuiltInSettings();
  for (const std::string& path : SettingsFiles()) {
    if (!ReadSettingsFile(path, &loaded, error)) return false;
  }
  *settings = std::move(loaded);
  return true;
}

const Profile* ProfileForPress(const Settings& settings, int code, std::string* name) {
  for (int key : {code, kDefaultButton}) {
    auto button = settings.buttons.find(key);
    if (button == settings.buttons.end()) continue;
    auto profile = settings.profiles.find(button->second.value);
    if (profile == settings.profiles.end()) continue;
    *name = profile->first;
    return &profile->second;
  }
  auto builtIn = settings.profiles.find(kBuiltInProfile);
  if (builtIn == settings.profiles.end()) return nullptr;
  *name = builtIn->first;
  return &builtIn->second;
}

}  // namespace pushscan::cli
