// Fuzz target: the reader's parse-and-extract step over the bytes of one event file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "eventfile/event_parse.h"
#include "eventfile/eventfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The reader never reads more than the text limit from a file.
  if (size > static_cast<std::size_t>(pushscan::kEventTextLimit)) return 0;
  static const std::vector<std::string> kNames = {"KR6350", "", std::string(15, 'N')};
  pushscan::EventFileRecord record{};
  if (pushscan::ParseEventFile(data, size, kNames, &record) == 0) {
    // A picked-up record names a listed device in a zero-terminated text.
    const std::size_t length = strnlen(record.deviceName, sizeof record.deviceName);
    if (length == sizeof record.deviceName) std::abort();
    bool listed = false;
    for (const std::string& name : kNames) listed = listed || name == record.deviceName;
    if (!listed) std::abort();
  }
  return 0;
}
