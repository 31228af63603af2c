// Options of pushscan watch.
#include "host/watch_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/cli_util.h"

namespace pushscan::cli {

std::optional<std::int32_t> ParseLocation(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  if (*text == '-') return ParseInt32(text);
  if (*text < '0' || *text > '9') return std::nullopt;  // no sign, no space
  errno = 0;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 0);
  if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

namespace {

// A whole number of seconds from 1 to a day.
std::optional<double> ParseTimeout(const char* text) {
  std::optional<std::int32_t> value = ParseInt32(text);
  if (!value || *value <= 0 || *value > 86400) return std::nullopt;
  return *value;
}

std::optional<long> ParseCount(const char* text) {
  std::optional<std::int32_t> value = ParseInt32(text);
  if (!value || *value <= 0) return std::nullopt;
  return *value;
}

// An option with a value: stores it, or says what is wrong with it.
bool StoreValue(const std::string& name, const char* value, WatchOptions* options, std::string* error) {
  if (value == nullptr) {
    *error = name + " needs a value";
    return false;
  }
  if (name == "--plugin") {
    options->plugin = value;
  } else if (name == "--exec") {
    options->exec = value;
  } else if (name == "--location") {
    options->location = ParseLocation(value);
    if (!options->location) *error = "--location takes a locationID such as 0x01300000, not '" + std::string(value) + "'";
  } else if (name == "--action-timeout") {
    std::optional<double> seconds = ParseTimeout(value);
    options->actionTimeout = seconds.value_or(0);
    if (!seconds) *error = "--action-timeout takes a number of seconds from 1 to 86400, not '" + std::string(value) + "'";
  } else {
    std::optional<long> count = ParseCount(value);
    options->count = count.value_or(0);
    if (!count) *error = "--count takes a positive number, not '" + std::string(value) + "'";
  }
  return error->empty();
}

}  // namespace

bool ParseWatchOptions(int argc, char** argv, WatchOptions* options, std::string* error) {
  *options = WatchOptions{};
  error->clear();
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    if (IsHelp(argv[i])) {
      options->help = true;
    } else if (name == "--json") {
      options->json = true;
    } else if (name == "--no-hotplug") {
      options->hotplug = false;
    } else if (name == "--keep-device") {
      options->keepDevice = true;
    } else if (name == "--no-wait") {
      options->waitForDevice = false;
    } else if (name == "--test-press") {
      options->testPress = true;
    } else if (name == "--plugin" || name == "--exec" || name == "--location" || name == "--count" ||
               name == "--action-timeout") {
      if (!StoreValue(name, i + 1 < argc ? argv[i + 1] : nullptr, options, error)) return false;
      ++i;
    } else {
      *error = "unknown option '" + name + "'";
      return false;
    }
  }
  if (options->exec && options->exec->empty()) {
    *error = "--exec needs a command";
    return false;
  }
  if (options->testPress && !options->exec && !options->help) {
    *error = "--test-press needs --exec CMD: the action to try";
    return false;
  }
  return true;
}

}  // namespace pushscan::cli
