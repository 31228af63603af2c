# pushscan watch under valgrind memcheck beneath the emulated device: a request, presses, an unplug and a replug.
#
# Exits 77 (skipped) where valgrind is missing or the build is sanitized
# (valgrind cannot run AddressSanitizer's binaries).
import os
import shutil
import sys
import time
import unittest

from reliability_support import (BACK, LEFT, MAIN_LOCATION, PUSHSCAN, SANITIZED, WATCHING, WINDOW, PressFiles,
                                 Session, figure)

VALGRIND = shutil.which("valgrind")
SUPPRESSIONS = os.environ.get("PUSHSCAN_VALGRIND_SUPPRESSIONS", "")
SLOW = 60.0  # every step is many times slower under valgrind


class Memcheck(unittest.TestCase):
    def test_a_whole_session_has_no_memcheck_error(self):
        files = PressFiles()
        self.addCleanup(files.remove)
        command = [VALGRIND, "--error-exitcode=1", "--leak-check=full", "--suppressions=" + SUPPRESSIONS,
                   PUSHSCAN, "watch", "--json"]
        session = Session(command=command)
        self.addCleanup(session.close)
        watching = session.err.time_of(session.expect(WATCHING, timeout=SLOW))
        session.send("request")
        session.expect(r"^device: clock .* checksum ok$", timeout=SLOW)
        self.press(session, watching, files)
        session.send("unplug")  # in the quiet period after the press
        session.expect(LEFT, timeout=SLOW)
        session.send("replug")
        back = session.err.time_of(session.expect(BACK, timeout=SLOW))
        self.press(session, back, files)
        session.terminate(bound=SLOW)
        status = session.finish(timeout=SLOW)
        summary = session.expect(r"ERROR SUMMARY: ", timeout=1)
        self.assertIn("ERROR SUMMARY: 0 errors", session.err.line(summary), session.log())
        self.assertEqual(status, 0, session.log())
        leaks = [line.split("== ", 1)[-1] for line in session.err.lines
                 if "in use at exit" in line or "definitely lost" in line]
        figure("pushscan watch under memcheck: %s; %s" % (
            session.err.line(summary).split("== ", 1)[-1], "; ".join(leaks) or "no heap block left at exit"))

    def press(self, session, not_before, files):
        # Under valgrind the line announcing the wait comes late; a margin keeps
        # the press past the window all the same.
        delay = not_before + WINDOW + 0.5 - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        press = files.press(session, timeout=20)
        self.assertEqual(press["port"], MAIN_LOCATION)


if __name__ == "__main__":
    if VALGRIND is None or SANITIZED:
        print("skipped: %s" % ("valgrind is not installed" if VALGRIND is None else "a sanitized build"))
        sys.exit(77)
    unittest.main()
