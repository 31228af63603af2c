#!/usr/bin/env python3
"""A press of the emulated device becomes a saved PDF: hand-over, pushscan scan, watching again, a second press."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from scan_support import SANITIZED, private_sane_config  # noqa: E402
from watch_e2e_test import EventFileTest, claims, watch  # noqa: E402
from e2e_support import PUSHSCAN  # noqa: E402


# SANE's test backend cancels its reader thread asynchronously. Under ASan that thread can die
# holding the dynamic loader's lock, and the emulator's preload, which looks up every open(),
# then hangs the scan. The normal build runs this test; scan_cli_test covers the scans under ASan.
@unittest.skipIf(SANITIZED, "the test backend can leave the loader locked under ASan")
class PressToScan(EventFileTest):
    def setUp(self):
        super().setUp()
        self.scratch = tempfile.mkdtemp(prefix="pushscan-press-scan-")
        # Only the test backend: no other backend probes the emulated USB.
        self.sane = private_sane_config()
        os.environ["SANE_CONFIG_DIR"] = self.sane

    def tearDown(self):
        super().tearDown()
        shutil.rmtree(self.scratch, ignore_errors=True)
        shutil.rmtree(self.sane, ignore_errors=True)

    def test_each_press_saves_a_pdf_and_watching_resumes(self):
        scans = os.path.join(self.scratch, "Scans")
        action = '"%s" scan --device test --resolution 75 --dir "%s"' % (PUSHSCAN, scans)
        run = watch(["--press-at", "1.5", "--press-at", "9", "--duration", "30"],
                    ["--json", "--count", "2", "--exec", action], timeout=90)
        self.assertEqual(run.returncode, 0, run)
        self.assertEqual(len(self.presses(run)), 2, run)
        saved = sorted(os.listdir(scans))
        self.assertEqual(len(saved), 2, run)
        for name in saved:
            self.assertRegex(name, r"^scan-\d{4}-\d\d-\d\d-\d{6}(-2)?\.pdf$")
            info = subprocess.run(["pdfinfo", os.path.join(scans, name)], capture_output=True, text=True)
            self.assertIn("Pages:           1", info.stdout)
        # The scan ran while the device was handed over; watch took it back in between.
        self.assertEqual([re.sub(r"process \d+ ", "", who) for who in claims(run)],
                         ["(pushscan)", "(pushscan)"], run)
        self.assertIn("is taken back; watching again", run.stderr)


if __name__ == "__main__":
    unittest.main()
