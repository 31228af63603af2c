// The file-name pattern of a profile: date and time fields and a counter, checked once, filled per scan.
#include "host/settings/file_name_pattern.h"

#include <cstdio>
#include <cstring>

namespace pushscan::cli {
namespace {

constexpr char kCounter[] = "{counter}";
// Without the terminating NUL: 9 characters.
constexpr std::size_t kCounterLength = sizeof kCounter - 1;
constexpr std::size_t kLongestName = 200;
// The letters allowed after '%'. A new one also needs a case in Field, which would otherwise
// return the bare letter, and a place in the refusal's text.
constexpr char kFields[] = "YmdHMS%";

// One date or time field; the checked pattern holds no other.
std::string Field(char letter, const std::tm& local) {
  // Zero-filled, so the single character stored by the default case is already a terminated
  // string.
  char text[16] = "";
  switch (letter) {
    case 'Y': std::strftime(text, sizeof text, "%Y", &local); break;
    case 'm': std::strftime(text, sizeof text, "%m", &local); break;
    case 'd': std::strftime(text, sizeof text, "%d", &local); break;
    case 'H': std::strftime(text, sizeof text, "%H", &local); break;
    case 'M': std::strftime(text, sizeof text, "%M", &local); break;
    case 'S': std::strftime(text, sizeof text, "%S", &local); break;
    default: text[0] = letter; break;  // "%%"
  }
  return text;
}

}  // namespace

std::string CheckFileNamePattern(const std::string& pattern) {
  if (pattern.empty()) return "the file name is empty";
  if (pattern.size() > kLongestName) return "the file name is longer than 200 bytes";
  // Refuses "." and ".." along with hidden names.
  if (pattern[0] == '.') return "the file name may not start with '.'";
  for (std::size_t at = 0; at < pattern.size(); ++at) {
    // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and count as control
    // characters.
    const unsigned char c = static_cast<unsigned char>(pattern[at]);
    if (c == '/') return "the file name may not hold '/': set the folder with folder";
    if (c < 0x20 || c == 0x7f) return "the file name may not hold control characters";
    if (c != '%') continue;
    if (at + 1 == pattern.size() || std::strchr(kFields, pattern[at + 1]) == nullptr)
      return "the file name may hold only %Y %m %d %H %M %S %% and {counter}";
    // Skips the letter, so that the second '%' of "%%" does not start another field.
    ++at;
  }
  return "";
}

bool HasCounter(const std::string& pattern) { return pattern.find(kCounter) != std::string::npos; }

// All fields come from one local time, so they agree with each other.
std::string FillFileNamePattern(const std::string& pattern, std::time_t when, int counter) {
  std::tm local{};
  localtime_r(&when, &local);
  std::string name;
  for (std::size_t at = 0; at < pattern.size(); ++at) {
    if (pattern.compare(at, kCounterLength, kCounter) == 0) {
      char digits[16];
      // Three digits is the least, not the most: 7 gives 007, 1000 gives 1000.
      std::snprintf(digits, sizeof digits, "%03d", counter);
      name += digits;
      // One less than the length, as the loop adds the last step.
      at += kCounterLength - 1;
    } else if (pattern[at] == '%' && at + 1 < pattern.size()) {
      name += Field(pattern[++at], local);
    } else {
      // Also takes a '%' at the very end, which CheckFileNamePattern refuses.
      name += pattern[at];
    }
  }
  return name;
}

}  // namespace pushscan::cli
