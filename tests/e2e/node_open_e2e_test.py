# pushscan watch hands the device over to a program that opens its node by itself, and takes it back once it lets go.
import os
import subprocess
import sys
import time
import unittest

from e2e_support import MODEL, STANDIN, worker_seen_in

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import handover_e2e_test  # noqa: E402

OPENED = r"pushscan watch: process \d+ \(scanner_standin\) opened the %s; handing it over until it lets go" % MODEL
LET_GO = r"pushscan watch: process \d+ \(scanner_standin\) let go; watching again"
TAKEN_BACK = r"pushscan watch: the %s at 0x01300000 is taken back; watching again" % MODEL
# The plug-in drops presses in its first second of watching, by design.
QUIET = 1.2


def emulated_environment(pid):
    """The environment of process pid: the emulator's preload and testbed, for a program of our own."""
    with open("/proc/%d/environ" % pid, "rb") as f:
        pairs = [entry.split(b"=", 1) for entry in f.read().split(b"\0") if b"=" in entry]
    return {key.decode(): value.decode() for key, value in pairs}


def standin(pid, *args):
    """Runs the stand-in scanner program beside pushscan watch (process pid), on its own."""
    return subprocess.run([STANDIN] + list(args), capture_output=True, text=True, timeout=60,
                          env=emulated_environment(pid))


class NodeOpen(unittest.TestCase):
    def test_a_program_that_retries_gets_the_device_and_a_later_press_is_caught(self):
        session = handover_e2e_test.Session(["--duration", "50"], ["--json", "--count", "1"], interactive=True)
        session.wait_for(r"pushscan watch: watching")
        watch = session.watch_pid()
        self.assertTrue(worker_seen_in(watch), "the worker never waited in its read")
        run = standin(watch, "--retry", "3")
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("scanner: exchange ok", run.stdout)
        session.wait_for(OPENED)
        session.wait_for(LET_GO)
        session.wait_for(TAKEN_BACK)
        taken = time.monotonic()
        self.assertTrue(worker_seen_in(watch), "the worker did not wait in its read again")
        time.sleep(max(0.0, QUIET - (time.monotonic() - taken)))
        session.send("")
        result = session.finish()
        self.assertEqual(result.returncode, 0, result)
        self.assertIn('"event"', result.stdout, result)


if __name__ == "__main__":
    unittest.main()
