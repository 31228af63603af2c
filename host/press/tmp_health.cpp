// Whether presses can be recorded: room and rights in /tmp, and event names of the coming seconds taken by others.
#include "host/press/tmp_health.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "eventfile/event_exact.h"
#include "eventfile/eventfile.h"
#include "host/press/owner_text.h"

namespace pushscan::cli {
namespace {

// More taken names than this are not kept one by one; the line then says "at least".
constexpr std::size_t kTakenLimit = 4096;

constexpr std::uint32_t kWatchMask =
    IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB | IN_ONLYDIR;

// A name that may be an event name of now or later: the digits run from year to
// second, so such names sort at or after the name of now.
bool MayBeComing(const char* name, const std::string& nowName) {
  return HasEventFileNameShape(name) && nowName.compare(name) <= 0;
}

}  // namespace

EventTmpMonitor::EventTmpMonitor(std::string directory, uid_t owner)
    : directory_(std::move(directory)), owner_(owner) {}

EventTmpMonitor::~EventTmpMonitor() {
  if (fd_ >= 0) close(fd_);
}

bool EventTmpMonitor::Watch() {
  if (fd_ >= 0) return true;
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return false;
  if (inotify_add_watch(fd_, directory_.c_str(), kWatchMask) < 0) {
    const int saved = errno;
    close(fd_);
    fd_ = -1;
    errno = saved;
    return false;
  }
  return true;
}

// Reads every waiting event; true when one of them may concern an event name.
// An overflowed queue has lost names, so the directory is listed again.
bool EventTmpMonitor::DrainWatch(std::time_t now, bool* woke) {
  bool names = false;
  std::string nowName;
  EventFileName(now, &nowName);
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n <= 0) break;
    *woke = true;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if ((event->mask & IN_Q_OVERFLOW) != 0) listed_ = false;
      if (event->len > 0 && (event->mask & (IN_CREATE | IN_MOVED_TO)) != 0 &&
          MayBeComing(event->name, nowName)) {
        Consider(event->name, now);
        names = true;
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return names;
}

// Streams the directory once, keeping nothing but the names of now or later.
void EventTmpMonitor::ListAll(std::time_t now) {
  listed_ = true;
  DIR* dir = opendir(directory_.c_str());
  if (dir == nullptr) return;
  std::string nowName;
  EventFileName(now, &nowName);
  while (const dirent* entry = readdir(dir)) {
    if (MayBeComing(entry->d_name, nowName)) Consider(entry->d_name, now);
  }
  closedir(dir);
}

// Keeps name when it is an event name of now or later that someone else holds.
void EventTmpMonitor::Consider(const char* name, std::time_t now) {
  long ahead = 0;
  if (!EventNameSecondsAhead(name, now, &ahead) || ahead < 0) return;
  struct stat info {};
  if (lstat((directory_ + "/" + name).c_str(), &info) != 0 || info.st_uid == owner_) return;
  if (taken_.size() >= kTakenLimit && taken_.count(name) == 0) {
    takenOverflow_ = true;
    return;
  }
  taken_[name] = info.st_uid;
}

void EventTmpMonitor::ScanWindow(std::time_t now) {
  for (int second = 0; second < kEventNameWindow; ++second) {
    std::string name;
    if (EventFileName(now + second, &name)) Consider(name.c_str(), now);
  }
}

// Drops names whose second has passed and names that are gone or ours now.
void EventTmpMonitor::Prune(std::time_t now) {
  for (auto it = taken_.begin(); it != taken_.end();) {
    long ahead = 0;
    struct stat info {};
    const bool keep = EventNameSecondsAhead(it->first.c_str(), now, &ahead) && ahead >= 0 &&
                      lstat((directory_ + "/" + it->first).c_str(), &info) == 0 &&
                      info.st_uid != owner_;
    if (keep) it->second = info.st_uid;
    it = keep ? std::next(it) : taken_.erase(it);
  }
  // Names left out for want of room may still be there: look for them again.
  if (takenOverflow_ && taken_.size() < kTakenLimit) {
    takenOverflow_ = false;
    ListAll(now);
  }
}

std::string EventTmpMonitor::RoomProblem() const {
  struct statvfs room {};
  if (statvfs(directory_.c_str(), &room) != 0) {
    return directory_ + " cannot be examined (" + std::strerror(errno) + ")";
  }
  if ((room.f_flag & ST_RDONLY) != 0) return directory_ + " is mounted read-only";
  if (faccessat(AT_FDCWD, directory_.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return directory_ + " is not writable for " + OwnerText(geteuid());
  }
  // The superuser may use the blocks and inodes kept back from others.
  const bool super = geteuid() == 0;
  const unsigned long long blocks = super ? room.f_bfree : room.f_bavail;
  // An event file takes one block or two; none left means no file at all.
  if (blocks == 0) {
    return directory_ + " is full (no room for another file)";
  }
  // Some file systems count no inodes at all (f_files 0).
  if (room.f_files != 0 && (super ? room.f_ffree : room.f_favail) == 0) {
    return directory_ + " has no free inodes (no new file can be made there)";
  }
  return "";
}

std::set<uid_t> EventTmpMonitor::Owners() const {
  std::set<uid_t> owners;
  for (const auto& entry : taken_) owners.insert(entry.second);
  return owners;
}

// The line about taken names, or empty when there are none.
std::string EventTmpMonitor::TakenProblem() const {
  if (taken_.empty()) return "";
  std::string whose;
  for (uid_t uid : Owners()) whose += (whose.empty() ? "" : ", ") + OwnerText(uid);
  return std::string("presses cannot be recorded at ") + (takenOverflow_ ? "at least " : "") +
         std::to_string(taken_.size()) + " coming second" + (taken_.size() == 1 ? "" : "s") +
         " (the first " + directory_ + "/" + taken_.begin()->first +
         "): their event file names in " + directory_ + " are already taken by " + whose;
}

std::vector<std::string> EventTmpMonitor::Check(std::time_t now) {
  std::vector<std::string> lines;
  bool woke = false;
  const bool names = fd_ >= 0 && DrainWatch(now, &woke);
  const std::string room = RoomProblem();
  if (room != roomSaid_) {
    lines.push_back(room.empty() ? directory_ + " can take event files again"
                                 : "warning: presses cannot be recorded: " + room);
    roomSaid_ = room;
  }
  // Names are looked at when asked (at start, after a press) and when new ones
  // appear, not on every other change in the directory.
  if (woke && !names && listed_) return lines;
  if (!listed_) ListAll(now);
  Prune(now);
  ScanWindow(now);
  const std::string taken = TakenProblem();
  // Said again only when the owners change, not as seconds pass.
  std::string key;
  for (uid_t uid : Owners()) key += std::to_string(uid) + " ";
  if (key != takenSaid_) {
    lines.push_back(taken.empty() ? "the event file names of the coming seconds are free again"
                                  : "warning: " + taken);
    takenSaid_ = key;
  }
  return lines;
}

}  // namespace pushscan::cli
