// The one event file written at a known second: found by its name, judged on the open descriptor.
#include "eventfile/event_exact.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "eventfile/event_parse.h"
#include "eventfile/src/event_file_io.h"
#include "eventfile/src/event_name.h"
#include "runtime/memory_text.h"

namespace pushscan {
namespace {

// The verdict on what stat says; kEventFileTaken when the file may be read.
EventFileCheck Judge(const struct stat& info, uid_t ownerUid) {
  if (!S_ISREG(info.st_mode)) return kEventFileNotRegular;
  if (info.st_uid != ownerUid) return kEventFileForeign;
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return kEventFileOpenToOthers;
  if (info.st_nlink != 1) return kEventFileLinked;
  if (info.st_size > kEventTextLimit) return kEventFileRejected;
  return kEventFileTaken;
}

void Note(EventFileEntry* entry, EventFileCheck check, const struct stat& info) {
  entry->check = check;
  entry->ownerUid = info.st_uid;
  entry->mode = info.st_mode;
}

// Opens and judges the file at path; the descriptor (closed by the caller) or -1
// with entry->check saying why not.
int OpenJudged(const char* path, uid_t ownerUid, EventFileEntry* entry) {
  struct stat seen {};
  // A first look without opening: a FIFO or a device is never opened.
  if (lstat(path, &seen) != 0) {
    entry->check = errno == ENOENT ? kEventFileAbsent : kEventFileRejected;
    return -1;
  }
  Note(entry, Judge(seen, ownerUid), seen);
  if (entry->check != kEventFileTaken) return -1;
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // The entry changed since the first look (ELOOP: a link took its place).
    entry->check = errno == ENOENT  ? kEventFileAbsent
                   : errno == ELOOP ? kEventFileNotRegular
                                    : kEventFileRejected;
    return -1;
  }
  // The verdict that counts: on the file that is open now.
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    close(fd);
    entry->check = kEventFileRejected;
    return -1;
  }
  Note(entry, Judge(info, ownerUid), info);
  if (entry->check != kEventFileTaken) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::int32_t ReadEventFileWrittenAt(const char* directory, std::time_t writeTime, uid_t ownerUid,
                                    const std::vector<std::string>& deviceNames,
                                    EventFileRecord* record, EventFileEntry* entry) {
  EventFileEntry local{};
  EventFileEntry* seen = entry != nullptr ? entry : &local;
  FillBytes(seen, 0, sizeof *seen);
  seen->check = kEventFileAbsent;
  if (record == nullptr) return -1;
  FillBytes(record, 0, sizeof *record);
  char name[event_name::kNameLength + 1];
  if (directory == nullptr || deviceNames.empty() || !event_name::FormatName(writeTime, name) ||
      !event_name::JoinPath(directory, name, seen->path)) {
    return -1;
  }
  const event_file_io::Descriptor file(OpenJudged(seen->path, ownerUid, seen));
  if (file.get() < 0) return -1;
  std::uint8_t bytes[kEventTextLimit];
  std::size_t length = 0;
  if (!event_file_io::ReadOpenFileBytes(file.get(), bytes, &length) ||
      ParseEventFile(bytes, length, deviceNames, record) != 0) {
    FillBytes(record, 0, sizeof *record);
    seen->check = kEventFileRejected;
    return -1;
  }
  CopyText(seen->path, record->path);
  return 0;
}

bool EventFileName(std::time_t when, std::string* name) {
  char text[event_name::kNameLength + 1];
  const bool formed = event_name::FormatName(when, text);
  *name = formed ? text : "";
  return formed;
}

bool HasEventFileNameShape(const char* name) {
  return name != nullptr && event_name::HasNameShape(name);
}

bool EventNameSecondsAhead(const char* name, std::time_t now, long* ahead) {
  std::time_t nameTime = 0;
  std::time_t wallClockNow = 0;
  if (name == nullptr || !event_name::HasNameShape(name) ||
      !event_name::NameTime(name, &nameTime) || !event_name::WallClockNow(now, &wallClockNow)) {
    return false;
  }
  *ahead = static_cast<long>(std::difftime(nameTime, wallClockNow));
  return true;
}

}  // namespace pushscan
