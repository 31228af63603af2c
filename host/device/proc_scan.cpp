// The one walk of /proc: the processes with their parents, and which of them hold a device node open.
#include "host/device/proc_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>

namespace pushscan::proc {
namespace {

// Reads process facts from /proc as text and answers two questions: which processes descend from
// which, and which have a given device node open. Both start from NumberedEntries, which turns a
// folder's entries into pids or descriptor numbers. For the tree, each stat file is parsed into a
// ProcessEntry, and Descendants then works on that list alone. For open nodes, a descriptor's link
// text is tested first and its file is stat'ed only if the text fits. Processes may end during a
// walk, so a failed read drops that process or descriptor and the walk goes on.
constexpr char kUsbNodes[] = "/dev/bus/usb/";
// The cap is tested before each read of up to 4096 bytes, so a text can end up to 4095 bytes
// beyond it.
constexpr std::size_t kLargestProcText = 64 * 1024;

bool SameFile(const struct stat& a, const struct stat& b, NodeMatch match) {
  // Device numbers count only when both files are character devices, which lets two nodes of one
  // device match although their inodes differ. Other pairs fall through to the inode test.
  if (match == NodeMatch::kSameDevice && S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode))
    return a.st_rdev == b.st_rdev;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string LinkText(const std::string& link) {
  char text[4096];
  const ssize_t n = readlink(link.c_str(), text, sizeof text);
  // readlink writes no terminator, and a result that fills the buffer may have been cut off, so it
  // counts as unreadable. The empty text then fails LinkMayNameNode.
  return n > 0 && static_cast<std::size_t>(n) < sizeof text ? std::string(text, n) : "";
}

bool HasNodeOpen(long pid, const std::string& path, const struct stat& node, NodeMatch match) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
  for (long fd : NumberedEntries(fds)) {
    const std::string link = fds + std::to_string(fd);
    if (!LinkMayNameNode(LinkText(link), path)) continue;
    struct stat file {};
    // stat follows the /proc link to the open file itself: the text only preselects, this
    // comparison decides.
    if (stat(link.c_str(), &file) == 0 && SameFile(file, node, match)) return true;
  }
  return false;
}

}  // namespace

std::vector<long> NumberedEntries(const std::string& folder) {
  std::vector<long> numbers;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return numbers;
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    long n = std::strtol(entry->d_name, &end, 10);
    // Only names that are a number to their end pass: "42" does, "self" has no digits and "42x"
    // leaves a rest.
    if (end != entry->d_name && *end == '\0') numbers.push_back(n);
  }
  closedir(dir);
  return numbers;
}

// The name in field 2 may hold spaces and parentheses: the fields are counted
// from its last ')'.
bool ReadProcText(const std::string& path, std::string* text) {
  // Cleared before the open, so ProcessName, which ignores the result, returns an empty name when
  // the file is gone.
  text->clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[4096];
  ssize_t n = 0;
  // /proc's stat, comm and cmdline are far below this; more is not ours to read.
  while (text->size() < kLargestProcText && (n = read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text->append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  // n is negative only after a failed read; end of file leaves 0 and the cap leaves the last
  // count, and both are success.
  return n >= 0;
}

std::optional<ProcessEntry> ReadStat(const std::string& path, pid_t pid) {
  std::string text;
  if (!ReadProcText(path, &text)) return std::nullopt;
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 1));
  std::string state, skip;
  ProcessEntry entry;
  entry.pid = pid;
  if (!(fields >> state >> entry.parent) || state == "Z" || state == "X") return std::nullopt;
  // State and parent were fields 3 and 4, so this skips the 17 fields from 5 to 21 and leaves
  // field 22 next.
  for (int field = 5; field < 22 && fields >> skip; ++field) {
  }
  if (!(fields >> entry.startTime)) return std::nullopt;
  return entry;
}

std::optional<ProcessEntry> ReadProcess(pid_t pid) {
  return ReadStat("/proc/" + std::to_string(pid) + "/stat", pid);
}

std::vector<ProcessEntry> ListProcesses() {
  std::vector<ProcessEntry> all;
  for (long pid : NumberedEntries("/proc")) {
    if (std::optional<ProcessEntry> entry = ReadProcess(static_cast<pid_t>(pid)))
      all.push_back(*entry);
  }
  return all;
}

std::vector<ProcessEntry> Descendants(const std::vector<ProcessEntry>& all, pid_t root) {
  std::multimap<pid_t, const ProcessEntry*> children;
  for (const ProcessEntry& entry : all) children.emplace(entry.parent, &entry);
  std::vector<ProcessEntry> found;
  std::vector<pid_t> parents{root};
  while (!parents.empty()) {
    const pid_t parent = parents.back();
    parents.pop_back();
    auto [first, last] = children.equal_range(parent);
    for (auto it = first; it != last; ++it) {
      // Entries are read one after another, so reused pids could make root look like its own
      // descendant; skipping it keeps root out and ends such a loop.
      if (it->second->pid == root) continue;
      found.push_back(*it->second);
      parents.push_back(it->second->pid);
    }
  }
  return found;
}

std::string ProcessName(pid_t pid) {
  std::string name;
  ReadProcText("/proc/" + std::to_string(pid) + "/comm", &name);
  return name.substr(0, name.find('\n'));
}

bool LinkMayNameNode(const std::string& link, const std::string& path) {
  // An emulated node's file sits in the testbed, with the node's path at its end.
  return !link.empty() && !path.empty() &&
         (link == path || EndsWith(link, path) || link.find(kUsbNodes) != std::string::npos);
}

OpenersResult ProcessesWithNodeOpen(const std::string& path, NodeMatch match,
                                    double deadlineSeconds) {
  OpenersResult result;
  struct stat node {};
  if (stat(path.c_str(), &node) != 0) return result;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(deadlineSeconds));
  for (long pid : NumberedEntries("/proc")) {
    // Tested between processes only: once begun, a process has its descriptors looked at to the
    // end. Pids found so far are kept.
    if (std::chrono::steady_clock::now() > deadline) {
      result.complete = false;
      break;
    }
    if (HasNodeOpen(pid, path, node, match)) result.pids.push_back(static_cast<pid_t>(pid));
  }
  return result;
}

}  // namespace pushscan::proc
