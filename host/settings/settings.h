// The owner's settings: profiles of how to scan, and which profile each button code starts.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pushscan::cli {

// Where a value came from: "FILE:LINE:COLUMN", or "built in".
struct Origin {
  std::string where = "built in";
};

template <typename T>
struct Setting {
  Setting() = default;
  Setting(T initial, Origin from = {}) : value(std::move(initial)), origin(std::move(from)) {}
  T value{};
  Origin origin;
};

// How one press scans. Values are checked when read; texts keep the spelling
// the file used ("color", "adf").
struct Profile {
  Setting<std::string> device{"auto"};  // a SANE name, or "auto": the pressed device's scanner
  Setting<std::string> format{"pdf"};   // pdf, png or jpeg
  Setting<int> resolution{300};         // dpi
  Setting<std::string> mode{""};        // color, gray, lineart; "": the scanner's choice
  Setting<std::string> source{""};      // flatbed, adf, duplex; "": the scanner's choice
  Setting<std::string> folder{""};      // "": the documents folder's Scans/
  Setting<std::string> fileName{"scan-%Y-%m-%d-%H%M%S"};              // see file_name_pattern.h
  Setting<std::vector<std::pair<std::string, std::string>>> options;  // backend options, in order
  Setting<std::string> ocr{""};  // a language such as "eng"; "": none
  Setting<double> skipBlank{
      -1};                // the ink share in percent below which a page is blank; <0: keep all
  Setting<int> batch{0};  // seconds within which the next press adds its pages; 0: never
  Setting<std::string> duplex{""};   // "manual": fronts, then backs at the next press
  Setting<std::string> command{""};  // run through /bin/sh -c after the file is saved
};

struct Settings {
  std::map<std::string, Profile> profiles;
  // Press codes (byte 4 of the press) to profile names; -1 is the default.
  std::map<int, Setting<std::string>> buttons;
  std::vector<std::string> files;  // the files read, in order
};

inline constexpr int kDefaultButton = -1;
// skip-blank = true: pages with less ink than this share, in percent, are blank.
inline constexpr double kDefaultBlankPercent = 0.5;
inline constexpr char kBuiltInProfile[] = "document";

// The settings with nothing read: one profile "document", the default for every button.
Settings BuiltInSettings();

// Reads one file over settings: its keys replace those already there, key by
// key; a profile the file names for the first time starts from the built-in
// values. False with *error ("FILE:LINE:COLUMN: what is wrong") when the file
// cannot be read or holds an unknown key, a bad value or a button that names
// no profile; settings are then as they were.
bool ReadSettingsFile(const std::string& path, Settings* settings, std::string* error);

// The files pushscan reads, in order: /etc/pushscan/pushscan.toml, then
// $XDG_CONFIG_HOME/pushscan/pushscan.toml (or ~/.config/...). Only those that exist.
std::vector<std::string> SettingsFiles();

// The built-in settings with every file of SettingsFiles() read over them.
bool LoadSettings(Settings* settings, std::string* error);

// The profile a press with this code scans with: the button's mapping, else
// the default's, else the built-in profile.
const Profile* ProfileForPress(const Settings& settings, int code, std::string* name);

}  // namespace pushscan::cli
