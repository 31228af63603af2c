// The event file reader: the directory walk from the newest name, and the pick-up of one file.
#include <dirent.h>

#include <cstdlib>

#include "eventfile/event_parse.h"
#include "eventfile/event_tools.h"
#include "eventfile/eventfile.h"
#include "eventfile/src/event_file_io.h"
#include "eventfile/src/event_name.h"
#include "runtime/memory_text.h"

namespace pushscan {
namespace {

// Only names of the event file's shape are kept and sorted: every other name
// would be passed over unread anyway, and a crowded /tmp is mostly other names.
int HasEventNameShape(const dirent* entry) {
  return event_name::HasNameShape(entry->d_name) ? 1 : 0;
}

// A scandir listing, released entry by entry with the list.
class Listing {
 public:
  explicit Listing(const char* directory)
      : count_(scandir(directory, &entries_, HasEventNameShape, alphasort)) {}
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;
  ~Listing() {
    for (int i = 0; i < count_; ++i) std::free(entries_[i]);
    std::free(entries_);
  }
  bool ok() const { return count_ >= 0; }
  int count() const { return count_; }
  const char* name(int i) const { return entries_[i]->d_name; }

 private:
  dirent** entries_ = nullptr;
  int count_;
};

void ClearRecord(EventFileRecord* record) { FillBytes(record, 0, sizeof *record); }

// The name tests that need no file: shape, field ranges and the age window.
bool IsFreshEventName(const char* name, std::time_t wallClockNow) {
  std::time_t nameTime = 0;
  return event_name::HasNameShape(name) && event_name::NameTime(name, &nameTime) &&
         event_name::IsFresh(wallClockNow, nameTime);
}

// Reads and judges one candidate; 0 with the record filled, else -1.
std::int32_t PickUp(const char* path, const std::vector<std::string>& deviceNames,
                    EventFileRecord* record) {
  std::uint8_t bytes[kEventTextLimit];
  std::size_t length = 0;
  if (!event_file_io::ReadEventFileBytes(path, bytes, &length)) return -1;
  if (ParseEventFile(bytes, length, deviceNames, record) != 0) return -1;
  CopyText(path, record->path);
  return 0;
}

}  // namespace

std::int32_t FindEventFileAt(const char* directory, const std::vector<std::string>& deviceNames,
                             EventFileRecord* record, std::time_t now) {
  if (record == nullptr) return -1;
  ClearRecord(record);
  std::time_t wallClockNow = 0;
  if (directory == nullptr || deviceNames.empty() ||
      !event_name::WallClockNow(now, &wallClockNow)) {
    return -1;
  }
  const Listing listing(directory);
  if (!listing.ok()) return -1;
  char path[kEventPathLimit];
  for (int i = listing.count() - 1; i >= 0; --i) {
    const char* name = listing.name(i);
    if (!IsFreshEventName(name, wallClockNow) || !event_name::JoinPath(directory, name, path)) {
      continue;
    }
    ClearRecord(record);
    if (PickUp(path, deviceNames, record) == 0) return 0;
  }
  ClearRecord(record);
  return -1;
}

std::int32_t FindEventFileIn(const char* directory, const std::vector<std::string>& deviceNames,
                             EventFileRecord* record) {
  return FindEventFileAt(directory, deviceNames, record, std::time(nullptr));
}

std::int32_t FindEventFile(const std::vector<std::string>& deviceNames, EventFileRecord* record) {
  return FindEventFileIn(kEventDirectory, deviceNames, record);
}

}  // namespace pushscan
