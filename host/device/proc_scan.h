// The one walk of /proc: the processes with their parents, and which of them hold a device node open.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace pushscan::proc {

struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  unsigned long long startTime = 0;  // clock ticks after boot (field 22 of stat)
};

// The numbers among a folder's entries: /proc's processes, a process's descriptors.
std::vector<long> NumberedEntries(const std::string& folder);

// The text of a small /proc file; false when it cannot be read, as when its
// process ended meanwhile. Read with read(2): a stream iterator over a file
// whose process has gone throws from its buffer instead.
bool ReadProcText(const std::string& path, std::string* text);

// The fields of a stat file, a process's or a thread's (/proc/self/task/TID/stat);
// nothing when it is gone or a zombie.
std::optional<ProcessEntry> ReadStat(const std::string& path, pid_t pid);
// The live process pid from /proc/PID/stat; nothing when it is gone or a zombie.
std::optional<ProcessEntry> ReadProcess(pid_t pid);
// Every live process this user may see.
std::vector<ProcessEntry> ListProcesses();
// The processes below root (children, their children...), root left out.
std::vector<ProcessEntry> Descendants(const std::vector<ProcessEntry>& all, pid_t root);

// Its command name (/proc/PID/comm); empty when unreadable.
std::string ProcessName(pid_t pid);

// How an open file counts as the node: the same character device (whatever
// node opened it), or the same inode (an emulated node, a plain file).
enum class NodeMatch { kSameDevice, kSameInode };

struct OpenersResult {
  std::vector<pid_t> pids;
  bool complete = true;  // false: the deadline came before every process was looked at
};

// The processes with an open file on the node at path. Only descriptors whose
// link text names the path itself or a node under /dev/bus/usb are stat'ed, so
// that no look reaches a file of another file system (a stalled network or
// FUSE mount would hold it for ever); the walk stops after deadlineSeconds.
OpenersResult ProcessesWithNodeOpen(const std::string& path, NodeMatch match,
                                    double deadlineSeconds);

// Whether an fd's link text may name the node at path (the test of the walk above).
bool LinkMayNameNode(const std::string& link, const std::string& path);

}  // namespace pushscan::proc
