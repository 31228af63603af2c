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
// While others go on taking names, the warning is said again at most this often.
inline constexpr long kTakenRepeatSeconds = 60;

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
  // one when a problem appears or changes, one when it is gone, and the
  // warning about taken names again while new ones keep being taken (at most
  // once in kTakenRepeatSeconds) or after NoteUnrecordedPress.
  std::vector<std::string> Check(std::time_t now);
  // A press came without an event file of its own: the next Check says the
  // taken names again, whenever they were last said.
  void NoteUnrecordedPress() { pressLost_ = true; }

 private:
  bool DrainWatch(std::time_t now, bool* woke);
  void HoldInABurst();
  std::vector<std::string> TakenLines(std::time_t now);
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
  std::time_t takenSaidAt_ = 0;
  bool newTaken_ = false;   // a name was taken since the warning was last said
  bool pressLost_ = false;  // a press found no file of its own since then
  double lastWake_ = -1;    // monotonic seconds of the last read of the watch
};

}  // namespace pushscan::cli
