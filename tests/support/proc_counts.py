# What another process holds, read from /proc: live threads, open descriptors, sizes, its children.
import os
import time

# The kernel's flag of a task that has begun to exit (PF_EXITING). It is set
# before the task wakes whoever joins it, so a thread joined a moment ago is
# not counted even while /proc still lists it.
EXITING = 0x4


def _stat_fields(path):
    """The fields of a stat file after the command name (which may hold spaces), or None."""
    try:
        with open(path) as f:
            return f.read().rsplit(")", 1)[1].split()
    except (OSError, IndexError):
        return None


def live_thread_count(pid):
    count = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        fields = _stat_fields("/proc/%d/task/%s/stat" % (pid, tid))
        # fields[0] is the state (field 3), fields[6] the flags (field 9).
        if fields is not None and not int(fields[6]) & EXITING:
            count += 1
    return count


def open_fd_count(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def status_kib(pid, field):
    """A "kB" field of /proc/PID/status ("VmRSS"), or 0."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


class Counts:
    """What a process holds: live threads, descriptors, resident size."""

    def __init__(self, pid):
        self.threads = live_thread_count(pid)
        self.fds = open_fd_count(pid)
        self.rss_kb = status_kib(pid, "VmRSS")

    def __repr__(self):
        return "threads %d, fds %d, VmRSS %d kB" % (self.threads, self.fds, self.rss_kb)


def child_pids(pid):
    """The children of a single-threaded process, or [] when it has none or is gone."""
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


def wait_for_child(pid, timeout):
    """The first child of pid once it has one, or None after timeout seconds.
    A child has no event to wait on from here, so this looks every 10 ms."""
    deadline = time.monotonic() + timeout
    while True:
        pids = child_pids(pid)
        if pids:
            return pids[0]
        if time.monotonic() >= deadline:
            return None
        time.sleep(0.01)


def has_ended(pid):
    """Whether pid has exited: a zombie, or gone."""
    fields = _stat_fields("/proc/%d/stat" % pid)
    return fields is None or fields[0] == "Z"
