# Shared helpers of the end-to-end tests: running commands under the emulated device, waiting for their lines and states.
import os
import re
import shutil
import subprocess
import tempfile
import threading
import time

from build_settings import MODEL, PRODUCT, VENDOR  # noqa: F401 (MODEL is for the tests)

EMULATE = os.environ.get("PUSHSCAN_EMULATE", "")
PROBE = os.environ.get("PUSHSCAN_PROBE", "")
STANDIN = os.environ.get("PUSHSCAN_SCANNER_STANDIN", "")  # a stand-in for a scanner program
PUSHSCAN = os.environ.get("PUSHSCAN_BIN", "")
BUILD_DIR = os.environ.get("PUSHSCAN_BUILD_DIR", "")
SOURCE_DIR = os.environ.get("PUSHSCAN_SOURCE_DIR", "")

# Scripted presses wait until the plug-in has watched the button longer than its
# one-second quiet period: a loaded machine may take longer than a script's first
# seconds to start pushscan watching, and a press in that period is dropped by design.
PRESS_WHEN_WATCHED = ["--press-after-wait", "1.2"]

# A safety net for waits on a line: far longer than any wait takes on a busy machine.
LINE_DEADLINE = 30.0

# Shell functions for a script under the emulator: hold starts the stand-in
# scanner program in the background and returns once it holds interface 0 (its
# line "scanner: claimed ..." is echoed); let_go makes it release the interface
# (it does its exchange and exits) and waits for it. The stand-in holds until
# its standard input, a pipe whose only writer is this shell's descriptor 4,
# ends; descriptor 3 reads its output.
HOLD_FUNCTIONS = (
    'hold() { held="$(mktemp -d)"; mkfifo "$held/in" "$held/out"; exec 4<>"$held/in"; '
    '"%s" --hold-until-eof <"$held/in" >"$held/out" 4>&- & '
    'exec 3<"$held/out"; read -r line <&3 && echo "$line"; }; '
    'let_go() { exec 4>&-; cat <&3; exec 3<&-; wait; rm -rf "$held"; }; ' % STANDIN)

OTHER_PRODUCT = (PRODUCT + 1) & 0xFFFF  # the emulator's --other-model
IDS = "%04x:%04x" % (VENDOR, PRODUCT)
OTHER_IDS = "%04x:%04x" % (VENDOR, OTHER_PRODUCT)


def environment(extra=None):
    """Our environment, fit for sanitizer builds: the preload comes before ASan's runtime."""
    env = dict(os.environ)
    asan = env.get("ASAN_OPTIONS", "")
    if "verify_asan_link_order" not in asan:
        env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "verify_asan_link_order=0"
    env.update(extra or {})
    return env


class Run:
    """One finished run: exit status, stdout and stderr as text."""

    def __init__(self, returncode, stdout, stderr):
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr

    def device_lines(self):
        return [line for line in self.stderr.splitlines() if line.startswith("device: ")]

    def __repr__(self):
        return "exit %s\n--- stdout\n%s--- stderr\n%s" % (self.returncode, self.stdout, self.stderr)


def emulate(options, command=(), timeout=60, env=None):
    """Runs pushscan-emulate OPTIONS -- COMMAND. The testbed lives in a private
    TMPDIR that is removed afterwards, also when the emulator was killed."""
    scratch = tempfile.mkdtemp(prefix="pushscan-e2e-")
    try:
        args = [EMULATE] + list(options)
        if command:
            args += ["--"] + list(command)
        proc = subprocess.run(args, capture_output=True, text=True, timeout=timeout,
                              env=environment(dict(env or {}, TMPDIR=scratch)))
        return Run(proc.returncode, proc.stdout, proc.stderr)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def _threads(pid):
    """{tid: (wait channel, voluntary context switches)} of the threads of pid but its main
    one and libusb's own event thread."""
    found = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        task = "/proc/%d/task/%s/" % (pid, tid)
        try:
            with open(task + "comm") as f:
                if int(tid) == pid or f.read().strip() == "libusb_event":
                    continue
            with open(task + "wchan") as f:
                wchan = f.read()
            with open(task + "status") as f:
                switches = int(next(line.split()[1] for line in f if line.startswith("voluntary_ctxt_switches:")))
        except (OSError, StopIteration, ValueError):
            continue  # a thread that has just ended
        found[tid] = (wchan, switches)
    return found


# A worker waiting in a transfer reaps over and over: the emulated device node is
# a plain file to poll(), and the emulator holds each empty reap 1.5 ms. So in
# 100 ms it blocks dozens of times, and REAPING times even on a busy machine; a
# thread blocked for good (the hot-plug watch's) not at all, the quiet period's
# 100 ms sleeps twice at most.
REAPING = 4
SPAN = 0.1


def worker_seen_in(pid, kind="transfer", timeout=LINE_DEADLINE):
    """Whether the plug-in's worker thread in pushscan process pid is seen inside kind within
    timeout: "transfer", waiting for a transfer to end (the read of the interrupt pipe or of an
    answer); "sleep", the quiet period after a press. The marker of a state, seen from /proc."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        first, since = _threads(pid), time.monotonic()
        while time.monotonic() - since < SPAN:
            now = _threads(pid)
            if kind == "sleep" and any("nanosleep" in wchan for wchan, _ in now.values()):
                return True
            if kind == "transfer" and any(tid in first and switches - first[tid][1] >= REAPING
                                          for tid, (_, switches) in now.items()):
                return True
            time.sleep(0.005)
    return False


class Stream:
    """Lines of one pipe, read on a thread of their own so the writer never blocks."""

    def __init__(self, pipe):
        self.lines = []
        self.times = []  # time.monotonic() when each line arrived
        self.cond = threading.Condition()
        self.closed = False
        self.thread = threading.Thread(target=self._pump, args=(pipe,), daemon=True)
        self.thread.start()

    def _pump(self, pipe):
        for line in pipe:
            with self.cond:
                self.lines.append(line.rstrip("\n"))
                self.times.append(time.monotonic())
                self.cond.notify_all()
        with self.cond:
            self.closed = True
            self.cond.notify_all()

    def wait_for(self, pattern, start=0, timeout=LINE_DEADLINE):
        """The index of the first line from start that matches pattern, or None
        once the pipe has ended or the deadline has passed."""
        regex = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self.cond:
            at = start
            while True:
                while at < len(self.lines):
                    if regex.search(self.lines[at]):
                        return at
                    at += 1
                left = deadline - time.monotonic()
                if self.closed or left <= 0:
                    return None
                self.cond.wait(left)

    def expect(self, pattern, start=0, timeout=LINE_DEADLINE):
        """Like wait_for, but fails with the lines so far when none matches."""
        at = self.wait_for(pattern, start, timeout)
        if at is None:
            raise AssertionError("%s before a line matching %r:\n%s" % (
                "the output ended" if self.closed else "%.0f s passed" % timeout, pattern, self.text()))
        return at

    def time_of(self, at):
        with self.cond:
            return self.times[at]

    def line(self, at):
        with self.cond:
            return self.lines[at]

    def count(self, pattern):
        regex = re.compile(pattern)
        with self.cond:
            return sum(1 for line in self.lines if regex.search(line))

    def text(self):
        with self.cond:
            return "".join(line + "\n" for line in self.lines)


def process_tree(pid):
    """What pid and its descendants are doing, a line per thread (state, wait channel), for a
    failure's message: where a run that says nothing more is stuck."""
    lines = []

    def walk(pid, depth):
        try:
            for tid in sorted(os.listdir("/proc/%d/task" % pid), key=int):
                task = "/proc/%d/task/%s/" % (pid, tid)
                with open(task + "comm") as comm, open(task + "wchan") as wchan, open(task + "stat") as stat:
                    lines.append("%s%d/%s %s %s %s" % ("  " * depth, pid, tid, comm.read().strip(),
                                                       stat.read().rsplit(")", 1)[1].split()[0], wchan.read()))
            with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
                children = [int(child) for child in f.read().split()]
        except OSError:
            return
        for child in children:
            walk(child, depth + 1)

    walk(pid, 0)
    return "\n".join(lines)


def wait_until(condition, what, timeout=LINE_DEADLINE, step=0.02):
    """Polls condition() until it holds; fails naming what when the deadline passes."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("%s: not within %.0f s" % (what, timeout))
        time.sleep(step)
