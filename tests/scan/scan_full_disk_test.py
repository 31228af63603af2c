#!/usr/bin/env python3
"""pushscan scan into a folder that fills up: the job fails with the cause (ENOSPC) and leaves nothing,
whether the page's encoding or the document written after it runs out of room."""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from scan_support import BIN, SCAN_SECONDS, private_sane_config, scan_env  # noqa: E402

SANE_DIR = private_sane_config()
PAGE = ["--resolution", "150", "--mode", "color", "--option", "br-x=200", "--option", "br-y=200",
        "--option", "test-picture=Color pattern"]


@unittest.skipUnless(os.geteuid() == 0, "mounting a small tmpfs needs root")
class FullDisk(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="pushscan-scan-full-")
        self.addCleanup(self.scratch.cleanup)
        self.env = scan_env(SANE_DIR, HOME=self.scratch.name)

    def mount(self, kib):
        folder = tempfile.mkdtemp(dir=self.scratch.name)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%dk" % kib, "tmpfs", folder],
                          capture_output=True).returncode != 0:
            self.skipTest("cannot mount a tmpfs here")
        self.addCleanup(subprocess.run, ["umount", folder], capture_output=True)
        return folder

    def scan(self, folder):
        return subprocess.run([BIN, "scan", "--device", "test:0", "--output", os.path.join(folder, "page.pdf")] +
                              PAGE, capture_output=True, text=True, env=self.env,
                              timeout=SCAN_SECONDS)

    def test_no_room_fails_with_the_cause_and_leaves_nothing(self):
        whole = self.scan(self.mount(16 << 10))
        self.assertEqual(whole.returncode, 0, whole.stderr)
        size_kib = os.path.getsize(whole.stdout.strip()) // 1024
        # The page's JPEG waits beside the document until the page ends, then is
        # copied into it: half again the document's size holds the first, not both.
        for what, kib in [("the page's encoding", 64), ("the document after the page", size_kib * 3 // 2)]:
            with self.subTest(what=what, kib=kib):
                folder = self.mount(kib)
                done = self.scan(folder)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertIn("No space left on device", done.stderr)
                self.assertEqual(os.listdir(folder), [])


if __name__ == "__main__":
    unittest.main()
