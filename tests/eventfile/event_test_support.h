// Shared helpers of the event file tests: a scratch directory, file bytes, clocks and event texts.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace pushscan::eventtest {

// A fresh directory made with mkdtemp, removed with all it holds at the end.
class ScratchDir {
 public:
  ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir();
  const std::string& path() const { return path_; }
  std::string Join(std::string_view name) const { return path_ + "/" + std::string(name); }
  // The names of the directory's entries, sorted.
  std::vector<std::string> Names() const;

 private:
  std::string path_;
};

void WriteBytes(const std::string& path, std::string_view bytes);
std::string ReadBytes(const std::string& path);

// The calendar time whose local broken-down time has these fields.
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second);

// The event file name of the local wall-clock reading secondsBack before now,
// counted on the wall clock (as the reader counts ages).
std::string NameSecondsBefore(std::time_t now, int secondsBack);

// The text the writer writes for one event.
std::string EventText(std::string_view deviceName, std::int32_t port,
                      const std::vector<std::uint8_t>& eventBytes);

// An XML property list holding a dictionary with the given body (key and value elements).
std::string PlistWithBody(std::string_view body);

// The 32 event bytes 0x00, 0x01, ..., 0x1f plus offset.
std::vector<std::uint8_t> EventBytes(std::uint8_t offset = 0, std::size_t count = 32);

}  // namespace pushscan::eventtest
