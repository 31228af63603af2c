// pushscan config: the settings in effect with where each came from, or the check of one settings file.
#include <cstdio>
#include <map>
#include <string>

#include "host/cli/json_writer.h"
#include "host/cli/printable.h"
#include "host/commands.h"
#include "host/settings/settings.h"
#include "host/settings/settings_values.h"

namespace pushscan::cli {
namespace {

constexpr CommandHelp kHelp = {
    "config", "pushscan config [--json]\npushscan config --check FILE",
    "Prints the settings in effect: the built-in profile \"document\", then\n"
    "/etc/pushscan/pushscan.toml, then $XDG_CONFIG_HOME/pushscan/pushscan.toml\n"
    "(~/.config/pushscan/pushscan.toml), each file's keys replacing those before\n"
    "it. Every value is followed by where it came from (FILE:LINE:COLUMN, or\n"
    "\"built in\"). man 5 pushscan.toml describes the file.\n"
    "\n"
    "  --check FILE  read FILE alone over the built-in settings and say whether\n"
    "                it is well formed: every key known, every value allowed\n"
    "  --json        one JSON object: files, button and profile, each value with\n"
    "                its origin as {\"value\": ..., \"from\": ...}\n"
    "  -h, --help    show this text\n"
    "\n"
    "A file that cannot be read, or that holds an unknown key or a bad value, is\n"
    "named with its line and column, and the exit status is 2.\n"};

constexpr option kOptions[] = {{"check", required_argument, nullptr, 'c'},
                               {"json", no_argument, nullptr, 'j'},
                               kHelpOption,
                               {}};

std::string ButtonKey(int code) {
  return code == kDefaultButton ? "default" : std::to_string(code);
}

void PrintToml(const Settings& settings) {
  std::string files;
  for (const std::string& file : settings.files) files += (files.empty() ? "" : ", ") + file;
  std::printf("# read: %s\n\n[button]\n",
              files.empty() ? "no file; built-in settings" : Printable(files).c_str());
  for (const auto& [code, profile] : settings.buttons) {
    std::printf("%s = %s  # %s\n", ButtonKey(code).c_str(),
                Printable(TomlQuoted(profile.value)).c_str(),
                Printable(profile.origin.where).c_str());
  }
  for (const auto& [name, profile] : settings.profiles) {
    std::printf("\n[profile.%s]\n", name.c_str());
    for (const ShownSetting& shown : ShowProfile(profile)) {
      std::printf("%s = %s  # %s\n", shown.key.c_str(), Printable(shown.toml).c_str(),
                  Printable(shown.origin).c_str());
    }
  }
}

Json SettingsJson(const Settings& settings) {
  Json out;
  out["files"] = Json::array();
  for (const std::string& file : settings.files) out["files"].push_back(JsonText(file));
  out["button"] = Json::object();
  for (const auto& [code, profile] : settings.buttons) {
    out["button"][ButtonKey(code)] = {{"value", JsonText(profile.value)},
                                      {"from", JsonText(profile.origin.where)}};
  }
  out["profile"] = Json::object();
  for (const auto& [name, profile] : settings.profiles) {
    Json& entry = out["profile"][name];
    for (const ShownSetting& shown : ShowProfile(profile))
      entry[shown.key] = {{"value", shown.json}, {"from", JsonText(shown.origin)}};
  }
  return out;
}

}  // namespace

int RunConfig(int argc, char** argv) {
  OptionReader reader(argc, argv, kOptions, kHelp);
  const char* check = nullptr;
  bool json = false;
  while (reader.Next()) {
    if (reader.Key() == 'c') check = reader.Value();
    if (reader.Key() == 'j') json = true;
  }
  if (reader.Stopped()) return reader.ExitCode();
  if (const std::optional<int> exit = reader.RefuseOperands()) return *exit;
  Settings settings = BuiltInSettings();
  std::string error;
  const bool read = check != nullptr ? ReadSettingsFile(check, &settings, &error)
                                     : LoadSettings(&settings, &error);
  if (!read) return InputError(kHelp, Printable(error));
  if (check != nullptr && !json) {
    std::printf("%s: well formed\n", Printable(check).c_str());
    return kExitOk;
  }
  if (json) return PrintJson(kHelp, SettingsJson(settings)) ? kExitOk : kExitFailure;
  PrintToml(settings);
  return kExitOk;
}

}  // namespace pushscan::cli
