// The keys of a profile: how each is read from the file and shown again (used by the settings files only).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>
#include <nlohmann/json.hpp>

#include "host/settings/settings.h"

namespace pushscan::cli {

struct SettingField {
  const char* key;  // as the file spells it
  // Checks the value and stores it with its origin; false with *why.
  bool (*read)(const toml::node& value, const Origin& origin, Profile* profile, std::string* why);
};

// The field of key, or null when a profile has no such key.
const SettingField* FindSettingField(std::string_view key);
// Every key, comma-separated, for the message about an unknown one.
std::string SettingFieldNames();

bool IsProfileName(std::string_view name);
// "default" is kDefaultButton; else 0..255.
bool ParseButtonCode(std::string_view key, int* code);

// One value as `pushscan config` shows it.
struct ShownSetting {
  std::string key;
  std::string toml;             // the value as TOML writes it
  nlohmann::ordered_json json;  // the same value for --json
  std::string origin;
};

std::vector<ShownSetting> ShowProfile(const Profile& profile);

// text as a TOML string.
std::string TomlQuoted(const std::string& text);

}  // namespace pushscan::cli
