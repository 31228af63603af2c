// Event file names: the time-stamped name, its shape test, its time and age, the full path.
#include "eventfile/src/event_name.h"

#include <cstring>

namespace pushscan::event_name {
namespace {

// Turns a time into an event file name and back, and judges a name's age without opening the file.
// HasNameShape must pass before NameTime, which reads digits at fixed offsets unchecked. NameTime
// and WallClockNow send their local fields through mktime in the same way, so IsFresh can subtract
// one from the other.
constexpr char kPrefix[] = "BTNE.";
constexpr char kExtension[] = ".plist";
constexpr std::size_t kPrefixLength = sizeof kPrefix - 1;
constexpr std::size_t kDigitCount = 14;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal value of count digits at text.
int Digits(const char* text, std::size_t count) {
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

bool InRange(int value, int lowest, int highest) { return value >= lowest && value <= highest; }

}  // namespace

bool FormatName(std::time_t when, char (&name)[kNameLength + 1]) {
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return false;
  // 5 + 14 + 6 characters, such as BTNE.20240305140709.plist; strftime returns 0 when the result
  // does not fit.
  const std::size_t length = std::strftime(name, sizeof name, "BTNE.%Y%m%d%H%M%S.plist", &local);
  if (length != kNameLength) {
    name[0] = '\0';
    return false;
  }
  return true;
}

bool HasNameShape(const char* name) {
  // The bounded length comes first, so the comparisons below stay inside the name.
  if (strnlen(name, kNameLength + 1) != kNameLength) return false;
  if (std::memcmp(name, kPrefix, kPrefixLength) != 0) return false;
  for (std::size_t i = 0; i < kDigitCount; ++i) {
    if (!IsDigit(name[kPrefixLength + i])) return false;
  }
  return std::memcmp(name + kPrefixLength + kDigitCount, kExtension, sizeof kExtension - 1) == 0;
}

bool NameTime(const char* name, std::time_t* when) {
  const char* digits = name + kPrefixLength;
  std::tm fields{};
  const int year = Digits(digits, 4);
  const int month = Digits(digits + 4, 2);
  fields.tm_mday = Digits(digits + 6, 2);
  fields.tm_hour = Digits(digits + 8, 2);
  fields.tm_min = Digits(digits + 10, 2);
  fields.tm_sec = Digits(digits + 12, 2);
  // Month 00 is not a month the writer writes; second 60 is carried into the next minute.
  if (year < 1900 || !InRange(month, 1, 12) || !InRange(fields.tm_mday, 1, 31) ||
      fields.tm_hour > 23 || fields.tm_min > 59 || fields.tm_sec > 60) {
    return false;
  }
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_isdst = 0;
  // mktime carries a day past the month's end: 20230231 passes the range test and becomes 3 March.
  const std::time_t converted = std::mktime(&fields);
  if (converted == static_cast<std::time_t>(-1)) return false;
  *when = converted;
  return true;
}

bool WallClockNow(std::time_t now, std::time_t* wallClock) {
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return false;
  // Only the six fields a name can hold are copied. Keeping localtime_r's daylight-saving flag
  // would, in summer, typically shift the result an hour from NameTime's.
  std::tm fields{};
  fields.tm_sec = local.tm_sec;
  fields.tm_min = local.tm_min;
  fields.tm_hour = local.tm_hour;
  fields.tm_mday = local.tm_mday;
  fields.tm_mon = local.tm_mon;
  fields.tm_year = local.tm_year;
  fields.tm_isdst = 0;
  const std::time_t converted = std::mktime(&fields);
  if (converted == static_cast<std::time_t>(-1)) return false;
  *wallClock = converted;
  return true;
}

bool IsFresh(std::time_t wallClockNow, std::time_t nameTime) {
  const double age = std::difftime(wallClockNow, nameTime);
  // With a limit of 60, ages 0 to 59 pass; 60 and names from the future do not.
  return age >= 0.0 && age < static_cast<double>(kEventMaxAge);
}

bool JoinPath(const char* directory, const char* name, char (&path)[kEventPathLimit]) {
  const std::size_t directoryLength = std::strlen(directory);
  // The length test guards the index: an empty directory has no last character and yields "/" plus
  // name.
  const bool needsSlash = directoryLength == 0 || directory[directoryLength - 1] != '/';
  const std::size_t total = directoryLength + (needsSlash ? 1 : 0) + std::strlen(name);
  // Equality is refused to leave room for the terminator: 1023 characters fit, 1024 do not.
  if (total >= sizeof path) {
    path[0] = '\0';
    return false;
  }
  std::memcpy(path, directory, directoryLength);
  std::size_t at = directoryLength;
  if (needsSlash) path[at++] = '/';
  std::memcpy(path + at, name, std::strlen(name) + 1);
  return true;
}

}  // namespace pushscan::event_name
