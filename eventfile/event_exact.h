// The one event file written at a known second, taken only when its owner, type, links and mode are right.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "eventfile/eventfile.h"

namespace pushscan {

// What ReadEventFileWrittenAt found under the name.
enum EventFileCheck : std::int32_t {
  kEventFileTaken = 0,         // the owner's file, read into the record
  kEventFileAbsent = 1,        // no entry of that name
  kEventFileNotRegular = 2,    // a link, directory, FIFO, socket or device
  kEventFileForeign = 3,       // a regular file of another owner
  kEventFileOpenToOthers = 4,  // the owner's, but its group or others may write it
  kEventFileLinked = 5,        // the owner's, but it has more than one name
  kEventFileRejected =
      6,  // the owner's, but unreadable, too large, or no event of the listed devices
};

// What lay under the name. ownerUid and mode are those of the entry once one
// was seen (every check but kEventFileAbsent).
struct EventFileEntry {
  char path[kEventPathLimit];
  EventFileCheck check;
  uid_t ownerUid;
  mode_t mode;  // file type and permission bits
};

// Reads the event file named after the local time of writeTime in directory:
// a regular file owned by ownerUid, with one link, that neither its group nor
// others may write. The file is opened without following a link and judged on
// the open descriptor, so nothing can take its place between the check and the
// read. 0 with the record filled (its path included), else -1 with the record
// cleared. *entry, unless null, says what was found. The directory is not listed.
std::int32_t ReadEventFileWrittenAt(const char* directory, std::time_t writeTime, uid_t ownerUid,
                                    const std::vector<std::string>& deviceNames,
                                    EventFileRecord* record, EventFileEntry* entry);

// The event file name ("BTNE." + 14 digits + ".plist") of the local time of
// when; false, with *name empty, when it cannot be formed.
bool EventFileName(std::time_t when, std::string* name);

// True for a name of the event file shape: "BTNE." + 14 digits + ".plist".
bool HasEventFileNameShape(const char* name);

// How many seconds the time in an event file name lies after now's local
// wall-clock reading (negative when before); false for any name of another
// shape or with a field out of range.
bool EventNameSecondsAhead(const char* name, std::time_t now, long* ahead);

}  // namespace pushscan
