// Shared helpers of the event file tests: a scratch directory, file bytes, clocks and event texts.
#include "tests/eventfile/event_test_support.h"

#include <dirent.h>
#include <ftw.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "eventfile/event_tools.h"

namespace pushscan::eventtest {
namespace {

// Supplies the directories, files, names and times from which the event file tests build their
// cases. EventText runs the real WriteEventFileAt in a scratch directory and reads the file back,
// so its texts follow the writer, while PlistWithBody wraps any body, including incomplete ones.
// LocalTime and NameSecondsBefore turn wall-clock readings into times and event names. RemoveEntry
// deletes one path for the tree walk that clears a ScratchDir.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

}  // namespace

ScratchDir::ScratchDir() {
  const char* parent = std::getenv("TMPDIR");
  std::string pattern = std::string(parent != nullptr && *parent != '\0' ? parent : "/tmp") +
                        "/pushscan-eventfile-XXXXXX";
  // mkdtemp replaces the X characters in place, so path_ is copied only afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

// FTW_DEPTH visits a directory after its contents, since remove fails on one that is not empty.
// FTW_PHYS deletes links themselves and leaves their targets.
ScratchDir::~ScratchDir() { nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }

std::vector<std::string> ScratchDir::Names() const {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path_.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm fields{};
  // tm counts years from 1900 and months from 0: March 2025 is 125 and 2.
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  // -1 lets mktime work out whether daylight saving time applies.
  fields.tm_isdst = -1;
  return std::mktime(&fields);
}

std::string NameSecondsBefore(std::time_t now, int secondsBack) {
  std::tm local{};
  localtime_r(&now, &local);
  // Wall-clock arithmetic without any zone: through UTC and back.
  const std::time_t reading = timegm(&local) - secondsBack;
  std::tm fields{};
  gmtime_r(&reading, &fields);
  char name[32];
  std::strftime(name, sizeof name, "BTNE.%Y%m%d%H%M%S.plist", &fields);
  return name;
}

std::string EventText(std::string_view deviceName, std::int32_t port,
                      const std::vector<std::uint8_t>& eventBytes) {
  ScratchDir scratch;
  char path[kEventPathLimit];
  if (WriteEventFileAt(scratch.path().c_str(), deviceName, port, eventBytes.data(),
                       static_cast<std::int32_t>(eventBytes.size()), 0, path) != 0) {
    throw std::runtime_error("cannot make an event text");
  }
  // Read before scratch goes out of scope and deletes the file.
  return ReadBytes(path);
}

std::string PlistWithBody(std::string_view body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" +
         std::string(body) + "</dict>\n</plist>\n";
}

std::vector<std::uint8_t> EventBytes(std::uint8_t offset, std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(offset + i);
  return bytes;
}

}  // namespace pushscan::eventtest
