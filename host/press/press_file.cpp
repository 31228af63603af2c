// Which event file belongs to a press: the plug-in's own file of the callback's second or the one before.
#include "host/press/press_file.h"

#include <sys/stat.h>

#include <cstdio>

#include "eventfile/event_exact.h"
#include "host/cli/printable.h"
#include "host/press/owner_text.h"
#include "pushscan_config.h"

namespace pushscan::cli {
namespace {

const char* KindText(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device node";
  return "not a regular file";
}

// Why the entry is not this press's file, in words; empty when nothing was there.
std::string Reason(const EventFileEntry& entry) {
  const std::string owner = OwnerText(entry.ownerUid);
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(entry.mode & 07777));
  switch (entry.check) {
    case kEventFileTaken:
    case kEventFileAbsent: return "";
    case kEventFileNotRegular: return std::string("it is ") + KindText(entry.mode) + " of " + owner;
    case kEventFileForeign: return "it belongs to " + owner + ", not to the user pushscan runs as";
    case kEventFileOpenToOthers:
      return "other users may write it (mode " + std::string(mode) + ", owner " + owner + ")";
    case kEventFileLinked: return "it has more than one name (a hard link; owner " + owner + ")";
    case kEventFileRejected:
      return std::string("it is no readable event file of the ") + kModelName + " (owner " + owner +
             ")";
  }
  return "";
}

std::string Refusal(const char* path, const std::string& reason) {
  return "refused " + Printable(path) + " as this press's event file: " + reason;
}

}  // namespace

PressFile FindPressFile(const char* directory, uid_t owner, std::int32_t location,
                        std::time_t callbackTime) {
  PressFile result;
  for (const std::time_t second : {callbackTime, callbackTime - 1}) {
    EventFileEntry entry{};
    EventFileRecord record{};
    if (ReadEventFileWrittenAt(directory, second, owner, {kModelName}, &record, &entry) == 0) {
      // A file of ours for another device is not this press's either.
      if (record.port == location) {
        result.found = true;
        result.record = record;
        return result;
      }
      result.refusals.push_back(
          Refusal(entry.path, "it is for port " + std::to_string(record.port)));
      continue;
    }
    const std::string reason = Reason(entry);
    if (!reason.empty()) result.refusals.push_back(Refusal(entry.path, reason));
  }
  return result;
}

}  // namespace pushscan::cli
