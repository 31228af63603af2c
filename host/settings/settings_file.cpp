// Reading one settings file with toml++: every key known, every value checked, each placed with its origin.
#include <fcntl.h>
#include <unistd.h>

#include <toml++/toml.h>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "host/settings/file_name_pattern.h"
#include "host/settings/settings.h"
#include "host/settings/settings_values.h"

namespace pushscan::cli {
namespace {

// Far beyond any settings file; a bound so that a wrong path (a device, a huge file) cannot exhaust memory.
constexpr std::size_t kLargestFile = 1 << 20;

std::string Where(const std::string& path, const toml::source_region& region) {
  return path + ":" + std::to_string(region.begin.line) + ":" + std::to_string(region.begin.column);
}

// Appends to *text, so the caller passes an empty string. O_NONBLOCK keeps open from hanging when
// the path is a FIFO without a writer.
bool ReadBounded(const std::string& path, std::string* text, std::string* error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return (*error = path + ": cannot read it: " + std::strerror(errno)), false;
  char buffer[8192];
  ssize_t n = 0;
  // The size is tested after a chunk has been read, so the text can pass the limit by at most one
  // buffer. That overshoot is what tells a file over the limit from one of exactly 1 MiB, which is
  // accepted.
  while ((n = read(fd, buffer, sizeof buffer)) > 0 && text->size() <= kLargestFile)
    text->append(buffer, static_cast<std::size_t>(n));
  // close may overwrite errno, so the value left by a failed read is kept for the message.
  const int readErrno = errno;
  close(fd);
  if (n < 0) return (*error = path + ": cannot read it: " + std::strerror(readErrno)), false;
  if (text->size() > kLargestFile) return (*error = path + ": larger than 1 MiB"), false;
  return true;
}

// Walks the parsed tree once and writes straight into *settings, even when a later key then fails;
// the caller therefore hands it a copy. It keeps a reference to the path, which must outlive it.
class FileReader {
 public:
  FileReader(const std::string& path, Settings* settings) : path_(path), settings_(settings) {}

  bool Read(const toml::table& root, std::string* error) {
    // toml++ iterates a table in sorted key order, not file order, so "button" is handled before
    // "profile" wherever they stand in the file.
    for (auto&& [key, node] : root) {
      const std::string name(key.str());
      bool ok = name == "profile"  ? ReadProfiles(node)
                : name == "button" ? ReadButtons(node)
                                   : Fail(key.source(), "unknown key '" + name +
                                                            "' (the file holds [button] and "
                                                            "[profile.NAME] tables)");
      if (!ok) return (*error = error_), false;
    }
    return CheckButtons() || ((*error = error_), false);
  }

 private:
  // Returns false every time, so a caller can record the message and leave in one return
  // statement. Read copies error_ out to its own caller.
  bool Fail(const toml::source_region& region, const std::string& what) {
    error_ = Where(path_, region) + ": " + what;
    return false;
  }

  bool ReadProfiles(const toml::node& node) {
    const toml::table* profiles = node.as_table();
    if (profiles == nullptr) return Fail(node.source(), "profile must be a table of profiles");
    for (auto&& [key, value] : *profiles) {
      const std::string name(key.str());
      if (!IsProfileName(name))
        return Fail(key.source(), "a profile's name holds letters, digits, '-' and '_' only");
      const toml::table* table = value.as_table();
      if (table == nullptr) return Fail(value.source(), "profile." + name + " must be a table");
      // A profile already in the settings keeps its values, and the keys named here replace theirs
      // one by one.
      Profile& profile = settings_->profiles[name];  // a new one starts from the built-in values
      for (auto&& [field, setting] : *table) {
        std::string why;
        const SettingField* known = FindSettingField(field.str());
        if (known == nullptr)
          return Fail(field.source(), "unknown key '" + std::string(field.str()) +
                                          "' in [profile." + name +
                                          "] (known: " + SettingFieldNames() + ")");
        // The origin is the position of the value, not of its key, and is stored beside the value
        // by the field's own reader.
        if (!known->read(setting, Origin{Where(path_, setting.source())}, &profile, &why))
          return Fail(setting.source(), std::string(field.str()) + ": " + why);
      }
    }
    return true;
  }

  bool ReadButtons(const toml::node& node) {
    const toml::table* buttons = node.as_table();
    if (buttons == nullptr) return Fail(node.source(), "button must be a table");
    for (auto&& [key, value] : *buttons) {
      int code = 0;
      if (!ParseButtonCode(key.str(), &code))
        return Fail(key.source(), "a button is 'default' or a press code from 0 to 255");
      // value_exact converts nothing: a number or a boolean is refused instead of being turned
      // into a name.
      const std::optional<std::string> profile = value.value_exact<std::string>();
      if (!profile) return Fail(value.source(), "a button names a profile, as a text");
      settings_->buttons[code] = {*profile, Origin{Where(path_, value.source())}};
      // Whether the profile exists cannot be decided yet, so the code and its position are kept
      // for CheckButtons.
      pending_.push_back({code, value.source()});
    }
    return true;
  }

  // After the whole file: a button may name a profile that comes later in it.
  bool CheckButtons() {
    // Goes through this file's buttons alone, but looks names up among all profiles gathered so
    // far, so a button may name one that was in the settings before this file.
    for (const auto& [code, region] : pending_) {
      const std::string& name = settings_->buttons[code].value;
      if (settings_->profiles.count(name) == 0)
        return Fail(region, "no profile '" + name + "' (add [profile." + name + "])");
    }
    return true;
  }

  const std::string& path_;
  Settings* settings_;
  std::vector<std::pair<int, toml::source_region>> pending_;
  std::string error_;
};

}  // namespace

// Either takes over the whole file or leaves *settings as it was, with *error telling why.
bool ReadSettingsFile(const std::string& path, Settings* settings, std::string* error) {
  std::string text;
  if (!ReadBounded(path, &text, error)) return false;
  try {
    // parse_error is itself a std::exception, so its handler has to stay ahead of the general one,
    // or the position would be lost from the message.
    toml::table root = toml::parse(text, path);
    // The reader changes this copy; a failure halfway through drops it, and the move at the end is
    // the one place where *settings changes.
    Settings updated = *settings;
    if (!FileReader(path, &updated).Read(root, error)) return false;
    updated.files.push_back(path);
    *settings = std::move(updated);
    return true;
  } catch (const toml::parse_error& failure) {
    *error = Where(path, failure.source()) + ": " + std::string(failure.description());
    return false;
  } catch (const std::exception& failure) {  // memory, above all: a code, never an abort
    *error = path + ": " + failure.what();
    return false;
  }
}

}  // namespace pushscan::cli
