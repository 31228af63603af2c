# Names chosen by others reach the terminal escaped: a device holder's process name, a SANE device name.
import os
import shutil
import subprocess
import tempfile
import unittest

import reliability_support  # noqa: F401 (puts tests/e2e on the path)
from e2e_support import PUSHSCAN, STANDIN, emulate, environment

# Clears the screen, retitles the window, turns the text red. The kernel keeps
# the first 15 bytes as the process's name.
HOSTILE = "\x1b[2J\x1b]0;PWN\x07\x1b[31m"
SHOWN = "\\x1b[2J\\x1b]0;PWN\\x07\\x1b["


class HostileNames(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="pushscan-names-")

    def tearDown(self):
        shutil.rmtree(self.scratch, ignore_errors=True)

    def assertEscaped(self, text, what):
        self.assertIn(SHOWN, text, what)
        self.assertNotIn("\x1b", text, what)
        self.assertNotIn("\x07", text, what)

    def test_a_holder_named_with_escapes_is_shown_escaped(self):
        link = os.path.join(self.scratch, HOSTILE)
        os.symlink(STANDIN, link)
        log = os.path.join(self.scratch, "holder")
        # The holder keeps the device while doctor and watch look at it.
        script = ('"$HOLDER" --hold 8 > "%s" & while ! grep -q claimed "%s" 2>/dev/null; do sleep 0.05; done; '
                  '%s doctor; echo "doctor=$?"; %s watch --no-wait; echo "watch=$?"; kill $! 2>/dev/null; wait'
                  % (log, log, PUSHSCAN, PUSHSCAN))
        # No SANE backend is loaded: their probing of every USB node overflows the
        # emulator preload's table of descriptors (it aborts the process).
        run = emulate([], ["sh", "-c", script], env={"HOLDER": link, "SANE_CONFIG_DIR": self.scratch})
        self.assertIn("doctor=1", run.stdout, run)
        self.assertIn("watch=1", run.stdout, run)
        doctor = [line for line in run.stdout.splitlines() if " interface " in line]
        self.assertTrue(doctor, run)
        self.assertEscaped(doctor[0], run)
        self.assertEscaped(run.stderr.split("held by another program", 1)[-1].split("\n", 1)[0], run)

    def test_a_sane_device_name_with_escapes_is_shown_escaped(self):
        done = subprocess.run([PUSHSCAN, "scan", "--device", HOSTILE, "--dir", self.scratch],
                              capture_output=True, text=True, timeout=60, env=environment())
        self.assertNotEqual(done.returncode, 0, done)
        self.assertIn("\\x1b[2J\\x1b]0;PWN\\x07\\x1b[31m", done.stderr)
        self.assertNotIn("\x1b", done.stderr)


class DoctorKnowsWatch(unittest.TestCase):
    """doctor takes a holder for the running watch by its program and subcommand, not by its name."""

    def doctor_beside(self, holder_command, ready):
        scratch = tempfile.mkdtemp(prefix="pushscan-doctor-")
        try:
            log = os.path.join(scratch, "log")
            script = ('%s > "%s" 2>&1 & while ! grep -q "%s" "%s" 2>/dev/null; do sleep 0.05; done; '
                      '%s doctor; echo "doctor=$?"; kill $! 2>/dev/null; wait'
                      % (holder_command(scratch), log, ready, log, PUSHSCAN))
            return emulate([], ["sh", "-c", script], env={"SANE_CONFIG_DIR": scratch})
        finally:
            shutil.rmtree(scratch, ignore_errors=True)

    def interface_line(self, run):
        lines = [line for line in run.stdout.splitlines() if " interface " in line]
        self.assertTrue(lines, run)
        return lines[0]

    def test_a_program_named_pushscan_is_no_watch(self):
        def impostor(scratch):
            os.symlink(STANDIN, os.path.join(scratch, "pushscan"))
            return '"%s/pushscan" --hold 8' % scratch
        run = self.doctor_beside(impostor, "claimed")
        self.assertRegex(self.interface_line(run), r"^problem +interface +interface 0 is held by process \d+ "
                                                   r"\(pushscan\)$", run)

    def test_the_running_watch_is_fine(self):
        run = self.doctor_beside(lambda scratch: "%s watch" % PUSHSCAN, "pushscan watch: watching the")
        self.assertRegex(self.interface_line(run), r"^ok +interface +interface 0 is held by pushscan watch", run)


if __name__ == "__main__":
    unittest.main()
