# pushscan watch with the real plug-in module and libusb, beneath the emulated device.
import glob
import json
import os
import plistlib
import re
import signal
import subprocess
import tempfile
import time
import unittest

from e2e_support import EMULATE, MODEL, OTHER_PRODUCT, PRESS_WHEN_WATCHED, PRODUCT, PUSHSCAN, Run, emulate, environment
from proc_counts import child_pids

MAIN_LOCATION = 0x01300000


def event_files():
    return set(glob.glob("/tmp/BTNE.*.plist"))


def port_of(path):
    try:
        with open(path, "rb") as f:
            return plistlib.load(f).get("PortName")
    except (OSError, plistlib.InvalidFileException):
        return None


class EventFileTest(unittest.TestCase):
    """Tells the /tmp event files of a test's device apart and removes those
    pushscan reported. /tmp is shared: other programs' files (other ports, or
    written outside the test) are neither counted nor touched."""

    def setUp(self):
        self.files_before = event_files()
        self.reported = []

    def tearDown(self):
        for path in self.reported:
            if path and os.path.exists(path):
                os.unlink(path)

    def new_event_files(self):
        """New files for the emulated device's port."""
        return sorted(p for p in event_files() - self.files_before if port_of(p) == str(MAIN_LOCATION))

    def presses(self, run):
        got = presses(run)
        self.reported += [p["file"] for p in got if p.get("file")]
        return got


def watch(options, watch_args=(), timeout=60, when_watched=True):
    """pushscan watch under the emulator; presses wait until it watches, unless when_watched is False."""
    return emulate((PRESS_WHEN_WATCHED if when_watched else []) + list(options),
                   [PUSHSCAN, "watch"] + list(watch_args), timeout=timeout)


def claims(run, interface=0):
    """The processes that claimed the interface, in order: "process 123 (pushscan)"."""
    prefix = "device: interface %d claimed by " % interface
    return [line[len(prefix):] for line in run.device_lines() if line.startswith(prefix)]


def presses(run):
    return [json.loads(line) for line in run.stdout.splitlines() if line.startswith("{")]


class Press(EventFileTest):
    def test_one_press_one_file_one_callback(self):
        scratch = tempfile.mkdtemp(prefix="pushscan-action-")
        seen = os.path.join(scratch, "seen")
        # The action finds the press in its environment only.
        action = 'env | grep ^PUSHSCAN_ | sort > "%s"' % seen
        run = watch(["--press-at", "1.5", "--duration", "6"], ["--json", "--count", "1", "--exec", action])
        self.assertEqual(run.returncode, 0, run)
        got = self.presses(run)
        self.assertEqual(len(got), 1, run)
        press = got[0]
        self.assertEqual(press["event"], "scan")
        self.assertEqual(press["device"], MODEL)
        self.assertEqual(press["port"], MAIN_LOCATION)
        self.assertEqual(press["location"], "0x%08x" % MAIN_LOCATION)
        data = bytes.fromhex(press["eventData"])
        self.assertEqual(len(data), 32)
        self.assertNotEqual(data[4], 0, "byte 4 reports the press")
        self.assertEqual(self.new_event_files(), [press["file"]])
        with open(press["file"], "rb") as f:
            plist = plistlib.load(f)
        self.assertEqual(plist["PortName"], str(MAIN_LOCATION))
        self.assertEqual(plist["EventData"], data)
        for _ in range(100):  # the action runs on its own; give it a moment
            if os.path.exists(seen) and os.path.getsize(seen) > 0:
                break
            time.sleep(0.05)
        with open(seen) as f:
            env = dict(line.rstrip("\n").split("=", 1) for line in f)
        names = ("PUSHSCAN_DEVICE", "PUSHSCAN_EVENT_DATA", "PUSHSCAN_EVENT_FILE", "PUSHSCAN_LOCATION", "PUSHSCAN_PORT")
        self.assertEqual({k: v for k, v in env.items() if k in names}, {
            "PUSHSCAN_DEVICE": MODEL,
            "PUSHSCAN_EVENT_DATA": press["eventData"],
            "PUSHSCAN_EVENT_FILE": press["file"],
            "PUSHSCAN_LOCATION": "0x%08x" % MAIN_LOCATION,
            "PUSHSCAN_PORT": str(MAIN_LOCATION),
        })
        os.unlink(seen)
        os.rmdir(scratch)

    def test_press_within_the_first_second_is_ignored(self):
        # The first press is queued before pushscan reads, so its read returns at once, inside
        # the quiet period; the second leaves pushscan 3 s to start watching.
        run = watch(["--press-at", "0", "--press-at", "4", "--duration", "6"], ["--json"], when_watched=False)
        self.assertEqual(run.returncode, 0, run)
        self.assertEqual(run.device_lines().count("device: status press (button 1)"), 2, run)
        self.assertEqual(len(self.presses(run)), 1, run)
        self.assertEqual(len(self.new_event_files()), 1, run)

    def test_text_output(self):
        run = watch(["--press-at", "1.5", "--duration", "6"], ["--count", "1"])
        self.assertEqual(run.returncode, 0, run)
        self.reported += re.findall(r" file (/tmp/BTNE\.\d{14}\.plist)$", run.stdout, re.M)
        self.assertRegex(run.stdout, r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d scan " + MODEL + " location 0x01300000 "
                         r"port 19922944 data [0-9a-f]{64} file /tmp/BTNE\.\d{14}\.plist\n$")


class Request(unittest.TestCase):
    """A request makes the plug-in send ModeShift; the answer decides the clock packet.
    No press: no event files."""

    def exchange(self, answer):
        run = watch(["--request-at", "0.5", "--answer", answer, "--duration", "2"])
        self.assertEqual(run.returncode, 0, run)
        self.assertIn("device: status request", run.device_lines(), run)
        # The model compares the document with its own copy, byte for byte.
        self.assertIn("device: ModeShift command ok", run.device_lines(), run)
        return [line for line in run.device_lines() if line.startswith("device: clock")]

    def test_answers(self):
        for answer, clock_expected in (("ok", True), ("noise-before", True), ("ng:DeviceBusy", False),
                                       ("ng:WarmUpError", False), ("no-declaration", False),
                                       ("wrong-root", False)):
            with self.subTest(answer=answer):
                clocks = self.exchange(answer)
                if not clock_expected:
                    self.assertEqual(clocks, [])
                    continue
                self.assertEqual(len(clocks), 1, clocks)
                match = re.fullmatch(r"device: clock (\d\d/\d\d/\d\d \d\d:\d\d) checksum ok", clocks[0])
                self.assertIsNotNone(match, clocks)
                # The computer's local time, to the minute (either side of a minute's turn).
                now = time.time()
                candidates = {time.strftime("%y/%m/%d %H:%M", time.localtime(now - d)) for d in (0, 60)}
                self.assertIn(match.group(1), candidates)


class Hotplug(EventFileTest):
    def test_unplug_ends_the_worker_and_replug_restarts_it(self):
        # The unplug comes well after the 5 s quiet period, so a read is in flight.
        run = watch(["--press-at", "1.5", "--unplug-at", "8", "--replug-at", "9", "--press-at", "11",
                     "--duration", "12.5"], ["--json"])
        self.assertEqual(run.returncode, 0, run)
        self.assertEqual(len(self.presses(run)), 2, run)
        self.assertIn("device: 1 transfers in flight ended by the unplug", run.device_lines(), run)
        self.assertIn("pushscan watch: the %s at 0x01300000 left; waiting for it to come back" % MODEL, run.stderr)
        self.assertIn("pushscan watch: the %s at 0x01300000 is back; watching again" % MODEL, run.stderr)
        self.assertEqual(len(claims(run)), 2, run)
        self.assertEqual(len(self.new_event_files()), 2, run)

    def test_without_hotplug_the_device_leaving_ends_watch(self):
        run = watch(["--unplug-at", "1", "--replug-at", "2", "--press-at", "4", "--duration", "8"],
                    ["--json", "--no-hotplug"])
        self.assertEqual(run.returncode, 1, run)
        self.assertEqual(self.presses(run), [], run)
        self.assertNotIn("is back", run.stderr)
        self.assertIn("pushscan watch: the %s at 0x01300000 left; without hot-plug events pushscan cannot follow it"
                      % MODEL, run.stderr)
        self.assertNotIn("emulator: stopping the command", run.stderr, "watch ended by itself")
        self.assertEqual(len(claims(run)), 1, run)


class Stop(EventFileTest):
    """SIGTERM to pushscan watch: Stop ends the worker and the host exits 0, quickly."""

    def stop_after(self, options, ready_pattern, signo=signal.SIGTERM):
        scratch = tempfile.mkdtemp(prefix="pushscan-e2e-")
        proc = subprocess.Popen([EMULATE] + options + ["--", PUSHSCAN, "watch", "--json"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                env=environment({"TMPDIR": scratch}))
        try:
            stderr = []
            for line in proc.stderr:
                stderr.append(line)
                if re.search(ready_pattern, line):
                    break
            child = child_pids(proc.pid)[0]
            time.sleep(0.3)  # well inside the wait (or the quiet period)
            started = time.monotonic()
            os.kill(child, signo)
            rest, errors = proc.communicate(timeout=30)
            took = time.monotonic() - started
            return Run(proc.returncode, rest, "".join(stderr) + errors), took
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.communicate()
            subprocess.run(["rm", "-rf", scratch])

    def test_stop_while_a_read_waits(self):
        for signo in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=signo.name):
                run, took = self.stop_after([], r"pushscan watch: watching", signo)
                print("\nStop while the worker waits in its read: pushscan watch exited %.0f ms after %s"
                      % (took * 1000, signo.name))
                self.assertEqual(run.returncode, 0, run)
                self.assertTrue(any(line.startswith("device: interface 0 released by") for line in run.device_lines()),
                                run)
                self.assertLess(took, 2.0)

    def test_stop_in_the_quiet_period(self):
        run, took = self.stop_after(["--press-at", "1.2"], r"device: status press")
        self.presses(run)
        print("\nStop in the quiet period after a press: pushscan watch exited %.0f ms after SIGTERM"
              % (took * 1000))
        self.assertEqual(run.returncode, 0, run)
        self.assertLess(took, 2.0)


class Attachment(EventFileTest):
    """With a second KR6350 or another model attached, Start watches nothing."""

    def test_start_watches_nothing(self):
        for option, note in (("--second-device", "more than one %s is attached" % MODEL),
                             ("--other-model", "another model of the maker (product 0x%04x) is attached"
                              % OTHER_PRODUCT)):
            with self.subTest(option=option):
                run = watch([option, "--press-at", "1.5", "--duration", "3"],
                            ["--json", "--location", "0x01300000"])
                self.assertEqual(run.returncode, 0, run)
                self.assertEqual(self.presses(run), [], run)
                self.assertEqual(claims(run), [], run)
                self.assertIn("pushscan watch: note: %s; the plug-in watches nothing" % note, run.stderr)
                self.assertEqual(self.new_event_files(), [])

    def test_default_location_needs_exactly_one_device(self):
        run = watch(["--second-device"])
        self.assertEqual(run.returncode, 1, run)
        self.assertIn("several %s devices are attached; choose one with --location (see pushscan list)" % MODEL,
                      run.stderr)

    def test_no_device_at_the_location(self):
        run = watch([], ["--location", "0x01700000"])
        self.assertEqual(run.returncode, 1, run)
        self.assertIn("no %s is attached at 0x01700000; the one attached is at 0x01300000 (see pushscan list)"
                      % MODEL, run.stderr)


class List(unittest.TestCase):
    def test_table_and_json(self):
        run = emulate(["--other-model"], [PUSHSCAN, "list", "--json"])
        self.assertEqual(run.returncode, 0, run)
        rows = json.loads(run.stdout)
        ours, other = "0x%04x" % PRODUCT, "0x%04x" % OTHER_PRODUCT
        # In the order of their locations, then interface numbers.
        self.assertEqual([(r["location"], r["productId"], r["interface"], r["supported"]) for r in rows],
                         [("0x01300000", ours, 0, True), ("0x01300000", ours, 1, False),
                          ("0x01500000", other, 0, False), ("0x01500000", other, 1, False)])
        self.assertIn("another model of the maker (product %s) is attached" % other, run.stderr)
        run = emulate([], [PUSHSCAN, "list"])
        self.assertEqual(run.stdout.splitlines()[1:], [
            "0x01300000  %s   0          255       3          yes" % ours,
            "0x01300000  %s   1          2         2          no" % ours], run)


if __name__ == "__main__":
    unittest.main()
