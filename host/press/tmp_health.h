// Whether presses can be recorded: room and rights in /tmp, and event names of the coming seconds taken by others.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace pushscan::cli {

// Names of this many coming seconds are looked at one by one on every check.
inline constexpr int kEventNameWindow = 60;

// Watches one directory for what keeps the plug-in from writing its event files
// there as owner: no room, no inode, no right to write, or names of the coming
// seconds that someone else holds (the writer creates its file exclusively, so
// such a name costs the press of that second without a word).
class EventTmpMonitor {
 public:
  EventTmpMonitor(std::string directory, uid_t owner);
  EventTmpMonitor(const EventTmpMonitor&) = delete;
  EventTmpMonitor& operator=(const EventTmpMonitor&) = delete;
  ~EventTmpMonitor();

  // Starts watching the directory for new names; false (errno set) when the
  // system cannot, and then only the checks the caller asks for are made.
  bool Watch();
  // The descriptor to poll for input, or -1 without a watch.
  int Fd() const { return fd_; }
  // Takes in what the watch has seen, looks again, and gives the lines to say:
  // one when a problem appears or changes, one when it is gone.
  std::vector<std::string> Check(std::time_t now);

 private:
  bool DrainWatch(std::time_t now, bool* woke);
  void ListAll(std::time_t now);
  void Consider(const char* name, std::time_t now);
  void ScanWindow(std::time_t now);
  void Prune(std::time_t now);
  std::string RoomProblem() const;
  std::set<uid_t> Owners() const;
  std::string TakenProblem() const;

  std::string directory_;
  uid_t owner_;
  int fd_ = -1;
  bool listed_ = false;
  // Names of now or later that others hold, with their owners.
  std::map<std::string, uid_t> taken_;
  bool takenOverflow_ = false;
  std::string roomSaid_;
  std::string takenSaid_;
};

}  // namespace pushscan::cli
