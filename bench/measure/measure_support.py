# Shared helpers of the measurement scripts: the build's programs, the emulator, /proc and event files.
import math
import os
import plistlib
import queue
import shutil
import subprocess
import tempfile
import threading
import time

# The emulated device's one supported device: bus 1, port 3.
EMULATED_LOCATION = 0x01300000


class Build:
    """The programs of one build tree (configured with -DPUSHSCAN_BENCH=ON)."""

    def __init__(self, build_dir):
        self.dir = os.path.abspath(build_dir)
        self.emulate = os.path.join(self.dir, "emulator", "pushscan-emulate")
        self.module = os.path.join(self.dir, "plugin", "pushscan-kr6350.so")
        self.pushscan = os.path.join(self.dir, "host", "pushscan")
        self.probe = os.path.join(self.dir, "bench", "measure", "measure_press_probe")

    def missing(self):
        return [p for p in (self.emulate, self.module, self.pushscan, self.probe) if not os.path.exists(p)]


class Emulated:
    """pushscan-emulate OPTIONS -- COMMAND, with its testbed in a private TMPDIR.
    Every line of stdout and stderr goes, with the time it was read, into
    self.lines (a queue of (stream, text)); the lines are also kept."""

    def __init__(self, build, options, command):
        self.scratch = tempfile.mkdtemp(prefix="pushscan-measure-")
        env = dict(os.environ, TMPDIR=self.scratch)
        self.proc = subprocess.Popen([build.emulate] + list(options) + ["--"] + list(command),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env)
        self.lines = queue.Queue()
        self.kept = []
        self.readers = [threading.Thread(target=self._read, args=(name, stream), daemon=True)
                        for name, stream in (("out", self.proc.stdout), ("err", self.proc.stderr))]
        for reader in self.readers:
            reader.start()

    def _read(self, name, stream):
        for raw in iter(stream.readline, b""):
            text = raw.decode("utf-8", "replace").rstrip("\n")
            self.kept.append((name, text))
            self.lines.put((name, text))

    def wait_for(self, predicate, timeout):
        """The first line (stream, text) read from now on that predicate accepts, or None."""
        end = time.monotonic() + timeout
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return None
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                return None
            if predicate(*line):
                return line

    def press(self):
        self.proc.stdin.write(b"\n")
        self.proc.stdin.flush()

    def command_pid(self):
        """The pid of the command the emulator runs, or None."""
        try:
            with open("/proc/%d/task/%d/children" % (self.proc.pid, self.proc.pid)) as f:
                pids = f.read().split()
        except OSError:
            return None
        return int(pids[0]) if pids else None

    def stop(self, timeout=10):
        if self.proc.poll() is None:
            self.proc.terminate()
        try:
            self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        for reader in self.readers:
            reader.join(timeout=2)
        shutil.rmtree(self.scratch, ignore_errors=True)
        return self.proc.returncode


def proc_status(pid):
    """The fields of /proc/PID/status as a dict of text values."""
    fields = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            fields[key] = value.strip()
    return fields


def kib(text):
    """'1234 kB' -> 1234."""
    return int(text.split()[0])


def smaps_rollup(pid):
    """The KiB figures of /proc/PID/smaps_rollup as a dict."""
    figures = {}
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 3 and parts[2] == "kB":
                figures[parts[0].rstrip(":")] = int(parts[1])
    return figures


def rss_by_mapping(pid, words):
    """KiB of resident memory of the mappings whose path holds one of words."""
    total = 0
    current = ""
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            head = line.split()
            if head and "-" in head[0] and len(head) >= 5:
                current = head[5] if len(head) > 5 else ""
            elif head and head[0] == "Rss:" and any(w in current for w in words):
                total += int(head[1])
    return total


def event_path(realtime_seconds):
    """The /tmp event file a press written at that wall-clock second is named."""
    return time.strftime("/tmp/BTNE.%Y%m%d%H%M%S.plist", time.localtime(int(realtime_seconds)))


def remove_event_file(realtime_seconds, port):
    """Removes the event file of that second if it names port; True when removed."""
    path = event_path(realtime_seconds)
    try:
        with open(path, "rb") as f:
            record = plistlib.load(f)
        if str(record.get("PortName")) != str(port):
            return False
        os.unlink(path)
        return True
    except (OSError, plistlib.InvalidFileException, ValueError):
        return False


def percentile(sorted_values, fraction):
    """Nearest-rank percentile of an ascending list."""
    if not sorted_values:
        return float("nan")
    rank = max(1, math.ceil(fraction * len(sorted_values) - 1e-9))
    return sorted_values[min(rank, len(sorted_values)) - 1]
