# Shared helpers of the reliability tests: a live session under the emulated device, /proc counts, timings.
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.environ.get("PUSHSCAN_SOURCE_DIR", ""), "tests", "e2e"))
from e2e_support import EMULATE, MODEL, PRESS_WHEN_WATCHED, PUSHSCAN, emulate, environment  # noqa: E402,F401
from proc_counts import Counts, has_ended, wait_for_child  # noqa: E402

MAIN_LOCATION = 0x01300000
SANITIZED = os.environ.get("PUSHSCAN_SANITIZE", "OFF") == "ON"
CYCLE_PROBE = os.environ.get("PUSHSCAN_CYCLE_PROBE", "")
PLUGIN_MODULE = os.environ.get("PUSHSCAN_PLUGIN_MODULE", "")

# Every wait is bounded: a hang fails the test instead of holding it.
WAIT = 15.0
# A press is taken only once the wait has lasted a second.
WINDOW = 1.0

WATCHING = r"^pushscan watch: watching the "
LEFT = r"^pushscan watch: the \S+ at 0x01300000 left; waiting for it to come back$"
BACK = r"^pushscan watch: the \S+ at 0x01300000 is back; watching again$"


def int_env(name, default):
    try:
        return int(os.environ.get(name, default))
    except ValueError:
        return default


def figure(text):
    """A measured figure, on stdout where ctest --output-on-failure and -V show it."""
    print("[ figure ] " + text, flush=True)


def spread(values_ms):
    return "min %.1f / median %.1f / max %.1f ms over %d" % (
        min(values_ms), statistics.median(values_ms), max(values_ms), len(values_ms))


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

    def wait_for(self, pattern, start=0, timeout=WAIT):
        """The index of the first line from start that matches pattern, or None."""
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
            return "\n".join(self.lines)


class Session:
    """pushscan-emulate --interactive OPTIONS -- COMMAND, driven through the
    emulator's standard input ("", "request", "unplug", "replug") and watched
    through both output streams. The testbed lives in a private TMPDIR."""

    def __init__(self, options=(), command=None, extra_env=None):
        self.scratch = tempfile.mkdtemp(prefix="pushscan-reliability-")
        command = command or [PUSHSCAN, "watch", "--json"]
        self.proc = subprocess.Popen(
            [EMULATE, "--interactive"] + list(options) + ["--"] + list(command),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
            env=environment(dict(extra_env or {}, TMPDIR=self.scratch)))
        self.out = Stream(self.proc.stdout)
        self.err = Stream(self.proc.stderr)
        self.child = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.out.thread.join(5)
        self.err.thread.join(5)
        shutil.rmtree(self.scratch, ignore_errors=True)

    def log(self):
        return "--- stdout\n%s\n--- stderr\n%s" % (self.out.text(), self.err.text())

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def expect(self, pattern, start=0, stream="err", timeout=WAIT):
        """Waits for a line; fails with the whole log when none comes in time."""
        at = (self.err if stream == "err" else self.out).wait_for(pattern, start, timeout)
        if at is None:
            raise AssertionError("no line matching %r within %.0f s\n%s" % (pattern, timeout, self.log()))
        return at

    def command_pid(self):
        """The command under the emulator (its only child)."""
        if self.child is None:
            self.child = wait_for_child(self.proc.pid, WAIT)
        if self.child is None:
            raise AssertionError("the emulator started no command\n" + self.log())
        return self.child

    def counts(self):
        return Counts(self.command_pid())

    def terminate(self, signo=signal.SIGTERM, bound=WAIT):
        """Signals the command; seconds until it exited (a zombie or gone)."""
        pid = self.command_pid()
        started = time.monotonic()
        os.kill(pid, signo)
        while time.monotonic() - started < bound and not has_ended(pid):
            time.sleep(0.0005)
        return time.monotonic() - started

    def finish(self, timeout=WAIT):
        """The emulator's exit status once it has ended."""
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the emulator did not end within %.0f s\n%s" % (timeout, self.log()))


def event_names():
    return set(name for name in os.listdir("/tmp") if name.startswith("BTNE."))


class PressFiles:
    """The /tmp event files that pushscan reported; removed at the end, and no others."""

    def __init__(self):
        self.paths = []

    def note(self, press):
        if press.get("file"):
            self.paths.append(press["file"])

    def names_of_seconds(self, first, last):
        """Event names of the seconds from first to last, but for those of our own files."""
        ours = set(os.path.basename(p) for p in self.paths)
        return {time.strftime("BTNE.%Y%m%d%H%M%S.plist", time.localtime(t))
                for t in range(int(first) - 1, int(last) + 1)} - ours

    def remove(self):
        for path in self.paths:
            if os.path.exists(path):
                os.unlink(path)

    def press(self, session, timeout=WAIT, attempts=5, read=lambda: True):
        """Presses the button and returns the press as pushscan reported it.

        Event files are named after the second they were written in, and the
        writer refuses a name that exists: a press in a second for which some
        other program on the machine holds a file is dropped, as designed.
        Such a press is tried again (after the window, as the wait begins
        anew); a press lost for any other reason fails. read() tells when the
        press can have been read at all (a press behind a flood waits its turn).
        A report that comes late, after a retry, still answers the first press:
        every attempt looks at the output from the first one on."""
        start = len(session.out.lines)
        for _ in range(attempts):
            seen = event_names()  # every name seen while the press is under way
            pressed = time.time()
            session.send("")
            deadline = time.monotonic() + timeout
            collided = False
            while time.monotonic() < deadline and not (collided and read() and time.time() - pressed > 2.0):
                at = session.out.wait_for(r"^\{", start=start, timeout=0.05)
                if at is not None:
                    press = json.loads(session.out.line(at))
                    self.note(press)
                    return press
                seen |= event_names()
                collided = bool(self.names_of_seconds(pressed, time.time()) & seen)
            if not collided:
                break
            time.sleep(WINDOW + 0.1)
        raise AssertionError("the press was not reported\n" + session.log())
