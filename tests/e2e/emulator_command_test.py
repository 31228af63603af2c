# The emulator around real commands: SANE's own probing, ending what a command started, press codes.
import os
import plistlib
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

from e2e_support import EMULATE, PRESS_WHEN_WATCHED, PROBE, PUSHSCAN, STANDIN, emulate, environment
from watch_e2e_test import EventFileTest, watch

SCANIMAGE = shutil.which("scanimage")


def running(pid, command):
    """True while process pid runs command (a list of words); a reused id runs something else."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                return False
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read().split(b"\0")[:-1] == [w.encode() for w in command]
    except (OSError, IndexError):
        return False


def wait_for_file(path, proc, deadline=60):
    """Waits for path to hold a line; False when proc ended first or the deadline passed."""
    end = time.monotonic() + deadline
    while time.monotonic() < end and proc.poll() is None:
        try:
            with open(path) as f:
                if f.read().endswith("\n"):
                    return True
        except FileNotFoundError:
            pass
        time.sleep(0.05)
    return False


class Probing(unittest.TestCase):
    """Programs that open many absent /dev nodes, as SANE's backends do when they probe."""

    def test_many_failed_opens_of_absent_nodes(self):
        # Each failed open used to keep an entry in the preload's table of 50 and abort the program.
        script = 'for i in $(seq 120); do true </dev/pushscan-absent-$i; done 2>/dev/null; exec "$0" list'
        run = emulate([], ["sh", "-c", script, PROBE])
        self.assertEqual(run.returncode, 0, run)
        self.assertNotIn("overflow", run.stderr)
        self.assertEqual(len(run.stdout.splitlines()), 1, run)

    @unittest.skipUnless(SCANIMAGE, "scanimage is not installed (Debian package sane-utils)")
    def test_scanimage_lists_under_the_machines_sane_configuration(self):
        os.environ.pop("SANE_CONFIG_DIR", None)  # the machine's own /etc/sane.d, every backend it lists
        run = emulate([], [SCANIMAGE, "-L"], timeout=110)
        self.assertEqual(run.returncode, 0, run)
        self.assertNotIn("overflow", run.stderr)
        # The backends' USB probing reached the emulated device.
        self.assertRegex(run.stderr, r"device: closed by process \d+ \(scanimage\)")


class Ending(EventFileTest):
    """Whatever the command started ends with the emulator: after SIGTERM and a grace, SIGKILL."""

    def setUp(self):
        super().setUp()
        self.scratch = tempfile.mkdtemp(prefix="pushscan-e2e-")

    def tearDown(self):
        shutil.rmtree(self.scratch, ignore_errors=True)
        super().tearDown()

    def pids(self, name):
        with open(os.path.join(self.scratch, name)) as f:
            return [int(word) for word in f.read().split()]

    def test_duration_kills_the_command_and_what_left_its_group(self):
        # The command and a process in a session of its own both ignore SIGTERM.
        script = ("trap '' TERM; setsid sleep 601 & echo $$ $! > \"$0/pids\"; exec sleep 602")
        run = emulate(["--duration", "0.5"], ["sh", "-c", script, self.scratch], timeout=60)
        self.assertEqual(run.returncode, 128 + signal.SIGKILL, run)
        self.assertIn("emulator: stopping the command", run.stderr)
        self.assertRegex(run.stderr, r"emulator: the grace is over; killing 2 processes still running, "
                         r"the command among them")
        command, escaped = self.pids("pids")
        self.assertFalse(running(command, ["sleep", "602"]), run)
        self.assertFalse(running(escaped, ["sleep", "601"]), run)

    def test_processes_left_by_an_ended_command(self):
        cases = (
            # (what the left process does, the line that ends it)
            ("sleep 603", None),
            ("sh -c \"trap '' TERM; exec sleep 603\"", "emulator: the grace is over; killing 1 process still running\n"),
        )
        for left, killed in cases:
            with self.subTest(left=left):
                script = "setsid %s & echo $! > \"$0/left\"; exit 3" % left
                run = emulate([], ["sh", "-c", script, self.scratch], timeout=60)
                self.assertEqual(run.returncode, 3, run)
                self.assertIn("emulator: the command left 1 process running; ending them", run.stderr)
                if killed:
                    self.assertIn(killed, run.stderr)
                else:
                    self.assertNotIn("the grace is over", run.stderr, "SIGTERM ended it")
                self.assertFalse(running(self.pids("left")[0], ["sleep", "603"]), run)

    def test_watch_has_its_action_grace_and_nothing_outlives_the_emulator(self):
        # The action ignores SIGTERM, and starts a helper in a session of its own that
        # ignores it too: watch kills the action after its 5 s, the emulator the helper.
        pids = os.path.join(self.scratch, "pids")
        action = ("trap '' TERM; setsid sleep 604 & echo $$ $! > '%s'; exec sleep 605" % pids)
        proc = subprocess.Popen([EMULATE] + PRESS_WHEN_WATCHED + ["--press-at", "0", "--", PUSHSCAN, "watch",
                                "--json", "--exec", action], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True, env=environment({"TMPDIR": self.scratch}))
        try:
            started = wait_for_file(pids, proc)
            proc.send_signal(signal.SIGTERM)
            out, err = proc.communicate(timeout=60)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.communicate()
        self.reported += re.findall(r'"file":"(/tmp/BTNE\.\d+\.plist)"', out)
        self.assertTrue(started, err)
        self.assertIn("did not end on SIGTERM; killing it", err, "watch killed its action itself")
        self.assertEqual(proc.returncode, 0, err)  # watch ended by itself, within the grace
        self.assertIn("emulator: the command left 1 process running; ending them", err)
        action_pid, helper = self.pids("pids")
        self.assertFalse(running(action_pid, ["sleep", "605"]))
        self.assertFalse(running(helper, ["sleep", "604"]))


class PressCode(EventFileTest):
    """--press-at S:CODE: the code is byte 4 of the press's status packet."""

    def test_codes_reach_the_interrupt_pipe(self):
        run = emulate(["--press-at", "0.2:0x2a", "--press-at", "0.4", "--press-at", "0.6:255"], [PROBE, "read", "3"])
        self.assertEqual(run.returncode, 0, run)
        packets = [bytes.fromhex(line.split()[3]) for line in run.stdout.splitlines()
                   if line.startswith("interrupt completed")]
        self.assertEqual([p[4] for p in packets], [0x2A, 1, 255], run)
        self.assertIn("device: status press (button 42)", run.device_lines())

    def test_code_reaches_watch_and_the_event_file(self):
        run = watch(["--press-at", "0:200", "--duration", "8"], ["--json", "--count", "1"])
        self.assertEqual(run.returncode, 0, run)
        got = self.presses(run)
        self.assertEqual(len(got), 1, run)
        data = bytes.fromhex(got[0]["eventData"])
        self.assertEqual(data[4], 200, run)
        with open(got[0]["file"], "rb") as f:
            self.assertEqual(plistlib.load(f)["EventData"][4], 200)

    def test_bad_code_is_a_usage_error(self):
        run = emulate(["--press-at", "1:0"], [PROBE, "list"])
        self.assertEqual(run.returncode, 2, run)
        self.assertIn("--press-at takes S or S:CODE", run.stderr)



class Lines:
    """The lines of a text stream, read by a thread of their own, to wait on."""

    def __init__(self, stream):
        self.lines = []
        self.changed = threading.Condition()
        self.thread = threading.Thread(target=self.read, args=(stream,), daemon=True)
        self.thread.start()

    def read(self, stream):
        for line in stream:
            with self.changed:
                self.lines.append(line.rstrip("\n"))
                self.changed.notify_all()
        with self.changed:
            self.lines.append(None)  # the end
            self.changed.notify_all()

    def wait_for(self, pattern, deadline=60):
        """The first line that matches pattern; fails when the stream ends or the deadline passes."""
        end = time.monotonic() + deadline
        with self.changed:
            while True:
                for line in self.lines:
                    if line is not None and re.search(pattern, line):
                        return line
                left = end - time.monotonic()
                if None in self.lines or left <= 0:
                    raise AssertionError("no line matches %r in:\n%s" % (pattern, self.text()))
                self.changed.wait(left)

    def text(self):
        return "\n".join(line for line in self.lines if line is not None)


class StandIn(unittest.TestCase):
    """The scanner stand-in's --retry and --claim-after, against holders it starts itself,
    beside an emulator that runs no command."""

    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="pushscan-e2e-")
        self.emulator = subprocess.Popen([EMULATE], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.PIPE, text=True,
                                         env=environment({"TMPDIR": self.scratch}))
        self.log = Lines(self.emulator.stderr)
        line = self.log.wait_for(r"run programs with LD_PRELOAD=")
        self.env = environment(dict(re.findall(r"(LD_PRELOAD|UMOCKDEV_DIR)=(\S+)", line)))
        self.started = []

    def tearDown(self):
        for proc, _, _ in self.started:
            if proc.poll() is None:
                proc.kill()
            proc.wait()
        self.emulator.send_signal(signal.SIGTERM)
        self.emulator.wait(timeout=30)
        self.log.thread.join(timeout=10)
        shutil.rmtree(self.scratch, ignore_errors=True)

    def start(self, *args):
        """A stand-in with args: the process and its stdout and stderr lines."""
        proc = subprocess.Popen([STANDIN] + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True, env=self.env)
        self.started.append((proc, Lines(proc.stdout), Lines(proc.stderr)))
        return self.started[-1]

    def finish(self, started):
        proc, out, err = started
        proc.wait(timeout=60)
        out.thread.join(timeout=10)
        err.thread.join(timeout=10)
        return proc.returncode

    def test_retry_waits_for_the_holder_to_let_go(self):
        holder = self.start("--hold", "3600")
        holder[1].wait_for(r"^scanner: claimed interface 0")
        waiter = self.start("--retry", "1000")
        waiter[2].wait_for(r"^scanner: interface 0 is busy; retry 1 of 1000 in 0\.5 s$")
        waiter[2].wait_for(r"^scanner: interface 0 is busy; retry 2 of 1000 in 1\.0 s$")
        holder[0].kill()  # its close releases the claim, as the kernel's does
        self.assertEqual(self.finish(waiter), 0, waiter[2].text())
        self.assertIn("scanner: exchange ok", waiter[1].text())

    def test_retries_run_out(self):
        holder = self.start("--hold", "3600")
        holder[1].wait_for(r"^scanner: claimed interface 0")
        waiter = self.start("--retry", "2")
        self.assertEqual(self.finish(waiter), 6, waiter[2].text())  # LIBUSB_ERROR_BUSY
        self.assertEqual(waiter[2].text().splitlines(), [
            "scanner: interface 0 is busy; retry 1 of 2 in 0.5 s",
            "scanner: interface 0 is busy; retry 2 of 2 in 1.0 s",
            "scanner: claim of interface 0 failed: LIBUSB_ERROR_BUSY"])

    def test_claim_after_opens_first(self):
        # Opening needs no claim: the device opens while another program holds interface 0,
        # and the claim that follows the wait meets the holder.
        holder = self.start("--hold", "3600")
        holder[1].wait_for(r"^scanner: claimed interface 0")
        late = self.start("--claim-after", "0.2")
        self.assertEqual(self.finish(late), 6, late[2].text())
        self.assertEqual(late[1].text(), "scanner: opened bus 1 address 2; claiming in 0.2 s")
        holder[0].kill()
        alone = self.start("--claim-after", "0.1")
        self.assertEqual(self.finish(alone), 0, alone[2].text())
        self.assertRegex(alone[1].text(), r"^scanner: opened bus 1 address 2; claiming in 0\.1 s\n"
                         r"scanner: claimed interface 0 of bus 1 address 2\nscanner: exchange ok")

    def test_bad_options_are_usage_errors(self):
        for args in (["--retry"], ["--retry", "1.5"], ["--retry", "-1"], ["--claim-after", "inf"],
                     ["--hold", "x"], ["--bogus", "1"]):
            with self.subTest(args=args):
                started = self.start(*args)
                self.assertEqual(self.finish(started), 2)
                self.assertIn("usage: scanner_standin", started[2].text())


if __name__ == "__main__":
    unittest.main()
